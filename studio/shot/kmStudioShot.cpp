// kmStudioShot: runs the studio's main window (the same code as kmVoxBench2),
// selects the first microphone of the list, starts monitoring, waits and
// saves a picture of the window. For the README's screenshots, made under Xvfb
// by scripts/screenshot-studio.
//   kmStudioShot OUT.png [--seconds S] [--size WxH] [--category N] [--backstage] [--no-picture]
//   [--popup ID]  (also pictures the popup of ribbon button ID as OUT-popup.png)
//   [--open-plugin ID] (runs plugin command ID at the start and pictures the plugin's
//                  window as OUT-plugin.png)
//   [--language ID]  (stores "UILanguage" = ID first, as the options page does: 1031 German)
// With --no-picture it only monitors for S seconds (the studio's benchmark).
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CSourceListCtrl.h"
#include "CkmVoxBenchApp.h"
#include "kmStudioIds.h"
#include "ribbon/CRibbonBar.h"

int main(int argc, char** argv) {
    QApplication qtApp(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: kmStudioShot OUT.png [--seconds S] [--size WxH] [--category N] [--backstage]\n");
        return 2;
    }
    const QString out = args[1];
    double seconds = 4;
    QSize size(1500, 900);
    int category = 0;
    bool backstage = false;
    bool picture = true;
    unsigned popup = 0;    // a ribbon button whose popup is pictured too (OUT-popup.png)
    unsigned plugin = 0;   // a plugin command whose window is pictured too (OUT-plugin.png)
    unsigned language = 0; // stored as "UILanguage" before the window is made
    for (int i = 2; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == QLatin1String("--category") && i + 1 < args.size())
            category = args[++i].toInt();
        else if (args[i] == QLatin1String("--backstage"))
            backstage = true;
        else if (args[i] == QLatin1String("--popup") && i + 1 < args.size())
            popup = args[++i].toUInt();
        else if (args[i] == QLatin1String("--open-plugin") && i + 1 < args.size())
            plugin = args[++i].toUInt();
        else if (args[i] == QLatin1String("--language") && i + 1 < args.size())
            language = args[++i].toUInt();
        else if (args[i] == QLatin1String("--no-picture"))
            picture = false;
    }

    if (language != 0) {
        CStudioSettings settings;
        CRegistryKey key;
        if (!settings.Store()
                 .CreateKey(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings",
                            KEY_READ | KEY_WRITE, key)
                 .ok() ||
            !key.SetDword(L"UILanguage", language).ok()) {
            std::fprintf(stderr, "kmStudioShot: cannot store the language\n");
            return 1;
        }
    }
    CkmVoxBenchApp app;
    if (!app.InitInstance({QStringLiteral("shot")})) {
        app.ExitInstance();
        return 1;
    }
    CMainFrame* frame = app.MainFrame();
    frame->showNormal();
    frame->resize(size);
    frame->Ribbon()->SetCurrentCategory(category);
    // The first microphone, monitored.
    CSourceListCtrl* list = frame->PaneDevice()->List();
    CDeviceListModel* model = list->Model();
    for (int g = 0; g < model->rowCount() && !list->CurrentDevice(); ++g)
        if (model->rowCount(model->index(g, 0)) > 0)
            list->selectionModel()->select(model->index(0, 0, model->index(g, 0)),
                                           QItemSelectionModel::ClearAndSelect);
    frame->PaneDevice()->OnCommand(kmId::StartPlayback);
    if (backstage)
        frame->ShowBackstage(true);
    if (plugin != 0)
        frame->OnCommand(plugin);

    int rc = 0;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        if (popup != 0)
            if (QWidget* button = frame->Ribbon()->Element(popup))
                if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->menu()) {
                    QMenu* menu = tool->menu();
                    menu->popup(tool->mapToGlobal(QPoint(0, tool->height())));
                    QApplication::processEvents();
                    QString name = out;
                    name.replace(QStringLiteral(".png"), QStringLiteral("-popup.png"));
                    menu->grab().save(name);
                    menu->close();
                }
        if (plugin != 0)
            for (QWidget* window : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (window->isWindow() && window->isVisible()) {
                    QString name = out;
                    name.replace(QStringLiteral(".png"), QStringLiteral("-plugin.png"));
                    window->grab().save(name);
                }
        if (picture && !frame->grab().save(out)) {
            std::fprintf(stderr, "kmStudioShot: cannot write %s\n", qPrintable(out));
            rc = 1;
        }
        frame->close();
    });
    QApplication::exec();
    app.ExitInstance();
    return rc;
}
