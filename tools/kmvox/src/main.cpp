// kmvox: the audio engine without windows. Lists the products, microphones and
// outputs, monitors one microphone and prints its levels and dominant
// frequency, or draws the analyzer views of one microphone into a picture.
// One thread of its own, the main thread (snapshot adds the views' workers);
// the engine runs its stream, analysis and notification threads beside it.
#include <string>
#include <vector>

#include "CVoxConsole.h"
#include "CVoxDevices.h"
#include "CVoxEvents.h"
#include "CVoxMonitor.h"
#include "CVoxRecord.h"
#include "CVoxSession.h"
#include "CVoxSnapshot.h"
#include "kmVox/CVoxCommandLine.h"
#include "kmVox/kmVoxExitCodes.h"

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: the memory its own code touches
// through the allocator and memcpy is handed between its threads by atomics the
// tool cannot see. Such accesses are left unchecked; its mutexes still count, and
// so does every access of the suite's own code, callbacks included.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char** argv) {
    // First of all, before any thread exists: SIGINT and SIGTERM become events.
    CVoxEvents events;
    CVoxConsole console;

    kmVoxOptions options;
    std::string error;
    if (!CVoxCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        console.Error(error + "\nTry 'kmvox --help'.");
        return kmVoxExitUsage;
    }
    if (options.command == kmVoxOptions::Command::Help) {
        console.Print(CVoxCommandLine::HelpText());
        return kmVoxExitOk;
    }
    if (!events.Ok()) {
        console.Error("cannot set up the signal and timer descriptors");
        return kmVoxExitFailed;
    }

    CVoxSession session(console, [&events] { events.Wake(); });
    if (const int rc = session.Open(options.logDir); rc != kmVoxExitOk)
        return rc;
    int rc = kmVoxExitOk;
    if (options.command == kmVoxOptions::Command::Devices) {
        rc = CVoxDevices::Run(session.Engine(), console, options.json);
    } else if (options.command == kmVoxOptions::Command::Record) {
        rc = CVoxRecord::Record(session, events, console, options);
    } else if (options.command == kmVoxOptions::Command::Check) {
        rc = CVoxRecord::Check(session, events, console, options);
    } else if (options.command == kmVoxOptions::Command::Snapshot) {
        rc = CVoxSnapshot::Run(session, events, console, options, argc, argv);
    } else {
        CVoxMonitor monitor(session, events, console, options);
        rc = monitor.Run();
    }
    session.Close();
    return rc;
}
