/*
 * Plays one simulated microphone as a source of the sound server, through a named pipe. Start has
 * the server load a pipe source, opens the pipe for writing and starts the feeder thread, which
 * generates blocks of signal, shapes them by the microphone's DSP settings and writes them at the
 * pace of real time. The settings come from a CDspSnapshot shared with other threads, whose
 * generation number tells the feeder when to apply them again. Stop undoes these steps in reverse
 * order.
 */
#include "kmMicSimCore/CMicAudioSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "kmMicSimCore/CDspShaper.h"
#include "kmPlatform/kmAudioPulse.h"

namespace {

constexpr const char* kVendorId = "10c4";
constexpr const char* kProductId = "eab0";
// After a stall longer than this the feeder starts afresh instead of catching up.
constexpr auto kMaxLag = std::chrono::milliseconds(200);

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

void CDspSnapshot::Set(const CMicFirmware::Settings& dsp) {
    std::lock_guard lock(m_mutex);
    m_dsp = dsp;
    ++m_generation;
}

// Copies the settings and their generation under one lock, so the number always belongs to the
// settings returned with it.
CMicFirmware::Settings CDspSnapshot::Get(uint64_t& generation) const {
    std::lock_guard lock(m_mutex);
    generation = m_generation;
    return m_dsp;
}

CMicAudioSource::CMicAudioSource(std::shared_ptr<kmAudioEnumerator> enumerator, const kmSimMicIdentity& mic,
                                 std::string devicePath, std::string folder,
                                 const CSignalGenerator::Setting& signal, std::shared_ptr<CDspSnapshot> dsp)
    : m_enumerator(std::move(enumerator)), m_mic(mic), m_devicePath(std::move(devicePath)),
      m_sourceName(SourceNameOf(mic.serial)), m_signal(signal), m_dsp(std::move(dsp)) {
    // Reads the member m_devicePath, as the parameter has been moved from by now.
    m_pipePath = folder + "/9-" + std::to_string(PortOf(m_devicePath)) + ".fifo";
}

CMicAudioSource::~CMicAudioSource() {
    Stop();
}

// Replaces each character outside letters, digits, '_', '-' and '.' by '_', so different serials
// can end up with one name: "A#1" and "A+1" both give kmmicsim_A_1.
std::string CMicAudioSource::SourceNameOf(const std::string& serial) {
    std::string name = "kmmicsim_";
    for (char ch : serial) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
        name += plain ? ch : '_';
    }
    return name;
}

// The number after the last "/9-": "/devices/virtual/kmmicsim/usb9/9-12" gives 12. Returns 0 when
// there is no such part, when something other than a digit follows, or above 1000000, a limit that
// also keeps the sum from overflowing.
unsigned CMicAudioSource::PortOf(const std::string& devicePath) {
    const size_t dash = devicePath.rfind("/9-");
    if (dash == std::string::npos)
        return 0;
    unsigned port = 0;
    for (size_t i = dash + 3; i < devicePath.size(); ++i) {
        const char ch = devicePath[i];
        if (ch < '0' || ch > '9')
            return 0;
        port = port * 10 + static_cast<unsigned>(ch - '0');
        if (port > 1000000)
            return 0;
    }
    return port;
}

bool CMicAudioSource::Start(std::string& error) {
    const unsigned port = PortOf(m_devicePath);
    if (port == 0) {
        error = "no USB port in the device path \"" + m_devicePath + "\"";
        return false;
    }
    // The module makes the pipe itself (and fails when the path exists); the
    // folder is the simulator's own (mode 0700).
    ::unlink(m_pipePath.c_str());
    const std::string n = std::to_string(port);
    kmAudioPipeSource source;
    source.sourceName = m_sourceName;
    source.pipePath = m_pipePath;
    source.format = "float32le";
    source.rate = kRate;
    source.channels = 1;
    // The sysfs path ties the source to its USB device: port 2 gives the device path followed by
    // "/9-2:1.0/sound/card2".
    source.properties = {
        {"device.description", "Microphone (" + m_mic.product + ")"},
        {"device.bus", "usb"},
        {"device.vendor.id", kVendorId},
        {"device.product.id", kProductId},
        {"device.serial", m_mic.serial},
        {"sysfs.path", m_devicePath + "/9-" + n + ":1.0/sound/card" + n},
    };
    const HRESULT hr = kmAudioLoadPipeSource(m_enumerator, source, m_module);
    if (FAILED(hr)) {
        error = "cannot load the source " + m_sourceName + " (" + Hex(hr) + ")";
        return false;
    }
    // Set before the pipe is opened, so that the Stop call on a failed open also unloads the
    // module.
    m_loaded = true;
    // The server holds the pipe open for reading, so this open does not fail with ENXIO.
    m_fd = ::open(m_pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        error = "cannot open the pipe " + m_pipePath + ": " + std::strerror(errno);
        Stop();
        return false;
    }
    m_stop = false;
    m_feeder = std::thread([this] { Feed(); });
    return true;
}

// Works at any stage, even after a failed Start or a second time, as each step checks whether
// there is something to undo. The feeder is joined before m_fd is closed, because it writes to it
// without a lock.
void CMicAudioSource::Stop() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    m_stopCv.notify_all();
    if (m_feeder.joinable())
        m_feeder.join();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_loaded)
        kmAudioUnloadModule(m_enumerator, m_module);
    if (m_loaded)
        ::unlink(m_pipePath.c_str());
    m_loaded = false;
}

void CMicAudioSource::Feed() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kBlock = std::chrono::milliseconds(1000 * kBlockFrames / kRate);
    CSignalGenerator generator(m_signal, kRate);
    CDspShaper shaper(kRate);
    uint64_t seen = 0;
    shaper.SetSettings(m_dsp->Get(seen));
    std::vector<float> block(kBlockFrames);
    auto next = Clock::now();
    std::unique_lock lock(m_stopMutex);
    while (!m_stop) {
        lock.unlock();
        uint64_t generation = 0;
        const CMicFirmware::Settings dsp = m_dsp->Get(generation);
        // The filters are touched only when the settings have changed since the last block.
        if (generation != seen) {
            shaper.SetSettings(dsp);
            seen = generation;
        }
        generator.Generate(block);
        shaper.Process(block);
        // A block is smaller than PIPE_BUF: it goes in whole or not at all.
        ssize_t written;
        // The pipe does not block: when it is full the write fails and this block is dropped, and
        // the feeder keeps its pace.
        do {
            written = ::write(m_fd, block.data(), block.size() * sizeof(float));
        } while (written < 0 && errno == EINTR);
        // Counted from the planned time, not from now, so small delays do not add up. After a
        // delay of 100 ms the next waits return at once until the feeder has caught up; after 500
        // ms the schedule restarts at now.
        next += kBlock;
        const auto now = Clock::now();
        if (now - next > kMaxLag)
            next = now;
        // The lock is held only around the wait and the test of m_stop, so Stop need not wait for
        // a block to be made.
        lock.lock();
        m_stopCv.wait_until(lock, next, [this] { return m_stop; });
    }
}
