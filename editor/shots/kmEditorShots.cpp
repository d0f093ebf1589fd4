// The README's pictures of the editor, made by the editor's own windows:
//   kmEditorShots OUTPUT-FOLDER DspTuner1-arguments...
// starts the editor as DspTuner1 does (the microphone must be attached, e.g.
// simulated), saves the current settings as the profile "Studio voice", grabs
// the main window (editor.png), applies that profile and grabs the apply
// dialog once it is done (editor-apply.png). Questions are answered Yes.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include <kmUiKit/kmUiTheme.h>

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

bool Save(QWidget& widget, const QString& path) {
    const bool ok = widget.grab().save(path);
    std::fprintf(stderr, "kmEditorShots: %s %s\n", ok ? "wrote" : "cannot write", path.toUtf8().constData());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: kmEditorShots OUTPUT-FOLDER /SN:serial /API:n /FW:n /DN:product /FN:name\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    std::vector<std::wstring> args = CDspTuner1App::Arguments(argc, argv);
    args.erase(args.begin() + 1); // the output folder is no option of the editor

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
            });
        });
    });
    QTimer::singleShot(300, &frame, [&] {
        frame.SaveProfileAs();
        QTimer::singleShot(200, &frame, [&] {
            ok = Save(frame, folder + QStringLiteral("/editor.png")) && ok;
            frame.ApplyProfile();
            frame.close();
        });
    });
    QApplication::exec();
    editor.ExitInstance();
    return ok ? 0 : 1;
}
