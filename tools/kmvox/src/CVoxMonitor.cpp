/*
 * Runs live monitoring of one microphone. Selection checks the microphone and the output, opens
 * them and starts the stream; after that a single loop waits for stop signals, engine messages and
 * ticks. Messages go to the shared monitor object, which reports changes back through a listener
 * that writes them to standard error or the log. Ticks let that object recheck its stream and then
 * print one sample, unless it is waiting for the microphone.
 */
#include "CVoxMonitor.h"

#include <unistd.h>

#include "CVoxConsole.h"
#include "CVoxEvents.h"
#include "CVoxSession.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmVox/kmVoxExitCodes.h"
#include "kmVox/kmVoxPeakBin.h"

namespace {

std::string Utf8(const std::wstring& text) {
    return ConvertUnicodeToUTF8(text);
}

} // namespace

// The options are kept by reference and must outlive this object. The terminal width is read only
// here, so a later resize does not change the bars; an unknown width gives the default one.
CVoxMonitor::CVoxMonitor(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                         const kmVoxOptions& options)
    : m_session(session), m_events(events), m_console(console), m_options(options),
      m_formatter(CVoxLineFormatter::WantsColor(console.IsTerminal(), ::getenv("NO_COLOR")),
                  console.Columns() > 0 ? CVoxLineFormatter::BarWidthFor(console.Columns())
                                        : CVoxLineFormatter::kBarWidth),
      m_monitor(session.Engine(), kmMonitorPolicy::FollowMicrophone) {
    // The listener holds this, so the object must stay where it is; the deleted copy operations
    // see to that.
    m_monitor.SetListener(
        [this](kmMonitorEvent event, const std::wstring& detail) { OnEvent(event, detail); });
}

void CVoxMonitor::OnEvent(kmMonitorEvent event, const std::wstring& detail) {
    CKmLog* log = &m_session.Log();
    const kmMonitorState& state = m_monitor.State();
    // With no microphone selected the messages carry an empty serial number.
    const std::wstring serial = state.selected ? state.selected->GetSN() : std::wstring();
    switch (event) {
    case kmMonitorEvent::MicrophoneGone:
        kmLogWarning(log, L"kmvox: microphone %ls went away; waiting for it", serial.c_str());
        m_console.Error("microphone " + Utf8(serial) + " went away; waiting for it to come back");
        break;
    case kmMonitorEvent::MicrophoneBack:
        kmLogInfo(log, L"kmvox: microphone %ls (%ls) monitored again", serial.c_str(), detail.c_str());
        m_console.Error("microphone " + Utf8(serial) + " is back; monitoring again");
        break;
    case kmMonitorEvent::MicrophoneStalled:
        m_console.Error("microphone " + Utf8(serial) + " cannot be monitored now; waiting for it");
        break;
    case kmMonitorEvent::OutputGone:
        m_console.Error("output " + Utf8(detail) + " is gone; playing to output 0 (" +
                        (state.outputs.empty() ? std::string("none") : Utf8(state.outputs.front())) + ")");
        break;
    case kmMonitorEvent::StartFailed:
        // During selection the caller prints its own message, and a second one for the same
        // failure would be noise.
        if (!m_selecting)
            m_console.Error("monitoring did not start again after the output change; see the log");
        break;
    case kmMonitorEvent::Changed:
        break;
    }
}

int CVoxMonitor::Select() {
    CKMAudioEngine& engine = m_session.Engine();
    CKmLog* log = &m_session.Log();

    if (engine.GetHidCaptureDeviceCount() == 0) {
        m_console.Error("no microphone found");
        return kmVoxExitNoMicrophone;
    }
    m_monitor.Load();
    const kmMonitorState& state = m_monitor.State();
    const kmMonitorMic* mic = nullptr;
    // Without a serial number in the options the first microphone of the list is taken.
    if (m_options.serial.empty()) {
        if (!state.microphones.empty())
            mic = &state.microphones.front();
    } else {
        mic = m_monitor.Find(ConvertUTF8ToUnicode(m_options.serial));
    }
    if (mic == nullptr) {
        std::string listed;
        for (const kmMonitorMic& other : state.microphones)
            listed += (listed.empty() ? "" : ", ") + Utf8(other.record.GetSN());
        m_console.Error(m_options.serial.empty() ? std::string("no microphone found")
                                                 : "no microphone with serial number " + m_options.serial +
                                                       " (found: " + listed + ")");
        // The exit code tells a missing microphone from a serial number that matches none of those
        // listed.
        return m_options.serial.empty() ? kmVoxExitNoMicrophone : kmVoxExitSerialNotFound;
    }
    // Copies, so the messages further down do not depend on mic staying valid while the monitor
    // changes its state.
    const std::wstring serial = mic->record.GetSN();
    const std::wstring endpointName = mic->record.GetName();
    if (!mic->record.GetDeviceRef()) {
        m_console.Error("microphone " + Utf8(serial) + " has no audio endpoint (no capture device of the " +
                        "sound server belongs to it)");
        return kmVoxExitFailed;
    }

    const size_t outputCount = state.outputs.size();
    const int outputIndex = m_options.output.value_or(0);
    // The cast also refuses negative numbers, as -1 becomes a huge size_t. With 2 outputs, index 2
    // is refused with "the outputs are 0 to 1"; having no output at all is a range error only if
    // one was asked for.
    if (static_cast<size_t>(outputIndex) >= outputCount) {
        if (!m_options.output) {
            m_console.Error("no output to play the microphone to");
            return kmVoxExitFailed;
        }
        m_console.Error("output " + std::to_string(outputIndex) + " is out of range: " +
                        (outputCount == 0 ? std::string("there is no output")
                                          : "the outputs are 0 to " + std::to_string(outputCount - 1)) +
                        " (see kmvox devices)");
        return kmVoxExitOutputRange;
    }
    const std::wstring outputName = state.outputs[static_cast<size_t>(outputIndex)];
    // Set before the first call that can raise StartFailed, and cleared on both ways out.
    m_selecting = true;
    // Init opened entry 0 already.
    if (outputIndex != 0 && !m_monitor.SetOutput(outputIndex)) {
        m_selecting = false;
        m_console.Error("cannot open output " + std::to_string(outputIndex) + " (" + Utf8(outputName) +
                        "); see the log");
        return kmVoxExitFailed;
    }

    kmLogInfo(log, L"kmvox: monitor %ls (%ls) on output %d (%ls)", serial.c_str(), endpointName.c_str(),
              outputIndex, outputName.c_str());
    // Start runs only if the microphone could be selected.
    const bool started = m_monitor.Select(serial) && m_monitor.Start();
    m_selecting = false;
    if (!started) {
        m_console.Error("monitoring microphone " + Utf8(serial) + " did not start; see the log");
        return kmVoxExitFailed;
    }
    return kmVoxExitOk;
}

bool CVoxMonitor::PrintSample(double t) {
    CKMAudioEngine& engine = m_session.Engine();
    kmVoxSample sample;
    sample.t = t;
    sample.capture = engine.GetPeakCapture();
    sample.render = engine.GetPeakRender();
    // The peak search asks for one spectrum bin at a time through this function, so no copy of the
    // spectrum is made here.
    sample.peak = kmVoxFindSpectrumPeak([&engine](int bin) { return engine.GetSpectrumAmpIn(bin); });
    // JSON samples are separate lines even on a terminal, never redrawn in place.
    if (m_options.json)
        return m_console.Print(CVoxLineFormatter::JsonLine(sample) + "\n");
    return m_console.PrintLine(m_formatter.TextLine(sample));
}

int CVoxMonitor::Run() {
    if (const int rc = Select(); rc != kmVoxExitOk)
        return rc;

    using Clock = std::chrono::steady_clock;
    // Taken after selection, so the time spent opening devices does not count towards the limit.
    // The steady clock does not jump when the system time is set.
    const Clock::time_point start = Clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    if (!m_events.StartTicks(kLinePeriod)) {
        m_console.Error("cannot start the line timer");
        return kmVoxExitFailed;
    }
    bool renderChanged = false;
    bool micListChanged = false;
    // Acted on once per batch: one device change often brings several messages.
    const auto handler = [&](uint32_t message, KM_WPARAM, KM_LPARAM) {
        if (message == KM_MSG_MIC_LIST_CHANGED)
            micListChanged = true;
        else if (message == KM_MSG_RENDER_CHANGED)
            renderChanged = true;
    };
    for (;;) {
        const unsigned events = m_events.Wait(-1);
        // Stop is tested first: messages or a tick that came in the same wait are dropped.
        if (events & CVoxEvents::kStop)
            break;
        if (events & CVoxEvents::kMessage) {
            // Both flags describe one batch only; left set, they would report an old change again
            // with the next message.
            renderChanged = micListChanged = false;
            m_session.Mailbox().Dispatch(handler);
            // Messages are handled before the tick, so a sample taken in the same round already
            // sees the new devices.
            m_monitor.OnMessages(renderChanged, micListChanged);
            if (renderChanged) {
                const kmMonitorState& state = m_monitor.State();
                kmLogInfo(&m_session.Log(), L"kmvox: outputs rebuilt, output %d (%ls)", state.output,
                          state.output >= 0 ? state.outputs[static_cast<size_t>(state.output)].c_str() : L"");
            }
        }
        if (events & CVoxEvents::kTick) {
            m_monitor.Recheck(); // a microphone whose stream died, once its grace is over
            const double t = elapsed();
            // No lines appear while the microphone is away, but the time goes on and the limit
            // below still ends the run.
            if (!m_monitor.State().waiting && !PrintSample(t))
                break; // nobody reads standard output any more
            // The allowance of 1 ms ends a run of 2 seconds at a tick measured at 1.9995 s instead
            // of one period later. The check follows the print, so the last sample is still shown.
            if (m_options.seconds && t >= *m_options.seconds - 1e-3)
                break;
        }
    }
    // Leaves the last redrawn line on the screen and lets the shell prompt start below it.
    m_console.EndLine();
    // The number is 0 when the time limit or a failed write ended the loop, and then nothing is
    // logged. A stop by signal also returns kmVoxExitOk.
    if (const int signal = m_events.StopSignal())
        kmLogInfo(&m_session.Log(), L"kmvox: ended by signal %d", signal);
    return kmVoxExitOk;
}
