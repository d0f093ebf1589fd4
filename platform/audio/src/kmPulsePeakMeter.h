// An endpoint's peak meter: a small record stream with the server's peak
// detection on the source, or on the sink's monitor. The server sends one
// value per metering period (1 / meterRate s): the largest absolute sample of
// that period; the loop thread keeps the newest, the reader never waits.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kmPlatform/kmAudioPeakMeter.h"

class kmPulseContext;

class kmPulsePeakMeter : public kmAudioPeakMeter {
public:
    explicit kmPulsePeakMeter(std::shared_ptr<kmPulseContext> context);
    ~kmPulsePeakMeter() override;

    // Opens the meter stream on a source by name.
    HRESULT Open(const std::string& sourceName);
    HRESULT GetPeakValue(float& peak) override;

private:
    static void OnState(pa_stream* s, void* userdata);
    static void OnRead(pa_stream* s, size_t bytes, void* userdata);

    const std::shared_ptr<kmPulseContext> m_context;
    pa_stream* m_stream = nullptr; // loop lock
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
