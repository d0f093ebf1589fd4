// The audio side of one plugged simulated microphone: a source on the sound
// server that behaves like a sound card's, and a feeder thread that plays the
// microphone's signal into it.
//
// The source: a null sink "kmmicsim_<serial>.feed" as the feed and a remap
// source of its monitor named "kmmicsim_<serial>" (characters other than
// letters, digits, '_', '-' and '.' become '_'), float, 48000 Hz, mono, with
// the properties
//   device.description  "Microphone (PRODUCT)"
//   device.bus          usb
//   device.vendor.id    10c4, device.product.id eab0
//   device.serial       the serial
//   sysfs.path          <device path>/9-N:1.0/sound/cardN
// so that the container id of its sysfs.path is the one of the HID side.
//
// The feeder plays into the feed with an ordinary playback stream of the audio
// layer, a block of 10 ms whenever the stream has room for one: the server
// paces it, as a sound card's clock paces a microphone, so no backlog builds up
// and no hole opens when the feeder is late. Each block is shaped by the DSP
// settings the CDspSnapshot holds at that moment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kmMicSimCore/CMicFirmware.h"
#include "kmMicSimCore/CSignalGenerator.h"
#include "kmMicSimCore/kmSimMicIdentity.h"
#include "kmPlatform/kmAudioTypes.h"

class kmAudioEnumerator;
class kmAudioClient;
class kmAudioRenderClient;
class kmAudioEvent;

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
                    std::string devicePath, const CSignalGenerator::Setting& signal,
                    std::shared_ptr<CDspSnapshot> dsp);
    ~CMicAudioSource(); // Stop()
    CMicAudioSource(const CMicAudioSource&) = delete;
    CMicAudioSource& operator=(const CMicAudioSource&) = delete;

    // Loads the feed and the source, opens the playback stream into the feed
    // and starts the feeder; false with a message.
    bool Start(std::string& error);
    // Stops the feeder, closes its stream and unloads the source and the feed.
    void Stop();

    const std::string& SourceName() const { return m_sourceName; }

    // "kmmicsim_" and the serial with every character outside [A-Za-z0-9_.-] as '_'.
    static std::string SourceNameOf(const std::string& serial);
    // The port number N of a device path ".../9-N"; 0 when there is none.
    static unsigned PortOf(const std::string& devicePath);

private:
    void Feed();
    // Opens and starts the playback stream into the feed once the server shows the feed.
    HRESULT OpenFeed();

    std::shared_ptr<kmAudioEnumerator> m_enumerator;
    kmSimMicIdentity m_mic;
    std::string m_devicePath;
    std::string m_sourceName;
    CSignalGenerator::Setting m_signal;
    std::shared_ptr<CDspSnapshot> m_dsp;

    uint32_t m_feedModule = 0, m_module = 0;
    bool m_loaded = false;
    std::shared_ptr<kmAudioClient> m_client;
    std::shared_ptr<kmAudioRenderClient> m_render;
    std::shared_ptr<kmAudioEvent> m_event;
    uint32_t m_bufferFrames = 0;
    std::mutex m_stopMutex;
    bool m_stop = false;
    std::thread m_feeder;
};
