// kmVoxBench2, the studio: lists the microphones grouped by product, monitors
// the selected one with a peak meter, a waveform and a spectrum, and starts the
// editor of its product.
#include <QApplication>

#include "CMainFrame.h"
#include "CkmVoxBenchApp.h"
#include <kmUiKit/CSignalWatch.h>

#if defined(__SANITIZE_THREAD__)
// libpulse and Qt are not built for ThreadSanitizer: their own hand-over between
// threads (Qt's futex-based mutexes, posted events, libpulse's atomics) is
// invisible to it. Accesses that their own code makes through the allocator and
// memcpy are left unchecked; their pthread locks still count, and so does every
// access of the studio's own code, whatever frames lie below it.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv) {
    // Before any thread exists: SIGINT and SIGTERM become events of the main loop.
    CSignalWatch::BlockSignals();
    QApplication qtApp(argc, argv);
    CkmVoxBenchApp app;
    CSignalWatch signalWatch;
    QObject::connect(&signalWatch, &CSignalWatch::terminateRequested, &qtApp, [&app] {
        if (CMainFrame* frame = app.MainFrame())
            frame->close();
        else
            QCoreApplication::quit();
    });

    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int rc = 0;
    if (app.InitInstance(args))
        rc = QApplication::exec();
    const int exitRc = app.ExitInstance();
    return rc != 0 ? rc : exitRc;
}
