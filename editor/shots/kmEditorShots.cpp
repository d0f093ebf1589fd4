// The README's pictures of the editor, made by the editor's own windows:
//   kmEditorShots [--pages] OUTPUT-FOLDER DspTuner1-arguments...
// starts the editor as DspTuner1 does (the microphone must be attached, e.g.
// simulated), saves the current settings as the profile "Studio voice", grabs
// the main window (editor.png), then the window once with each of the
// microphone's pages in front (editor-page-<page>.png), applies the profile
// and grabs the apply dialog once it is done (editor-apply.png). With --pages
// only the pages are grabbed. Questions are answered Yes.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <string_view>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorPrompts.h"

namespace {

class CYesPrompts : public IEditorPrompts {
public:
    bool Ask(QWidget*, const QString&) override { return true; }
    void Tell(QWidget*, QMessageBox::Icon, const QString& text) override {
        std::fprintf(stderr, "kmEditorShots: %s\n", text.toUtf8().constData());
    }
    std::optional<QString> AskName(QWidget*, const QString&) override {
        return QStringLiteral("Studio voice");
    }
};

// File names of the pages, in tab order.
constexpr const char* kPageNames[CControlView::kPageCount] = {"level",     "filters", "equalizer",
                                                              "direction", "output",  "power-out"};

bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    std::fprintf(stderr, "kmEditorShots: %s %s\n", ok ? "wrote" : "cannot write", path.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const bool pagesOnly = argc > 1 && std::string_view(argv[1]) == "--pages";
    const int first = pagesOnly ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr,
                     "usage: kmEditorShots [--pages] OUTPUT-FOLDER /SN:serial /API:n /FW:n /DN:product "
                     "/FN:name\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[first]);
    std::vector<std::wstring> args = CDspTuner1App::Arguments(argc, argv);
    // The flag and the output folder are no options of the editor.
    args.erase(args.begin() + 1, args.begin() + first + 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DspTuner1"));
    QApplication::setApplicationDisplayName(QStringLiteral("DspTuner1"));
    QApplication::setWindowIcon(QIcon(kmEditorImagePath(kmImage::AppIcon)));
    kmUi::ApplyDarkTheme(app);
    QDir().mkpath(folder);

    CYesPrompts prompts;
    kmEditorOptions options;
    options.watchRemoval = false;
    CDspTuner1App editor(prompts, options);
    if (!editor.InitInstance(args))
        return 1;
    CMainFrame& frame = *editor.Frame();
    frame.move(40, 40);

    bool ok = true;
    QObject::connect(&frame, &CMainFrame::applyDialogOpened, &frame, [&](CProfileApply* dialog) {
        QObject::connect(dialog, &CProfileApply::workerFinished, dialog, [&, dialog] {
            // One more turn of the event loop lets the last lines paint.
            // The first lines hold the retries: show them.
            dialog->Tree()->scrollToTop();
            QTimer::singleShot(200, dialog, [&, dialog] {
                ok = Save(*dialog, folder + QStringLiteral("/editor-apply.png")) && ok;
                dialog->CloseButton()->click();
                frame.close(); // once the pages have read again
            });
        });
    });
    // Each page the microphone has, in front in turn; then the apply (or the end).
    std::function<void(int)> grabPage = [&](int index) {
        CControlTab* tabs = frame.View()->Tabs();
        while (index < CControlView::kPageCount && !tabs->isTabVisible(index))
            ++index;
        if (index == CControlView::kPageCount) {
            tabs->setCurrentIndex(0);
            if (pagesOnly)
                frame.close();
            else
                frame.ApplyProfile(); // the dialog's handler closes the frame
            return;
        }
        tabs->setCurrentIndex(index);
        QTimer::singleShot(200, &frame, [&, index] {
            ok = Save(frame,
                      folder + QStringLiteral("/editor-page-%1.png").arg(QLatin1String(kPageNames[index]))) &&
                 ok;
            grabPage(index + 1);
        });
    };
    // Once the pages show what they read from the microphone.
    QObject::connect(
        &frame, &CMainFrame::pagesLoaded, &frame,
        [&] {
            QTimer::singleShot(300, &frame, [&] {
                if (pagesOnly) {
                    grabPage(0);
                    return;
                }
                frame.SaveProfileAs();
                QTimer::singleShot(200, &frame, [&] {
                    ok = Save(frame, folder + QStringLiteral("/editor.png")) && ok;
                    grabPage(0);
                });
            });
        },
        Qt::SingleShotConnection);
    QApplication::exec();
    editor.ExitInstance();
    return ok ? 0 : 1;
}
