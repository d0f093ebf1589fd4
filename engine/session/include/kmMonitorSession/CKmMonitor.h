// What monitoring one microphone takes, in one place: the microphone chosen by
// serial number, the output by name, starting and stopping, and the reactions
// to the engine's messages 1224 (default output changed) and 1228 (microphone
// list changed) under a policy. No threads and no user-interface kit: every
// call runs on the caller's thread, which must be the only thread driving the
// engine's lifecycle. CKmMonitorSession runs one on a worker for a window;
// kmvox runs one on its own main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kmAudioEngine/CWMAudioDevice.h"

class CKMAudioEngine;

// How the two engine messages are taken up.
enum class kmMonitorPolicy {
    // The studio's: a new default output stops monitoring (the selection is
    // forgotten unless an editor runs for it) and plays to output 0 again; a
    // changed microphone list stops monitoring, clears the editor-running flag
    // and forgets the selection.
    Studio,
    // kmvox's: the output is kept by name; a microphone that goes away is
    // waited for and monitored again when it comes back.
    FollowMicrophone,
};

// What a monitor tells its owner, besides that its state changed.
enum class kmMonitorEvent {
    Changed,           // state changed (see kmMonitorState)
    MicrophoneGone,    // follow: the selected microphone went away; waiting
    MicrophoneBack,    // follow: it is back and monitored again
    MicrophoneStalled, // follow: listed but cannot be monitored now; waiting
    OutputGone,        // follow: the chosen output is gone; playing to output 0
    StartFailed,       // monitoring did not start
};

// One microphone as listed: a copy of the engine's record and its group (the
// one-based product position of config.xml, 0 for none).
struct kmMonitorMic {
    CWMAudioDevice record;
    int group = 0;
};

struct kmMonitorState {
    std::vector<kmMonitorMic> microphones; // the engine's order
    uint64_t microphonesVersion = 0;       // counts changes of the list
    std::vector<std::wstring> outputs;     // the outputs' names, in order
    uint64_t outputsVersion = 0;           // counts listings of the outputs
    int output = -1;                       // the output played to (index into outputs)
    std::optional<CWMAudioDevice> selected;
    bool started = false;       // monitoring runs (or was asked to and is on its way)
    bool waiting = false;       // follow: the selected microphone is gone
    bool editorRunning = false; // an editor runs for the selected microphone
};

class CKmMonitor {
public:
    using Listener = std::function<void(kmMonitorEvent, const std::wstring& detail)>;

    // editorRunning: the flag an editor watcher clears (may be null).
    CKmMonitor(CKMAudioEngine& engine, kmMonitorPolicy policy, std::atomic<uint8_t>* editorRunning = nullptr);
    CKmMonitor(const CKmMonitor&) = delete;
    CKmMonitor& operator=(const CKmMonitor&) = delete;

    void SetListener(Listener listener) { m_listener = std::move(listener); }

    // Reads the engine's lists (after Init).
    void Load();
    // Makes the microphone with that serial number (A-Z without regard to case)
    // the capture device; monitoring stops and is not started by this. An empty
    // serial or one not listed forgets the selection. True when it is selected.
    bool Select(const std::wstring& serial);
    // Starts monitoring the selected microphone (stopped first when it runs).
    bool Start();
    void Stop();
    // Plays to that output; monitoring that runs stops and runs on the same
    // microphone afterwards. False for an index outside the list.
    bool SetOutput(int index);
    // The output with that name; false when none has it.
    bool SetOutputByName(const std::wstring& name);
    // Stops monitoring and discovers the microphones anew; monitoring stays stopped.
    void Refresh();
    void SetRenderVolume(float level);
    void SetRenderMute(bool mute);
    // The engine's messages, one batch at a time (one device change brings several).
    void OnMessages(bool renderChanged, bool micListChanged);
    // Looks again at a microphone whose stream died while it is listed, once
    // RecheckDue has come.
    void Recheck();
    std::optional<std::chrono::steady_clock::time_point> RecheckDue() const { return m_recheckDue; }

    const kmMonitorState& State() const { return m_state; }
    // The listed microphone with that serial number, or null.
    const kmMonitorMic* Find(const std::wstring& serial) const;
    CKMAudioEngine& Engine() { return m_engine; }

    // A stream that dies while its microphone is listed is looked at again after this.
    static constexpr std::chrono::milliseconds kLostGrace{300};

private:
    void Emit(kmMonitorEvent event, const std::wstring& detail = {});
    bool ReadMicrophones(); // true when the list changed
    bool ReadOutputs();
    bool OpenCapture(const CWMAudioDevice& mic);
    bool StartEngine();
    void StopEngine();
    bool EditorRunning() const;
    void SetEditorRunning(bool running);
    void RenderChangedStudio();
    void RenderChangedFollow();
    void MicListChangedStudio();
    void CheckMicrophone();

    CKMAudioEngine& m_engine;
    const kmMonitorPolicy m_policy;
    std::atomic<uint8_t>* m_editorRunning;
    Listener m_listener;
    kmMonitorState m_state;
    std::wstring m_outputName;
    std::shared_ptr<kmAudioEndpoint> m_opened; // the capture endpoint opened last
    float m_renderVolume = 1.0f;
    bool m_renderMute = false;
    std::optional<std::chrono::steady_clock::time_point> m_lostSince;
    std::optional<std::chrono::steady_clock::time_point> m_recheckDue;
};

// Serial numbers compare as the engine lists them: A to Z without regard to case.
bool kmSameSerial(const std::wstring& a, const std::wstring& b);
