// DspTuner1, the DSP editor of one microphone, started by the studio as
//   DspTuner1 /SN:serial /API:n /FW:n /DN:product /FN:friendly-name
// Every end of the program has exit code 0xAA, on which the studio unlocks its
// device list. KM_UNATTENDED=1 prints messages on standard error instead of
// showing them and answers every question with No.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorPrompts.h"
#include <kmUiKit/CSignalWatch.h>

namespace {

// A fatal Qt message (no display, say) still ends with the editor's exit code.
void MessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg)
        ::_exit(CDspTuner1App::kExitCode);
}

bool Unattended() {
    const char* value = std::getenv("KM_UNATTENDED");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask.
    CSignalWatch::BlockSignals();
    qInstallMessageHandler(MessageHandler);
    std::set_terminate([] {
        std::fputs("DspTuner1: ended by an unexpected error\n", stderr);
        ::_exit(CDspTuner1App::kExitCode);
    });
    const std::vector<std::wstring> args = CDspTuner1App::Arguments(argc, argv); // before Qt takes its own

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DspTuner1"));
    QApplication::setApplicationDisplayName(QStringLiteral("DspTuner1"));
    QApplication::setOrganizationName(QStringLiteral("KELMARINE"));
    QApplication::setWindowIcon(QIcon(kmEditorImagePath(kmImage::AppIcon)));
    kmUi::ApplyDarkTheme(app);

    CQtPrompts screenPrompts;
    CUnattendedPrompts unattendedPrompts;
    IEditorPrompts& prompts = Unattended() ? static_cast<IEditorPrompts&>(unattendedPrompts) : screenPrompts;

    CDspTuner1App editor(prompts);
    CSignalWatch signalWatch;
    QObject::connect(&signalWatch, &CSignalWatch::terminateRequested, &editor, &CDspTuner1App::Terminate);

    if (editor.InitInstance(args))
        QApplication::exec();
    return editor.ExitInstance();
}
