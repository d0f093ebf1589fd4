// `kmvox monitor`: plays one microphone to an output and prints its levels and
// dominant frequency every 100 ms, on the main thread, which also handles the
// engine's messages: a microphone that goes away is waited for and taken up
// again when it comes back; a new default output rebuilds the output side.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "kmAudioEngine/IKmNotifyTarget.h"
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
    struct Found {
        bool listed = false; // the serial is in the microphone list
        std::wstring serial; // as the microphone reports it
        std::shared_ptr<kmAudioEndpoint> endpoint;
        std::wstring endpointName;
    };

    Found FindMicrophone(const std::wstring& serial) const;
    bool OpenAndStart(const std::shared_ptr<kmAudioEndpoint>& endpoint);
    void OnMessage(uint32_t message, KM_WPARAM wParam);
    // After a change of the microphone list: wait for ours, or take it up again.
    void CheckMicrophone();
    // After a change of the default output: outputs listed again, ours reopened.
    void RebuildOutput();
    bool PrintSample(double t);

    CVoxSession& m_session;
    CVoxEvents& m_events;
    CVoxConsole& m_console;
    const kmVoxOptions& m_options;
    CVoxLineFormatter m_formatter;

    std::wstring m_serial; // the monitored microphone's serial
    // The endpoint opened for it: held, so a new pairing after a replug is a
    // different object.
    std::shared_ptr<kmAudioEndpoint> m_endpoint;
    int m_outputIndex = 0;
    std::wstring m_outputName;
    bool m_waiting = false; // the microphone is gone; monitoring is stopped
    bool m_micListChanged = false;
    // The stream of a still listed microphone died at this time; it is opened
    // anew only after kLostGrace, when its removal (if that was it) is listed.
    std::optional<std::chrono::steady_clock::time_point> m_lostSince;
    bool m_recheckMicrophone = false;
    static constexpr std::chrono::milliseconds kLostGrace{300};
    bool m_renderChanged = false;
};
