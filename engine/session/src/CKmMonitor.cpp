/*
 * Drives one audio engine to play a microphone chosen by serial number to a chosen output, and
 * keeps m_state as the picture that listeners read. Commands stop the engine, change the capture
 * or render device, and may start it again; then Emit reports the outcome. Engine notifications
 * come in through OnMessages, where the policy decides whether a change drops the selection or the
 * monitor tries to carry on with the same microphone. There is no locking around m_state, so one
 * thread at a time has to own the object. Load must run after the engine is initialised and before
 * the first command.
 */
#include "kmMonitorSession/CKmMonitor.h"

#include "kmAudioEngine/CKMAudioEngine.h"

// Folds only A to Z, so the result does not depend on the locale: 'B' becomes 'B' - 'A' + 'a' =
// 'b', while an accented letter must match exactly. Two empty serials compare equal, which is why
// Select tests for an empty one first.
bool kmSameSerial(const std::wstring& a, const std::wstring& b) {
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

// The editor flag stays with the caller and must outlive the monitor. Null means there is no
// editor: EditorRunning then answers false and SetEditorRunning does nothing.
CKmMonitor::CKmMonitor(CKMAudioEngine& engine, kmMonitorPolicy policy, std::atomic<uint8_t>* editorRunning)
    : m_engine(engine), m_policy(policy), m_editorRunning(editorRunning) {}

// The flag can change outside this class, so it is copied into the state right before the listener
// gets to read it.
void CKmMonitor::Emit(kmMonitorEvent event, const std::wstring& detail) {
    m_state.editorRunning = EditorRunning();
    if (m_listener)
        m_listener(event, detail);
}

bool CKmMonitor::EditorRunning() const {
    return m_editorRunning != nullptr && m_editorRunning->load() != 0;
}

void CKmMonitor::SetEditorRunning(bool running) {
    if (m_editorRunning != nullptr)
        m_editorRunning->store(running ? 1 : 0);
}

// Returns true and raises the version only when the list differs. Entries are compared position by
// position, so {A, B} turning into {B, A} counts as a change.
bool CKmMonitor::ReadMicrophones() {
    std::vector<kmMonitorMic> listed;
    const int count = static_cast<int>(m_engine.GetHidCaptureDeviceCount());
    for (int i = 0; i < count; ++i)
        if (const CWMAudioDevice* record = m_engine.GetHidCaptureDevice(i))
            listed.push_back({*record, m_engine.GetGroupId(record->GetFriendlyName())});
    // The sizes are compared first; the loop below relies on that to index both lists with the
    // same i.
    bool same = listed.size() == m_state.microphones.size();
    for (size_t i = 0; same && i < listed.size(); ++i) {
        const CWMAudioDevice& a = listed[i].record;
        const CWMAudioDevice& b = m_state.microphones[i].record;
        same = a.GetSN() == b.GetSN() && a.GetDeviceRef() == b.GetDeviceRef() && a.GetName() == b.GetName();
    }
    if (same)
        return false;
    m_state.microphones = std::move(listed);
    ++m_state.microphonesVersion;
    return true;
}

// Compares names only. Endpoints replaced under unchanged names give false, so the render handlers
// raise the version themselves in that case.
bool CKmMonitor::ReadOutputs() {
    std::vector<std::wstring> names;
    const int count = static_cast<int>(m_engine.GetRenderDeviceCount());
    for (int i = 0; i < count; ++i)
        if (const kmPipelineDevice* output = m_engine.GetRenderDevice(i))
            names.push_back(output->name);
    if (names == m_state.outputs)
        return false;
    m_state.outputs = std::move(names);
    ++m_state.outputsVersion;
    return true;
}

void CKmMonitor::Load() {
    ReadMicrophones();
    ReadOutputs();
    // Init opened the first output.
    m_state.output = m_state.outputs.empty() ? -1 : 0;
    // The name is remembered beside the index because a rebuilt list may put the same output at
    // another index.
    m_outputName = m_state.outputs.empty() ? std::wstring() : m_state.outputs.front();
    m_state.started = m_engine.IsStarted();
    Emit(kmMonitorEvent::Changed);
}

// The result points into m_state.microphones and dies with the next ReadMicrophones or Refresh
// that replaces the list. Copy the record to keep it longer.
const kmMonitorMic* CKmMonitor::Find(const std::wstring& serial) const {
    for (const kmMonitorMic& mic : m_state.microphones)
        if (kmSameSerial(mic.record.GetSN(), serial))
            return &mic;
    return nullptr;
}

// The state is cleared even when the engine had already stopped by itself, so both agree
// afterwards.
void CKmMonitor::StopEngine() {
    if (m_engine.IsStarted())
        m_engine.Stop();
    m_state.started = false;
}

// Success is read back from the engine instead of assumed from the call.
bool CKmMonitor::StartEngine() {
    m_engine.Start();
    m_state.started = m_engine.IsStarted();
    return m_state.started;
}

// m_opened changes only on success. After a failure it still holds the earlier endpoint, which is
// how Start notices that the selected one has to be opened again.
bool CKmMonitor::OpenCapture(const CWMAudioDevice& mic) {
    if (!mic.GetDeviceRef() || !m_engine.SetCaptureDevice(mic.GetDeviceRef()))
        return false;
    m_engine.SetCaptureVol(1.0f);
    m_opened = mic.GetDeviceRef();
    return true;
}

// The result tells whether the serial is listed, not whether its device opened. An empty or
// unlisted serial clears the selection and leaves monitoring stopped.
bool CKmMonitor::Select(const std::wstring& serial) {
    // Devices change only while monitoring is stopped.
    StopEngine();
    const kmMonitorMic* mic = serial.empty() ? nullptr : Find(serial);
    m_state.waiting = false;
    m_lostSince.reset();
    m_recheckDue.reset();
    if (mic == nullptr) {
        m_state.selected.reset();
        Emit(kmMonitorEvent::Changed);
        return false;
    }
    // Stored as a copy, so the selection outlives the list entry that mic points to.
    m_state.selected = mic->record;
    OpenCapture(mic->record);
    Emit(kmMonitorEvent::Changed);
    return true;
}

// A failed start is reported as StartFailed first and then as Changed, so a listener hears the
// reason before the new state.
bool CKmMonitor::Start() {
    StopEngine();
    bool started = false;
    if (m_state.selected) {
        if (m_state.selected->GetDeviceRef() != m_opened)
            OpenCapture(*m_state.selected);
        started = StartEngine();
        if (!started)
            Emit(kmMonitorEvent::StartFailed);
    }
    Emit(kmMonitorEvent::Changed);
    return started;
}

void CKmMonitor::Stop() {
    StopEngine();
    Emit(kmMonitorEvent::Changed);
}

bool CKmMonitor::SetOutput(int index) {
    const kmPipelineDevice* device = index >= 0 ? m_engine.GetRenderDevice(index) : nullptr;
    if (device == nullptr)
        return false;
    // Stop, switch, and run again on the same microphone.
    const bool started = m_engine.IsStarted();
    StopEngine();
    const bool opened = m_engine.SetRenderDevice(device->endpoint);
    // When the switch fails, index and name stay as they were, and the code below still tries to
    // resume monitoring.
    if (opened) {
        m_state.output = index;
        m_outputName = device->name;
    }
    if (started && m_state.selected) {
        OpenCapture(*m_state.selected);
        if (!StartEngine())
            Emit(kmMonitorEvent::StartFailed);
    }
    Emit(kmMonitorEvent::Changed);
    return opened;
}

bool CKmMonitor::SetOutputByName(const std::wstring& name) {
    for (size_t i = 0; i < m_state.outputs.size(); ++i)
        if (m_state.outputs[i] == name)
            return SetOutput(static_cast<int>(i));
    return false;
}

// Listeners see an empty list before the new one. With two microphones at version 4, clearing
// gives 5 and finding them again gives 6; if discovery finds none, it stays at 5. The selection is
// kept, but monitoring stays stopped.
void CKmMonitor::Refresh() {
    StopEngine();
    // The list empties first, then fills with what discovery finds.
    if (!m_state.microphones.empty()) {
        m_state.microphones.clear();
        ++m_state.microphonesVersion;
        Emit(kmMonitorEvent::Changed);
    }
    m_engine.Refresh();
    ReadMicrophones();
    Emit(kmMonitorEvent::Changed);
}

// The level is kept because the render handlers apply it again after rebuilding the output; the
// mute flag below is kept for the same reason.
void CKmMonitor::SetRenderVolume(float level) {
    m_renderVolume = level;
    m_engine.SetRenderVol(level);
}

void CKmMonitor::SetRenderMute(bool mute) {
    m_renderMute = mute;
    m_engine.MuteRender(mute);
}

// The output is handled first, so that with both flags set the microphone is checked against the
// new output.
void CKmMonitor::OnMessages(bool renderChanged, bool micListChanged) {
    if (renderChanged) {
        if (m_policy == kmMonitorPolicy::Studio)
            RenderChangedStudio();
        else
            RenderChangedFollow();
    }
    if (micListChanged) {
        if (m_policy == kmMonitorPolicy::Studio)
            MicListChangedStudio();
        else
            CheckMicrophone();
    }
    if (renderChanged || micListChanged)
        Emit(kmMonitorEvent::Changed);
}

// An idle monitor keeps its selection here; only a running one without an editor loses it.
// Playback is not resumed in either case.
void CKmMonitor::RenderChangedStudio() {
    if (m_engine.IsStarted()) {
        StopEngine();
        // An editor runs for the selected microphone: the list is locked and
        // ignores the cleared selection, so the microphone stays selected.
        if (!EditorRunning())
            m_state.selected.reset();
    }
    m_engine.RebuildRender();
    if (!ReadOutputs())
        ++m_state.outputsVersion; // listed anew, also when the names stayed
    const kmPipelineDevice* first = m_engine.GetRenderDevice(0);
    if (first != nullptr)
        m_engine.SetRenderDevice(first->endpoint);
    m_state.output = first != nullptr ? 0 : -1;
    m_outputName = first != nullptr ? first->name : std::wstring();
    m_engine.SetRenderVol(m_renderVolume);
    m_engine.MuteRender(m_renderMute);
}

// Any list change drops the selection, even when another microphone came or went. The editor flag
// is cleared only if monitoring was running.
void CKmMonitor::MicListChangedStudio() {
    if (m_engine.IsStarted()) {
        StopEngine();
        SetEditorRunning(false);
    }
    m_state.selected.reset();
    ReadMicrophones();
}

void CKmMonitor::RenderChangedFollow() {
    StopEngine();
    m_engine.RebuildRender(); // opens entry 0
    if (!ReadOutputs())
        ++m_state.outputsVersion;
    // Saved before the next line resets the index to the entry that RebuildRender opened.
    const int wanted = m_state.output;
    m_state.output = m_state.outputs.empty() ? -1 : 0;
    // With {X, Y, Z} and Z chosen, wanted is 2; if the rebuilt list is {Z, X}, Z is found and
    // output becomes 0. A wanted index of 0 or -1 takes whatever is first now, and no OutputGone
    // is sent.
    if (wanted > 0) {
        // The chosen output by name: its index may have moved.
        bool found = false;
        for (size_t i = 0; i < m_state.outputs.size() && !found; ++i) {
            if (m_state.outputs[i] != m_outputName)
                continue;
            const kmPipelineDevice* output = m_engine.GetRenderDevice(static_cast<int>(i));
            found = output != nullptr && m_engine.SetRenderDevice(output->endpoint);
            if (found)
                m_state.output = static_cast<int>(i);
        }
        if (!found) {
            // Copied because the next line overwrites the name that the event has to carry.
            const std::wstring gone = m_outputName;
            m_outputName = m_state.outputs.empty() ? std::wstring() : m_state.outputs.front();
            Emit(kmMonitorEvent::OutputGone, gone);
        }
    } else {
        m_outputName = m_state.outputs.empty() ? std::wstring() : m_state.outputs.front();
    }
    m_engine.SetRenderVol(m_renderVolume);
    m_engine.MuteRender(m_renderMute);
    if (!m_state.selected)
        return;
    if (m_state.waiting) {
        // Listed again but not yet started (a restarted server lists the
        // microphone before its outputs): try it now on the new output.
        CheckMicrophone();
        return;
    }
    OpenCapture(*m_state.selected);
    if (!StartEngine())
        Emit(kmMonitorEvent::StartFailed);
}

// Moves the selected microphone between running and waiting. The waiting flag makes each loss one
// event: further checks while it is still missing or still fails to start stay silent.
void CKmMonitor::CheckMicrophone() {
    ReadMicrophones();
    if (!m_state.selected)
        return;
    const std::wstring serial = m_state.selected->GetSN();
    const kmMonitorMic* mic = Find(serial);
    // An entry without a device reference cannot be opened, so it counts as gone.
    if (mic == nullptr || !mic->record.GetDeviceRef()) {
        if (!m_state.waiting) {
            StopEngine();
            m_state.waiting = true;
            Emit(kmMonitorEvent::MicrophoneGone, serial);
        }
        return;
    }
    const bool sameEndpoint = mic->record.GetDeviceRef() == m_state.selected->GetDeviceRef();
    // Listed with the endpoint opened for it, and running: nothing happened to it.
    if (!m_state.waiting && sameEndpoint && m_engine.IsStarted()) {
        m_lostSince.reset();
        return;
    }
    // Its stream died while it is still listed: most often the microphone is
    // being unplugged and the list follows in a moment. Look again shortly.
    if (!m_state.waiting && sameEndpoint) {
        const auto now = std::chrono::steady_clock::now();
        // Only the first look sets the time. A second look halfway through the grace period keeps
        // the same deadline and does not push it back.
        if (!m_lostSince)
            m_lostSince = now;
        if (now - *m_lostSince < kLostGrace) {
            m_recheckDue = *m_lostSince + kLostGrace;
            return;
        }
    }
    m_lostSince.reset();
    m_recheckDue.reset();
    StopEngine();
    // A copy, since mic points into a list that a later read replaces.
    const CWMAudioDevice record = mic->record;
    if (OpenCapture(record) && StartEngine()) {
        m_state.selected = record;
        m_state.waiting = false;
        Emit(kmMonitorEvent::MicrophoneBack, record.GetName());
    } else if (!m_state.waiting) {
        StopEngine();
        m_state.waiting = true;
        Emit(kmMonitorEvent::MicrophoneStalled, serial);
    }
}

// The due time is the moment of loss plus kLostGrace, so by now CheckMicrophone no longer waits: a
// stopped microphone that is still listed is opened again.
void CKmMonitor::Recheck() {
    if (!m_recheckDue || std::chrono::steady_clock::now() < *m_recheckDue)
        return;
    m_recheckDue.reset();
    CheckMicrophone();
    Emit(kmMonitorEvent::Changed);
}
