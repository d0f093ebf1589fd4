// An endpoint's peak meter: a small record stream with the server's peak
// detection on the source, or on the sink's monitor. The server sends one
// value per metering period (1 / meterRate s): the largest absolute sample of
// that period; the loop thread keeps the newest, the reader never waits.
// While a capture stream of this process runs on the same source, the meter's
// stream is corked and that stream's sound gives the values (kmPulseMeterTaps).
// The meter's stream has a server connection of its own (kmPulseStreamConnection).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPulseStreamConnection.h"

class kmPulseContext;

class kmPulsePeakMeter : public kmAudioPeakMeter {
public:
    explicit kmPulsePeakMeter(std::shared_ptr<kmPulseContext> context);
    ~kmPulsePeakMeter() override;

    // Opens the meter stream on a source by name.
    HRESULT Open(const std::string& sourceName);
    HRESULT GetPeakValue(float& peak) override;

    // Loop lock held (kmPulseMeterTaps): a capture stream of ours runs on the
    // source (the meter's own stream corked) or no longer does (running again) ...
    void SetTapped(bool tapped);
    // ... and the loudest value of `frames` frames that stream captured.
    void PushTapped(float peak, size_t frames, uint32_t rate);

private:
    static void OnState(pa_stream* s, void* userdata);
    static void OnRead(pa_stream* s, size_t bytes, void* userdata);

    const std::shared_ptr<kmPulseContext> m_context;
    std::unique_ptr<kmPulseStreamConnection> m_connection; // loop lock: the stream's own
    pa_stream* m_stream = nullptr;                         // loop lock
    std::string m_source;                                  // set by Open, then constant
    bool m_registered = false;                             // loop lock: known to the context's taps
    // Loop lock: the loudest tapped value of the current metering period so far.
    size_t m_tapFrames = 0;
    float m_tapPeak = 0.0f;
    std::atomic<float> m_peak{0.0f};
    std::atomic<int64_t> m_lastNs{0}; // steady clock of the newest value
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_settled{false}; // the stream left its creating state
    int64_t m_staleNs = 0;
    // The server detects peaks at this rate; a reading is the loudest of the
    // newest period's values. A server that delivers the values in bunches of a
    // minimum count (PipeWire's pulse server) then delivers them more often.
    static constexpr int kDetectRate = 250;
    size_t m_perPeriod = 1; // detected values per metering period
};
