// The audio side of one plugged simulated microphone: a pipe source on the
// sound server and a feeder thread that writes the microphone's signal into
// the source's pipe in real time.
//
// The source: module-pipe-source named "kmmicsim_<serial>" (characters other
// than letters, digits, '_', '-' and '.' become '_'), float32le, 48000 Hz,
// mono, its pipe "<folder>/9-N.fifo", with the properties
//   device.description  "Microphone (PRODUCT)"
//   device.bus          usb
//   device.vendor.id    10c4, device.product.id eab0
//   device.serial       the serial
//   sysfs.path          <device path>/9-N:1.0/sound/cardN
// so that the container id of its sysfs.path is the one of the HID side.
//
// The feeder writes a block of 10 ms every 10 ms of the steady clock. The pipe
// is non-blocking: a block the pipe has no room for is dropped, so a source
// that nobody reads never stalls the feeder. Each block is shaped by the DSP
// settings the CDspSnapshot holds at that moment.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kmMicSimCore/CMicFirmware.h"
#include "kmMicSimCore/CSignalGenerator.h"
#include "kmMicSimCore/kmSimMicIdentity.h"

class kmAudioEnumerator;

// The DSP settings of one microphone as the HID side last left them; the
// server's threads write, the feeder reads.
class CDspSnapshot {
public:
    explicit CDspSnapshot(const CMicFirmware::Settings& dsp) : m_dsp(dsp) {}
    void Set(const CMicFirmware::Settings& dsp);
    // The settings and a counter that grows with every Set.
    CMicFirmware::Settings Get(uint64_t& generation) const;

private:
    mutable std::mutex m_mutex;
    CMicFirmware::Settings m_dsp;
    uint64_t m_generation = 0;
};

class CMicAudioSource {
public:
    static constexpr uint32_t kRate = 48000;
    static constexpr uint32_t kBlockFrames = kRate / 100; // 10 ms

    CMicAudioSource(std::shared_ptr<kmAudioEnumerator> enumerator, const kmSimMicIdentity& mic,
                    std::string devicePath, std::string folder, const CSignalGenerator::Setting& signal,
                    std::shared_ptr<CDspSnapshot> dsp);
    ~CMicAudioSource(); // Stop()
    CMicAudioSource(const CMicAudioSource&) = delete;
    CMicAudioSource& operator=(const CMicAudioSource&) = delete;

    // Makes the pipe, loads the source and starts the feeder; false with a message.
    bool Start(std::string& error);
    // Stops the feeder, unloads the source and removes the pipe.
    void Stop();

    const std::string& SourceName() const { return m_sourceName; }
    const std::string& PipePath() const { return m_pipePath; }

    // "kmmicsim_" and the serial with every character outside [A-Za-z0-9_.-] as '_'.
    static std::string SourceNameOf(const std::string& serial);
    // The port number N of a device path ".../9-N"; 0 when there is none.
    static unsigned PortOf(const std::string& devicePath);

private:
    void Feed();

    std::shared_ptr<kmAudioEnumerator> m_enumerator;
    kmSimMicIdentity m_mic;
    std::string m_devicePath;
    std::string m_sourceName;
    std::string m_pipePath;
    CSignalGenerator::Setting m_signal;
    std::shared_ptr<CDspSnapshot> m_dsp;

    uint32_t m_module = 0;
    bool m_loaded = false;
    int m_fd = -1;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stop = false;
    std::thread m_feeder;
};
