/*
 * Monitors a microphone, lets the analyzer views draw it inside a Qt frame that needs no display,
 * and saves that frame as a PNG. Run selects the microphone first, then redirects Qt's messages,
 * creates the application and connects the views to the engine. Its loop serves Qt and kmvox's own
 * events in turn until the asked time is over and the shown views have drawn. Run's locals are
 * destroyed in reverse order, which matters: the views go before the application, and the
 * application before the message redirection.
 */
#include "CVoxSnapshot.h"

#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "CVoxConsole.h"
#include "CVoxEvents.h"
#include "CVoxMonitor.h"
#include "CVoxSession.h"
#include "CVoxStudioLook.h"
#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmVox/kmVoxExitCodes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMeterStrip = 60; // the studio's meter width
constexpr std::chrono::milliseconds kFirstPassWait{
    3000}; // at most, after --after, for a view's first picture
// Used twice in each turn of the loop, for Qt's events and for kmvox's, so a turn takes about 20
// ms at most when handlers are quick.
constexpr int kEventSliceMs = 10;

// Qt's own messages (platform notes and warnings) go to kmvox's log, not to
// standard error, while a snapshot runs. Qt's handler is a plain function, so
// the log it writes to is held here for that time.
std::atomic<CKmLog*> s_qtMessageLog{nullptr};

// Qt may call this from any thread that logs, hence the atomic pointer. After a fatal message Qt
// ends the program once the handler returns.
void QtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& text) {
    CKmLog* log = s_qtMessageLog.load();
    if (log == nullptr)
        return;
    const std::wstring message = text.toStdWString();
    if (type == QtCriticalMsg || type == QtFatalMsg)
        kmLogError(log, L"kmvox: Qt: %ls", message.c_str());
    else if (type == QtWarningMsg)
        kmLogWarning(log, L"kmvox: Qt: %ls", message.c_str());
    else
        kmLogInfo(log, L"kmvox: Qt: %ls", message.c_str());
}

class CQtMessagesToLog {
public:
    // The log is stored before the handler is installed, so the first message already finds it.
    explicit CQtMessagesToLog(CKmLog* log) {
        s_qtMessageLog.store(log);
        m_previous = qInstallMessageHandler(QtMessageToLog);
    }
    // The reverse order: the old handler is back before the pointer is cleared.
    ~CQtMessagesToLog() {
        qInstallMessageHandler(m_previous);
        s_qtMessageLog.store(nullptr);
    }
    CQtMessagesToLog(const CQtMessagesToLog&) = delete;
    CQtMessagesToLog& operator=(const CQtMessagesToLog&) = delete;

private:
    QtMessageHandler m_previous = nullptr;
};

// The three views in one frame, as the studio lays them out or one alone.
struct CViews {
    explicit CViews(kmVoxOptions::View view) {
        frame.setAutoFillBackground(true);
        QPalette palette = frame.palette();
        palette.setColor(QPalette::Window, QColor(24, 24, 24));
        frame.setPalette(palette);
        auto* grid = new QGridLayout(&frame);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        switch (view) {
        case kmVoxOptions::View::All:
            // The waveform over the spectrum, half the height each; the meter on the right.
            grid->addWidget(waveform, 0, 0);
            grid->addWidget(spectrum, 1, 0);
            // Row 0, column 1, spanning both rows.
            grid->addWidget(meter, 0, 1, 2, 1);
            grid->setRowStretch(0, 1);
            grid->setRowStretch(1, 1);
            meter->setFixedWidth(kMeterStrip);
            shown = {waveform, spectrum, meter};
            break;
        case kmVoxOptions::View::Meter:
            grid->addWidget(meter, 0, 0);
            shown = {meter};
            break;
        case kmVoxOptions::View::Spectrum:
            grid->addWidget(spectrum, 0, 0);
            shown = {spectrum};
            break;
        case kmVoxOptions::View::Waveform:
            grid->addWidget(waveform, 0, 0);
            shown = {waveform};
            break;
        }
        // All three views are children of the frame whatever was asked for. One left out of the
        // layout would still appear with the frame, on top of the others, unless it is hidden.
        for (CKMCoreWnd* v : {static_cast<CKMCoreWnd*>(meter), static_cast<CKMCoreWnd*>(spectrum),
                              static_cast<CKMCoreWnd*>(waveform)})
            if (std::find(shown.begin(), shown.end(), v) == shown.end())
                v->hide();
    }
    // Covers the early return on a stop. On the other paths Run has already called DoStop, so a
    // view gets it twice.
    ~CViews() {
        for (CKMCoreWnd* v : shown)
            v->DoStop();
    }

    // Declared before the views, whose initialisers take its address. As their parent it also
    // deletes them, after the destructor body has used the pointers.
    QWidget frame;
    CKMCorePeakWnd* meter = new CKMCorePeakWnd(&frame);
    CKMCoreSpectrumWnd* spectrum = new CKMCoreSpectrumWnd(&frame);
    CKMCoreWaveformWnd* waveform = new CKMCoreWaveformWnd(&frame);
    std::vector<CKMCoreWnd*> shown;
};

} // namespace

int CVoxSnapshot::Run(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                      const kmVoxOptions& options, int, char** argv) {
    CVoxMonitor monitor(session, events, console, options);
    if (const int rc = monitor.Select(); rc != kmVoxExitOk)
        return rc;

    // No display needed: Qt draws on its offscreen platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const CQtMessagesToLog qtMessages(&session.Log());
    // Qt sees only the program name, so it does not parse kmvox's options. QApplication keeps
    // references to both variables, so they must outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    CKMAudioEngine& engine = session.Engine();
    CViews views(options.view);
    kmVoxStudioLook::Apply(engine, *views.meter, *views.spectrum, *views.waveform, options.waveMode,
                           options.spectrumMode);
    views.frame.resize(options.width, options.height);
    views.frame.show();
    for (CKMCoreWnd* view : views.shown) {
        view->SetCore(&engine);
        view->CreateResource();
        view->DoStart();
    }

    // Let the views draw; Ctrl-C or SIGTERM ends the wait without a picture.
    const Clock::time_point start = Clock::now();
    const auto allDrawn = [&views] {
        for (const CKMCoreWnd* view : views.shown)
            if (view->GetPassCount() == 0)
                return false;
        return true;
    };
    const Clock::time_point due = start + std::chrono::milliseconds(options.afterMs);
    // With afterMs 2000 the loop runs for at least 2 s, and up to 5 s while some shown view has
    // not finished a pass.
    while (Clock::now() < due || (!allDrawn() && Clock::now() < due + kFirstPassWait)) {
        app.processEvents(QEventLoop::AllEvents, kEventSliceMs);
        if (events.Wait(kEventSliceMs) & CVoxEvents::kStop) {
            console.Error("ended before the picture was taken");
            return kmVoxExitOk;
        }
    }
    // Stopped before the frame is grabbed, so the views are at rest while their picture is taken.
    for (CKMCoreWnd* view : views.shown)
        view->DoStop();
    if (!allDrawn()) {
        console.Error("the views drew nothing; see the log");
        return kmVoxExitFailed;
    }
    // Delivers what the views still had queued for this thread.
    app.processEvents();

    const QImage picture = views.frame.grab().toImage();
    const QString path = QString::fromStdString(options.out);
    // The format is named, so the file is a PNG whatever its ending.
    if (!picture.save(path, "PNG")) {
        console.Error("cannot write the picture " + options.out);
        return kmVoxExitFailed;
    }
    kmLogInfo(&session.Log(), L"kmvox: snapshot %dx%d written to %ls", picture.width(), picture.height(),
              ConvertUTF8ToUnicode(options.out).c_str());
    return kmVoxExitOk;
}
