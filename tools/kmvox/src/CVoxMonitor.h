// `kmvox monitor`: plays one microphone to an output and prints its levels and
// dominant frequency every 100 ms, on the main thread, which also hands the
// engine's messages to the monitoring choreography the studio shares, under
// kmvox's policy: a microphone that goes away is waited for and taken up again
// when it comes back; the output is kept by name across a new default output.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kmAudioEngine/IKmNotifyTarget.h"
#include "kmMonitorSession/CKmMonitor.h"
#include "kmVox/CVoxCommandLine.h"
#include "kmVox/CVoxLineFormatter.h"

class CVoxConsole;
class CVoxEvents;
class CVoxSession;
class kmAudioEndpoint;

class CVoxMonitor {
public:
    static constexpr std::chrono::milliseconds kLinePeriod{100};

    CVoxMonitor(CVoxSession& session, CVoxEvents& events, CVoxConsole& console, const kmVoxOptions& options);
    CVoxMonitor(const CVoxMonitor&) = delete;
    CVoxMonitor& operator=(const CVoxMonitor&) = delete;

    // Selects, starts and runs until --seconds, SIGINT or SIGTERM, or until
    // standard output is gone. The exit code; the session is closed by the caller.
    int Run();
    // The first part of Run, also what `snapshot` runs: finds the microphone and
    // the output of the options, opens them and starts monitoring. kmVoxExitOk,
    // or the exit code after the reason went to standard error.
    int Select();

private:
    // What the monitor tells: written to standard error and the log.
    void OnEvent(kmMonitorEvent event, const std::wstring& detail);
    bool PrintSample(double t);

    CVoxSession& m_session;
    CVoxEvents& m_events;
    CVoxConsole& m_console;
    const kmVoxOptions& m_options;
    CVoxLineFormatter m_formatter;
    CKmMonitor m_monitor;
    bool m_selecting = false; // Select reports its own failures
};
