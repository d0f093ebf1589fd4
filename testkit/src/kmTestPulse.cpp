/*
 * Supplies audio tests with a sound server, test signals and helpers to move samples through it. A
 * test takes the shared server or a PulseServer of its own, loads a null sink or a pipe source
 * there, opens a Stream on the endpoint, and then plays samples or captures them as packets or
 * with a Recorder thread. The logs gather callbacks under a mutex, so a test can wait for them
 * from another thread. Other helpers parse pactl listings to see the server's side. The server
 * address, the process folder and the name counter are shared by the whole test process.
 */
#include "kmTestKit/kmTestPulse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "kmSupport/kmConvert.h"

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: the memory its own code touches
// through the allocator and memcpy is handed between its threads by atomics
// the tool cannot see. Such accesses from uninstrumented libraries are left
// unchecked; their mutexes (the threaded main loop's lock) still count, and
// so does every access of the suite's own code, callbacks from libpulse's
// thread included. (A "race:libpulse.so" suppression would hide those too: it
// matches any frame of either stack and of the threads' creation stacks.)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace kmtest {

namespace {

std::string Utf8(const std::wstring& text) {
    return ConvertUnicodeToUTF8(text);
}

// A folder of this test process for pipes and a client home; removed at exit.
const std::string& ProcessDir() {
    static const CTempDir dir("kmaudiotest");
    return dir.Path();
}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Points the client library at a home of the test's own, so that it reads and
// writes no file of the user's; set once before any test runs.
class ClientEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* fixture = std::getenv("KM_TEST_PULSE_DIR");
        const std::string home = (fixture != nullptr ? std::string(fixture) : ProcessDir()) + "/client-home";
        std::filesystem::create_directories(home + "/.config");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        // An address inherited from the caller's shell would otherwise steer connections that name
        // no server.
        unsetenv("PULSE_SERVER");
    }
};
// Registered during static initialisation, before RUN_ALL_TESTS can run; GoogleTest owns the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const g_clientEnvironment =
    ::testing::AddGlobalTestEnvironment(new ClientEnvironment);

} // namespace

// ---- servers ----

PulseServer::PulseServer() {
    Start();
}

PulseServer::~PulseServer() {
    Stop();
}

bool PulseServer::Start() {
    // The server goes when this process goes, even if it crashes.
    const std::string owner = "KM_PULSE_OWNER=" + std::to_string(getpid());
    std::string out;
    // The fixture prints the server's address on standard output, which becomes m_address once the
    // line end is trimmed. A Start after Stop uses the same folder again.
    m_ok = m_dir.Valid() && Run({"env", owner, KM_PULSE_FIXTURE, "start", m_dir.Path()}, &out) == 0;
    if (m_ok)
        m_address = Trim(out);
    return m_ok;
}

void PulseServer::Stop() {
    if (m_dir.Valid())
        Run({KM_PULSE_FIXTURE, "stop", m_dir.Path()});
    m_ok = false;
}

void PulseServer::Signal(int signal) {
    // The pid is read anew on each call, so after a restart the signal goes to the process the
    // file names now. A missing file does nothing, and pid > 0 matters because kill with zero or a
    // negative number addresses process groups.
    std::ifstream in(m_dir / "pid");
    pid_t pid = 0;
    if (in >> pid && pid > 0)
        kill(pid, signal);
}

std::string PulseServer::Log() const {
    return "server log:\n" + ReadFile(m_dir / "server.log");
}

kmAudioPulseOptions PulseServer::Options() const {
    kmAudioPulseOptions options;
    options.server = m_address;
    return options;
}

const std::string& SharedServer() {
    // Decided once, on the first call. With KM_TEST_PULSE_DIR set, no server is started here;
    // otherwise the inner static keeps one running until the process exits.
    static const std::string address = [] {
        if (const char* dir = std::getenv("KM_TEST_PULSE_DIR"))
            return "unix:" + std::string(dir) + "/native";
        static PulseServer own; // run by hand: a server for this process
        return own.Address();
    }();
    return address;
}

kmAudioPulseOptions SharedOptions() {
    kmAudioPulseOptions options;
    options.server = SharedServer();
    return options;
}

bool OnPipeWire() {
    const char* kind = std::getenv("KM_TEST_SERVER");
    return kind != nullptr && std::string(kind) == "pipewire";
}

// Runs one command in the server's command line: loads the protocol module on a fresh socket,
// sends the line, collects the reply and unloads the module again, also when connecting or writing
// failed. False means that the module did not load, the line was not sent whole, or the reply
// reads like an error.
bool ServerCommand(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& command) {
    const std::string socketPath = ProcessDir() + "/" + UniqueName("cli");
    uint32_t module = 0;
    if (FAILED(kmAudioLoadModule(enumerator, "module-cli-protocol-unix", "socket=" + socketPath, module)))
        return false;
    bool ok = false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = command + "\n";
        ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        shutdown(fd, SHUT_WR); // the server answers and closes at the end of input
        char buffer[1024];
        std::string reply;
        pollfd p{fd, POLLIN, 0};
        // The limit of two seconds applies to each silence, not to the whole reply; a closed
        // connection ends the loop through n <= 0.
        while (poll(&p, 1, 2000) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
        // The protocol gives no status code, so the text decides: a reply with "No sink found"
        // counts as failure, and an empty reply as success.
        ok = ok && reply.find("No ") == std::string::npos && reply.find("failed") == std::string::npos;
    }
    if (fd >= 0)
        close(fd);
    kmAudioUnloadModule(enumerator, module);
    return ok;
}

std::vector<int> StreamsOn(const std::string& server, const std::string& kind, int deviceIndex) {
    std::vector<int> streams;
    std::string out;
    if (Pactl(server, {"list", "short", kind}, &out) != 0)
        return streams;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int index, device;
        // The short listing begins with the stream's index and its device's index, so a line "7 3
        // ..." gives stream 7 when deviceIndex is 3. Lines that do not start with two numbers are
        // skipped.
        if (fields >> index >> device && device == deviceIndex)
            streams.push_back(index);
    }
    return streams;
}

// Walks the long listing as a small state machine: a heading sets the current stream and forgets
// the last source, a Source line sets the source, and the Corked line decides. It therefore needs
// Source to come before Corked within an entry. A failed pactl call gives an empty list, the same
// as no streams.
std::vector<int> UncorkedSourceOutputsOn(const std::string& server, int sourceIndex) {
    std::vector<int> streams;
    std::string out;
    if (Pactl(server, {"list", "source-outputs"}, &out) != 0)
        return streams;
    std::istringstream lines(out);
    std::string line;
    int index = -1, source = -1;
    while (std::getline(lines, line)) {
        // On a blank line find_first_not_of returns npos, and substr would throw; min turns that
        // into an empty text.
        const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (text.starts_with("Source Output #"))
            index = std::stoi(text.substr(15)), source = -1;
        else if (text.starts_with("Source: "))
            source = std::stoi(text.substr(8));
        else if (text == "Corked: no" && index >= 0 && source == sourceIndex)
            streams.push_back(index);
    }
    return streams;
}

std::string SinkInputVolume(const std::string& server, int index) {
    std::string out;
    if (Pactl(server, {"list", "sink-inputs"}, &out) != 0)
        return "";
    std::istringstream lines(out);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        // The whole heading is compared, so index 1 does not match "Sink Input #12". The next
        // heading ends the entry, and the volume line is returned as printed, with its
        // indentation.
        if (line.starts_with("Sink Input #"))
            inside = line == "Sink Input #" + std::to_string(index);
        else if (inside && line.find("Volume:") != std::string::npos &&
                 line.find("Base") == std::string::npos)
            return line;
    }
    return "";
}

// The process id keeps test processes on one server apart, and the atomic counter keeps calls
// apart, also from several threads: prefix cli in process 4711 gives cli_4711_0, then cli_4711_1.
std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// ---- logs ----

void NotificationLog::Add(std::string line) {
    {
        // The lock ends before notify_all, so a woken waiter does not run straight into a mutex
        // still held here.
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    m_cv.notify_all();
}

HRESULT NotificationLog::OnDeviceStateChanged(const std::wstring& id, uint32_t state) {
    Add("state " + Utf8(id) + " " + std::to_string(state));
    return S_OK;
}
HRESULT NotificationLog::OnDeviceAdded(const std::wstring& id) {
    Add("added " + Utf8(id));
    return S_OK;
}
HRESULT NotificationLog::OnDeviceRemoved(const std::wstring& id) {
    Add("removed " + Utf8(id));
    return S_OK;
}
// Flow and role are logged as their enum numbers, so a line to wait for has to be built with
// numbers, in this order, followed by the id.
HRESULT NotificationLog::OnDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& id) {
    Add("default " + std::to_string(static_cast<int>(flow)) + " " + std::to_string(static_cast<int>(role)) +
        " " + Utf8(id));
    return S_OK;
}
HRESULT NotificationLog::OnPropertyValueChanged(const std::wstring& id, const std::string& key) {
    Add("property " + Utf8(id) + " " + key);
    return S_OK;
}

// Looks for an equal line, not a part of one, among all lines held. One that arrived before the
// call counts too, so the wait cannot miss an early notification, but it also cannot tell a second
// equal one from the first.
bool NotificationLog::WaitFor(const std::string& line, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); });
}

std::vector<std::string> NotificationLog::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> NotificationLog::LinesOf(const std::wstring& id) const {
    const std::string key = Utf8(id);
    std::vector<std::string> lines;
    for (const std::string& line : Lines()) {
        std::istringstream fields(line);
        std::string word;
        while (fields >> word) {
            // Whole words are compared, so sink:a does not pick up lines of sink:ab. The break
            // adds a line once even if the id occurs in it twice.
            if (word == key) {
                lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}

void VolumeLog::OnSimpleVolumeChanged(float level, bool mute, const GUID& context) {
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({level, mute, context});
    }
    m_cv.notify_all();
}

void VolumeLog::OnSessionDisconnected() {
    {
        std::lock_guard lock(m_mutex);
        m_disconnected = true;
    }
    m_cv.notify_all();
}

// Counts all entries held, not those since the call; to wait for a new one, take the count before
// the action and ask for one more.
bool VolumeLog::WaitCount(size_t n, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_entries.size() >= n; });
}

std::vector<VolumeLog::Entry> VolumeLog::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

bool VolumeLog::Disconnected() const {
    std::lock_guard lock(m_mutex);
    return m_disconnected;
}

// ---- signals ----

std::vector<float> Sine(double frequency, double amplitude, size_t frames, unsigned channels, unsigned rate) {
    // Samples are interleaved and each channel gets the same value: 480 frames of 2 channels make
    // 960 samples, with frame 5 at 10 and 11. The phase starts at zero, so the first sample is
    // exactly 0.
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
        for (unsigned c = 0; c < channels; ++c)
            samples[i * channels + c] = v;
    }
    return samples;
}

std::vector<float> Channel(const std::vector<float>& interleaved, unsigned channels, unsigned channel) {
    std::vector<float> mono;
    // For channel 1 of 2 this takes samples 1, 3, 5 and so on. channels must not be zero, or the
    // loop would not advance.
    for (size_t i = channel; i < interleaved.size(); i += channels)
        mono.push_back(interleaved[i]);
    return mono;
}

float PeakOf(const std::vector<float>& samples) {
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Drops exact zeros wherever they stand, not just silence around a sound. A tone loses its own
// zeros as well, such as the first sample of Sine, so expected samples need the same treatment
// before a comparison.
std::vector<float> WithoutZeros(const std::vector<float>& mono) {
    std::vector<float> sound;
    std::copy_if(mono.begin(), mono.end(), std::back_inserter(sound), [](float v) { return v != 0.0f; });
    return sound;
}

// Tells whether part can be cut into runs that each occur in whole, as when a recording has lost
// some stretches. Each run is found by its first 32 samples, or fewer at the end, and then
// followed as far as both agree. Each search starts at the beginning of whole, so the order of the
// runs and repeats are not checked. An empty part gives false.
bool IsPiecesOf(const std::vector<float>& part, const std::vector<float>& whole) {
    size_t i = 0;
    while (i < part.size()) {
        const size_t key = std::min<size_t>(32, part.size() - i);
        const auto first = part.begin() + static_cast<long>(i);
        const auto at = std::search(whole.begin(), whole.end(), first, first + static_cast<long>(key));
        if (at == whole.end())
            return false;
        const auto [p, w] = std::mismatch(first, part.end(), at, whole.end());
        // The key matched in full, so i moves on by at least its length and the loop ends.
        i = static_cast<size_t>(p - part.begin());
    }
    return !part.empty();
}

std::vector<uint8_t> Bytes(const std::vector<float>& samples) {
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

bool WritePipe(const std::string& path, const std::vector<float>& samples) {
    // Opening a FIFO for writing blocks until a reader has it open, and writes block while it is
    // full, so the reader sets the pace.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(samples.data());
    size_t left = samples.size() * sizeof(float);
    while (left > 0) {
        // write may take only a part or be interrupted by a signal; the loop carries on from the
        // first byte not yet taken.
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return true;
}

// ---- streams ----

HRESULT Stream::Open(kmAudioEnumerator& enumerator, const std::wstring& id, int64_t bufferDuration) {
    // Each step needs the one before: the endpoint gives the client, whose mix format goes into
    // Initialize, and only then are the buffer size and the event handled. The first failure is
    // returned with the members so far left filled. The client is not started here; that is up to
    // the caller.
    HRESULT hr = enumerator.GetEndpoint(id, endpoint);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = endpoint->ActivateClient(client)))
        return hr;
    if (FAILED(hr = client->GetMixFormat(format)))
        return hr;
    if (FAILED(hr = client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, bufferDuration, &format.Format)))
        return hr;
    if (FAILED(hr = client->GetBufferSize(bufferFrames)))
        return hr;
    if (FAILED(hr = client->SetEventHandle(event)))
        return hr;
    return endpoint->GetDataFlow() == kmDataFlow::Capture ? client->GetCaptureClient(capture)
                                                          : client->GetRenderClient(render);
}

// Takes whole packets until at least the wanted frames are there, so the last may go past the
// number: packets of 480 frames for a request of 1000 give 1440. On a timeout or a failed release
// it returns what it has, so callers need to check the amount.
std::vector<Packet> CapturePackets(Stream& stream, size_t frames, int timeoutMs) {
    std::vector<Packet> packets;
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t frameBytes = stream.format.Format.nBlockAlign;
    while (got < frames && std::chrono::steady_clock::now() < deadline) {
        // The short wait lets the deadline be checked even if no event comes.
        stream.event->Wait(50);
        // Up to the frames asked for: what the source sends after them stays.
        while (got < frames) {
            uint8_t* data = nullptr;
            uint32_t n = 0, flags = 0;
            if (stream.capture->GetNextPacket(data, n, flags) != S_OK)
                break;
            // The bytes are copied because data belongs to the client's buffer, which
            // ReleaseBuffer gives back.
            packets.push_back({std::vector<uint8_t>(data, data + n * frameBytes), n, flags});
            got += n;
            if (FAILED(stream.capture->ReleaseBuffer(n)))
                return packets;
        }
    }
    return packets;
}

std::vector<float> SamplesOf(const std::vector<Packet>& packets) {
    std::vector<float> samples;
    for (const Packet& p : packets) {
        const size_t count = p.bytes.size() / sizeof(float);
        const size_t at = samples.size();
        // The new samples start as zeros and stay so for a packet flagged silent, whose bytes are
        // not used. Time is kept this way: silence takes its full length.
        samples.resize(at + count, 0.0f);
        if ((p.flags & KM_AUDIO_BUFFERFLAGS_SILENT) == 0)
            std::memcpy(samples.data() + at, p.bytes.data(), count * sizeof(float));
    }
    return samples;
}

// Drains the stream on a thread of its own from construction until Stop. The stream is held by
// reference, so it has to outlive the recorder, and nothing else should take packets from it
// meanwhile. Samples are copied as floats, which the stream's format has to match.
Recorder::Recorder(Stream& stream) : m_stream(stream) {
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            m_stream.event->Wait(20);
            // One event may stand for several packets, so all that are ready are taken before the
            // next wait.
            for (;;) {
                uint8_t* data = nullptr;
                uint32_t n = 0, flags = 0;
                if (m_stream.capture->GetNextPacket(data, n, flags) != S_OK)
                    break;
                const size_t count = n * m_stream.Channels();
                {
                    std::lock_guard lock(m_mutex);
                    const size_t at = m_heard.size();
                    m_heard.resize(at + count, 0.0f);
                    if ((flags & KM_AUDIO_BUFFERFLAGS_SILENT) == 0)
                        std::memcpy(m_heard.data() + at, data, count * sizeof(float));
                    if ((flags & KM_AUDIO_BUFFERFLAGS_DATA_DISCONTINUITY) != 0)
                        ++m_discontinuities;
                }
                if (FAILED(m_stream.capture->ReleaseBuffer(n)))
                    break;
            }
        }
    });
}

Recorder::~Recorder() {
    Stop();
}

std::vector<float> Recorder::Stop() {
    // Joining has to come before locking: the thread takes m_mutex for each packet, and a join
    // with the mutex held could wait forever. A second call, such as the destructor's, finds
    // nothing to join and just copies the samples.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_heard;
}

bool Recorder::WaitFor(const std::function<bool(const std::vector<float>&)>& enough, int timeoutMs) {
    return WaitUntil(
        [&] {
            // The predicate runs with the mutex held, so it should be quick and not call back into
            // the recorder, whose methods take the same lock.
            std::lock_guard lock(m_mutex);
            return enough(m_heard);
        },
        timeoutMs);
}

size_t Recorder::Discontinuities() const {
    std::lock_guard lock(m_mutex);
    return m_discontinuities;
}

// Writes in pieces as room appears. True means that the last frame is in the buffer, not that it
// has been heard. With a stream that is not running, this can succeed only for what fits in the
// buffer.
bool PlaySamples(Stream& stream, const std::vector<float>& samples, int timeoutMs) {
    const unsigned channels = stream.Channels();
    const size_t total = samples.size() / channels;
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < total) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        uint32_t padding = 0;
        if (FAILED(stream.client->GetCurrentPadding(padding)))
            return false;
        // Padding is what is still queued, so the rest of the buffer is free: with 4800 frames of
        // buffer, 4000 queued and 10000 left to play, 800 are written now.
        const uint32_t n =
            std::min<uint32_t>(stream.bufferFrames - padding, static_cast<uint32_t>(total - done));
        if (n == 0) {
            stream.event->Wait(50);
            continue;
        }
        uint8_t* data = nullptr;
        if (FAILED(stream.render->GetBuffer(n, data)))
            return false;
        std::memcpy(data, samples.data() + done * channels,
                    static_cast<size_t>(n) * channels * sizeof(float));
        if (FAILED(stream.render->ReleaseBuffer(n, 0)))
            return false;
        done += n;
    }
    return true;
}

std::wstring PipeSource::Id() const {
    return L"source:" + ConvertUTF8ToUnicode(name);
}

HRESULT LoadPipeSource(const std::shared_ptr<kmAudioEnumerator>& enumerator, PipeSource& source,
                       std::vector<std::pair<std::string, std::string>> properties, unsigned channels) {
    // The name has to be settled first, as the pipe's path and the endpoint id are both built from
    // it; a name given by the caller is kept.
    if (source.name.empty())
        source.name = UniqueName("kmpipe");
    source.path = ProcessDir() + "/" + source.name + ".fifo";
    kmAudioPipeSource sampleSpec;
    sampleSpec.sourceName = source.name;
    sampleSpec.pipePath = source.path;
    sampleSpec.channels = channels;
    sampleSpec.properties = std::move(properties);
    const HRESULT hr = kmAudioLoadPipeSource(enumerator, sampleSpec, source.module);
    if (FAILED(hr))
        return hr;
    const std::wstring id = source.Id();
    // Loading the module does not yet mean that the enumerator shows the source, so poll until it
    // is active, for five seconds by default. After a timeout source.module still holds the
    // module, and the caller can unload it.
    const bool seen = WaitUntil([&] {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        return SUCCEEDED(enumerator->GetEndpoint(id, endpoint)) &&
               endpoint->GetState() == KM_DEVICE_STATE_ACTIVE;
    });
    return seen ? S_OK : KM_AUDIO_E_TIMEOUT;
}

void WakeSink(const std::string& server, const std::string& sinkName) {
    if (OnPipeWire())
        return;
    // Suspending first and resuming after ends with a resume request whatever state the sink was
    // in. Results are ignored, and nothing waits for the sink to run.
    Pactl(server, {"suspend-sink", sinkName, "1"});
    Pactl(server, {"suspend-sink", sinkName, "0"});
}

int LoadNullSink(const std::shared_ptr<kmAudioEnumerator>& enumerator, const std::string& name) {
    uint32_t module = 0;
    if (FAILED(kmAudioLoadModule(enumerator, "module-null-sink",
                                 "sink_name=" + name + " format=float32le rate=48000 channels=2", module)))
        return -1;
    const std::wstring id = L"sink:" + ConvertUTF8ToUnicode(name);
    const bool seen = WaitUntil([&] {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        return SUCCEEDED(enumerator->GetEndpoint(id, endpoint)) &&
               endpoint->GetState() == KM_DEVICE_STATE_ACTIVE;
    });
    // The module's index is for unloading it later; -1 stands both for a failed load and for a
    // sink that did not become active in time.
    return seen ? static_cast<int>(module) : -1;
}

// Finds the longest stretch of sound, where up to seven zeros in a row still belong to it and
// eight end it. Of equally long stretches the first wins, and input with no sound gives an empty
// result.
std::vector<float> LongestSound(const std::vector<float>& mono) {
    size_t bestStart = 0, bestLength = 0, start = 0, zeros = 0;
    bool inSound = false;
    // The loop goes one step past the end, where a made-up zero closes a sound that lasts to the
    // last sample.
    for (size_t i = 0; i <= mono.size(); ++i) {
        const bool zero = i == mono.size() || mono[i] == 0.0f;
        if (!zero) {
            if (!inSound)
                start = i;
            inSound = true;
            zeros = 0;
            continue;
        }
        if (inSound && (++zeros >= 8 || i == mono.size())) {
            // Takes the counted zeros off again: a sound from 10 to 20 is closed at i = 28 with
            // zeros = 8, which gives 28 - 8 + 1 - 10 = 11 samples.
            const size_t length = i - zeros + 1 - start;
            if (length > bestLength) {
                bestStart = start;
                bestLength = length;
            }
            inSound = false;
        }
    }
    return std::vector<float>(mono.begin() + static_cast<long>(bestStart),
                              mono.begin() + static_cast<long>(bestStart + bestLength));
}

} // namespace kmtest
