#include "CVoxMonitor.h"

#include <unistd.h>

#include <cwctype>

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

// Serial numbers compare as the engine lists them: A to Z without regard to case.
bool SameSerial(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    const auto fold = [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

} // namespace

CVoxMonitor::CVoxMonitor(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                         const kmVoxOptions& options)
    : m_session(session), m_events(events), m_console(console), m_options(options),
      m_formatter(CVoxLineFormatter::WantsColor(console.IsTerminal(), ::getenv("NO_COLOR")),
                  console.Columns() > 0 ? CVoxLineFormatter::BarWidthFor(console.Columns())
                                        : CVoxLineFormatter::kBarWidth) {}

CVoxMonitor::Found CVoxMonitor::FindMicrophone(const std::wstring& serial) const {
    CKMAudioEngine& engine = m_session.Engine();
    Found found;
    const int count = static_cast<int>(engine.GetHidCaptureDeviceCount());
    for (int i = 0; i < count; ++i) {
        const CWMAudioDevice* mic = engine.GetHidCaptureDevice(i);
        if (mic == nullptr || !SameSerial(mic->GetSN(), serial))
            continue;
        found.listed = true;
        found.serial = mic->GetSN();
        found.endpoint = mic->GetDeviceRef();
        found.endpointName = mic->GetName();
        break;
    }
    return found;
}

bool CVoxMonitor::OpenAndStart(const std::shared_ptr<kmAudioEndpoint>& endpoint) {
    CKMAudioEngine& engine = m_session.Engine();
    engine.Stop(); // devices change only while monitoring is stopped
    if (!engine.SetCaptureDevice(endpoint))
        return false;
    engine.Start();
    return engine.IsStarted();
}

int CVoxMonitor::Select() {
    CKMAudioEngine& engine = m_session.Engine();
    CKmLog* log = &m_session.Log();

    const uint32_t micCount = engine.GetHidCaptureDeviceCount();
    if (micCount == 0) {
        m_console.Error("no microphone found");
        return kmVoxExitNoMicrophone;
    }
    Found mic;
    if (m_options.serial.empty()) {
        const CWMAudioDevice* first = engine.GetHidCaptureDevice(0);
        if (first != nullptr)
            mic = FindMicrophone(first->GetSN());
    } else {
        mic = FindMicrophone(ConvertUTF8ToUnicode(m_options.serial));
    }
    if (!mic.listed) {
        std::string listed;
        for (uint32_t i = 0; i < micCount; ++i)
            if (const CWMAudioDevice* other = engine.GetHidCaptureDevice(static_cast<int>(i)))
                listed += (listed.empty() ? "" : ", ") + Utf8(other->GetSN());
        m_console.Error(m_options.serial.empty() ? std::string("no microphone found")
                                                 : "no microphone with serial number " + m_options.serial +
                                                       " (found: " + listed + ")");
        return m_options.serial.empty() ? kmVoxExitNoMicrophone : kmVoxExitSerialNotFound;
    }
    m_serial = mic.serial;
    if (!mic.endpoint) {
        m_console.Error("microphone " + Utf8(m_serial) + " has no audio endpoint (no capture device of the " +
                        "sound server belongs to it)");
        return kmVoxExitFailed;
    }

    const uint32_t outputCount = engine.GetRenderDeviceCount();
    m_outputIndex = m_options.output.value_or(0);
    if (static_cast<uint32_t>(m_outputIndex) >= outputCount) {
        if (!m_options.output) {
            m_console.Error("no output to play the microphone to");
            return kmVoxExitFailed;
        }
        m_console.Error("output " + std::to_string(m_outputIndex) + " is out of range: " +
                        (outputCount == 0 ? std::string("there is no output")
                                          : "the outputs are 0 to " + std::to_string(outputCount - 1)) +
                        " (see kmvox devices)");
        return kmVoxExitOutputRange;
    }
    const kmPipelineDevice* output = engine.GetRenderDevice(m_outputIndex);
    m_outputName = output ? output->name : std::wstring();
    // Init opened entry 0 already.
    if (m_outputIndex != 0 && (output == nullptr || !engine.SetRenderDevice(output->endpoint))) {
        m_console.Error("cannot open output " + std::to_string(m_outputIndex) + " (" + Utf8(m_outputName) +
                        "); see the log");
        return kmVoxExitFailed;
    }

    kmLogInfo(log, L"kmvox: monitor %ls (%ls) on output %d (%ls)", m_serial.c_str(), mic.endpointName.c_str(),
              m_outputIndex, m_outputName.c_str());
    // Init opened the first entry of the capture list already: start that as it
    // is, anything else is opened first.
    const kmPipelineDevice* opened = engine.GetCaptureDevice(0);
    bool started = false;
    if (opened != nullptr && opened->endpoint == mic.endpoint) {
        engine.Start();
        started = engine.IsStarted();
    }
    if (!started && !OpenAndStart(mic.endpoint)) {
        m_console.Error("monitoring microphone " + Utf8(m_serial) + " did not start; see the log");
        return kmVoxExitFailed;
    }
    m_endpoint = mic.endpoint;
    return kmVoxExitOk;
}

void CVoxMonitor::OnMessage(uint32_t message, KM_WPARAM) {
    // Acted on once per batch: one device change often brings several messages.
    if (message == KM_MSG_MIC_LIST_CHANGED)
        m_micListChanged = true;
    else if (message == KM_MSG_RENDER_CHANGED)
        m_renderChanged = true;
}

void CVoxMonitor::CheckMicrophone() {
    CKMAudioEngine& engine = m_session.Engine();
    CKmLog* log = &m_session.Log();
    const Found mic = FindMicrophone(m_serial);
    if (!mic.listed || !mic.endpoint) {
        if (!m_waiting) {
            engine.Stop();
            m_waiting = true;
            kmLogWarning(log, L"kmvox: microphone %ls went away; waiting for it", m_serial.c_str());
            m_console.Error("microphone " + Utf8(m_serial) + " went away; waiting for it to come back");
        }
        return;
    }
    // Listed with the endpoint we opened, and running: nothing happened to it.
    if (!m_waiting && mic.endpoint == m_endpoint && engine.IsStarted()) {
        m_lostSince.reset();
        return;
    }
    // Its stream died while it is still listed: most often the microphone is
    // being unplugged and the list follows in a moment. Look again shortly
    // before opening it anew.
    if (!m_waiting && mic.endpoint == m_endpoint) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_lostSince)
            m_lostSince = now;
        if (now - *m_lostSince < kLostGrace) {
            m_recheckMicrophone = true;
            return;
        }
    }
    m_lostSince.reset();
    if (OpenAndStart(mic.endpoint)) {
        m_endpoint = mic.endpoint;
        kmLogInfo(log, L"kmvox: microphone %ls (%ls) monitored again", m_serial.c_str(),
                  mic.endpointName.c_str());
        m_console.Error("microphone " + Utf8(m_serial) + " is back; monitoring again");
        m_waiting = false;
    } else if (!m_waiting) {
        engine.Stop();
        m_waiting = true;
        m_console.Error("microphone " + Utf8(m_serial) + " cannot be monitored now; waiting for it");
    }
}

void CVoxMonitor::RebuildOutput() {
    CKMAudioEngine& engine = m_session.Engine();
    CKmLog* log = &m_session.Log();
    engine.Stop();
    engine.RebuildRender(); // opens entry 0
    if (m_outputIndex != 0) {
        // The chosen output by name: its index may have moved.
        int index = -1;
        const int count = static_cast<int>(engine.GetRenderDeviceCount());
        for (int i = 0; i < count && index < 0; ++i)
            if (const kmPipelineDevice* output = engine.GetRenderDevice(i);
                output && output->name == m_outputName)
                index = i;
        const kmPipelineDevice* output = index >= 0 ? engine.GetRenderDevice(index) : nullptr;
        if (output != nullptr && engine.SetRenderDevice(output->endpoint)) {
            m_outputIndex = index;
        } else {
            const kmPipelineDevice* first = engine.GetRenderDevice(0);
            m_console.Error("output " + Utf8(m_outputName) + " is gone; playing to output 0 (" +
                            (first ? Utf8(first->name) : std::string("none")) + ")");
            m_outputIndex = 0;
            m_outputName = first ? first->name : std::wstring();
        }
    }
    kmLogInfo(log, L"kmvox: outputs rebuilt, output %d (%ls)", m_outputIndex, m_outputName.c_str());
    if (m_waiting)
        return; // started again when the microphone comes back
    engine.Start();
    if (!engine.IsStarted())
        m_console.Error("monitoring did not start again after the output change; see the log");
}

bool CVoxMonitor::PrintSample(double t) {
    CKMAudioEngine& engine = m_session.Engine();
    kmVoxSample sample;
    sample.t = t;
    sample.capture = engine.GetPeakCapture();
    sample.render = engine.GetPeakRender();
    sample.peak = kmVoxFindSpectrumPeak([&engine](int bin) { return engine.GetSpectrumAmpIn(bin); });
    if (m_options.json)
        return m_console.Print(CVoxLineFormatter::JsonLine(sample) + "\n");
    return m_console.PrintLine(m_formatter.TextLine(sample));
}

int CVoxMonitor::Run() {
    if (const int rc = Select(); rc != kmVoxExitOk)
        return rc;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    if (!m_events.StartTicks(kLinePeriod)) {
        m_console.Error("cannot start the line timer");
        return kmVoxExitFailed;
    }
    const auto handler = [this](uint32_t message, KM_WPARAM wParam, KM_LPARAM) {
        OnMessage(message, wParam);
    };
    for (;;) {
        const unsigned events = m_events.Wait(-1);
        if (events & CVoxEvents::kStop)
            break;
        if (events & CVoxEvents::kMessage) {
            m_session.Mailbox().Dispatch(handler);
            if (m_renderChanged) {
                m_renderChanged = false;
                RebuildOutput();
            }
            if (m_micListChanged) {
                m_micListChanged = false;
                CheckMicrophone();
            }
        }
        if (events & CVoxEvents::kTick) {
            if (m_recheckMicrophone) {
                m_recheckMicrophone = false;
                CheckMicrophone();
            }
            const double t = elapsed();
            if (!m_waiting && !PrintSample(t))
                break; // nobody reads standard output any more
            if (m_options.seconds && t >= *m_options.seconds - 1e-3)
                break;
        }
    }
    m_console.EndLine();
    if (const int signal = m_events.StopSignal())
        kmLogInfo(&m_session.Log(), L"kmvox: ended by signal %d", signal);
    return kmVoxExitOk;
}
