// The sound server side of the test kit: private PulseAudio (or PipeWire)
// servers, pactl, test signals and their measurement, notification logs,
// stream plumbing. Linking it points the client library of the test process at
// a home of the test's own (a global test environment).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestProcess.h"
#include "kmTestKit/kmTestSignal.h"
#include "kmTestKit/kmTestWait.h"

namespace kmtest {

// A private server in a temporary folder, through scripts/lib/sound-server.sh.
class PulseServer {
public:
    PulseServer();
    ~PulseServer(); // stops the server and removes the folder
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool Start(); // (again) in the same folder: the same address
    void Stop();
    void Signal(int signal); // to the server process
    bool Ok() const { return m_ok; }
    const std::string& Address() const { return m_address; }
    kmAudioPulseOptions Options() const;
    std::string Log() const;                                   // what the server wrote, for failure messages
    const std::string& Folder() const { return m_dir.Path(); } // the server's files, and room for a test's

private:
    CTempDir m_dir{"kmpulse"};
    std::string m_address;
    bool m_ok = false;
};

// The run's shared server: the CTest fixture's (KM_TEST_PULSE_DIR), or one
// started for this process when the test program runs on its own.
const std::string& SharedServer();
kmAudioPulseOptions SharedOptions();

// True when the run's servers are PipeWire's pulse server (KM_TEST_SERVER=pipewire),
// for the few places where its pulse server differs from PulseAudio on purpose.
bool OnPipeWire();

// pactl against a server; returns its exit status.
int Pactl(const std::string& server, const std::vector<std::string>& args, std::string* output = nullptr);
// Runs a command of the server's command line interface (what pactl cannot do,
// such as update-source-proplist), through a CLI module loaded for the call.
bool ServerCommand(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& command);
// The index of a sink or source by name (pactl list short), or -1.
int IndexOf(const std::string& server, const std::string& kind, const std::string& name);
// The sink inputs (or source outputs) of a sink (or source) by index.
std::vector<int> StreamsOn(const std::string& server, const std::string& kind, int deviceIndex);
// The record streams on a source that are not corked (they take sound now).
std::vector<int> UncorkedSourceOutputsOn(const std::string& server, int sourceIndex);

// The "Volume:" line pactl shows for one sink input, empty when there is none.
std::string SinkInputVolume(const std::string& server, int index);

// A name no other test of the run uses.
std::string UniqueName(const std::string& prefix);

// Records notifications as text lines:
//   "added <id>", "removed <id>", "state <id> <state>",
//   "default <flow> <role> <id>", "property <id> <key>".
class NotificationLog : public kmAudioNotificationClient {
public:
    HRESULT OnDeviceStateChanged(const std::wstring& id, uint32_t state) override;
    HRESULT OnDeviceAdded(const std::wstring& id) override;
    HRESULT OnDeviceRemoved(const std::wstring& id) override;
    HRESULT OnDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& id) override;
    HRESULT OnPropertyValueChanged(const std::wstring& id, const std::string& key) override;

    // Waits until a line equal to `line` was logged.
    bool WaitFor(const std::string& line, int timeoutMs = 5000);
    std::vector<std::string> Lines() const;
    // Lines that mention `id`.
    std::vector<std::string> LinesOf(const std::wstring& id) const;

private:
    void Add(std::string line);
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
};

// Records session volume events.
class VolumeLog : public kmAudioSessionEvents {
public:
    struct Entry {
        float level;
        bool mute;
        GUID context;
    };
    void OnSimpleVolumeChanged(float level, bool mute, const GUID& context) override;
    void OnSessionDisconnected() override;
    // Waits for the n-th event (1-based); false after the timeout.
    bool WaitCount(size_t n, int timeoutMs = 5000);
    std::vector<Entry> Entries() const;
    bool Disconnected() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> m_entries;
    bool m_disconnected = false;
};

// Signals: interleaved float samples.
std::vector<float> Sine(double frequency, double amplitude, size_t frames, unsigned channels, unsigned rate);
std::vector<float> Channel(const std::vector<float>& interleaved, unsigned channels, unsigned channel);
float PeakOf(const std::vector<float>& samples);
// The signal without its zero samples.
std::vector<float> WithoutZeros(const std::vector<float>& mono);
// True when `part` is made of pieces of `whole`, sample for sample (each piece
// found by its first 32 samples, anywhere in `whole`).
bool IsPiecesOf(const std::vector<float>& part, const std::vector<float>& whole);
std::vector<uint8_t> Bytes(const std::vector<float>& samples);

// Writes float samples into a pipe source's pipe (blocking, whole buffer).
bool WritePipe(const std::string& path, const std::vector<float>& samples);

// A started event-driven stream of the layer on an endpoint.
struct Stream {
    std::shared_ptr<kmAudioEndpoint> endpoint;
    std::shared_ptr<kmAudioClient> client;
    std::shared_ptr<kmAudioCaptureClient> capture;
    std::shared_ptr<kmAudioRenderClient> render;
    std::shared_ptr<kmAudioEvent> event = std::make_shared<kmAudioEvent>();
    WAVEFORMATEXTENSIBLE format{};
    uint32_t bufferFrames = 0;

    // Activates, initialises in the mix format, sets the event, gets the service; not started.
    HRESULT Open(kmAudioEnumerator& enumerator, const std::wstring& id, int64_t bufferDuration);
    unsigned Channels() const { return format.Format.nChannels; }
};

// A packet taken from a capture stream.
struct Packet {
    std::vector<uint8_t> bytes;
    uint32_t frames;
    uint32_t flags;
};
// Takes packets until `frames` frames arrived or timeoutMs passed.
std::vector<Packet> CapturePackets(Stream& stream, size_t frames, int timeoutMs = 5000);
// The float samples of packets (silent packets as zeros).
std::vector<float> SamplesOf(const std::vector<Packet>& packets);

// Takes packets of a started capture stream on a thread of its own until
// stopped; what it heard as float samples (silent packets as zeros).
class Recorder {
public:
    explicit Recorder(Stream& stream);
    ~Recorder();
    std::vector<float> Stop();
    // Waits until `enough` holds for what was heard so far; false after timeoutMs.
    bool WaitFor(const std::function<bool(const std::vector<float>&)>& enough, int timeoutMs = 5000);
    // Packets that carried the discontinuity flag.
    size_t Discontinuities() const;

private:
    Stream& m_stream;
    mutable std::mutex m_mutex;
    std::vector<float> m_heard;
    size_t m_discontinuities = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Plays interleaved float samples into a render stream, as fast as the buffer
// takes them; false on a failing call or after the timeout.
bool PlaySamples(Stream& stream, const std::vector<float>& samples, int timeoutMs = 5000);

// Loads a pipe source (float32le mono 48000 by default) on the shared server.
struct PipeSource {
    std::string name;
    std::string path;
    uint32_t module = 0;
    std::wstring Id() const;
};
HRESULT LoadPipeSource(const std::shared_ptr<kmAudioEnumerator>& enumerator, PipeSource& source,
                       std::vector<std::pair<std::string, std::string>> properties = {},
                       unsigned channels = 1);
// An idle null sink of PulseAudio renders in blocks of 2 s, and a stream that
// starts on it waits for the current block to end. Suspending and resuming the
// sink once the streams run makes it render at their latency at once. PipeWire's
// null sink follows its streams' latency by itself, and suspending it drops what
// its streams queued: there this does nothing.
void WakeSink(const std::string& server, const std::string& sinkName);
// Loads a null sink (float32le stereo 48000); returns its module index or -1.
int LoadNullSink(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& name);

// The longest stretch of a signal without 8 zero samples in a row.
std::vector<float> LongestSound(const std::vector<float>& mono);

} // namespace kmtest
