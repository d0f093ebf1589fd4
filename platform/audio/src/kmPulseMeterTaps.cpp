/*
 * Lets sound that this process already handles stand in for a source's own peak streams. An entry
 * per source name holds the meters open there and a count of the streams feeding it, and lasts
 * while it has either. Only the count's steps from 0 to 1 and back to 0 switch the meters, through
 * SetTapped. In between, Feed reduces a buffer to one mono peak and pushes it to the source's
 * meters. The meter pointers are not owned, so a meter must be removed before it is destroyed.
 */
#include "kmPulseMeterTaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kmPulsePeakMeter.h"

namespace {

// One sample of the format as a value from -1 to 1.
template <typename T> float Sample(const uint8_t* p, float scale) {
    T v;
    // Copied bytewise because a sample in a byte buffer need not be aligned for T.
    std::memcpy(&v, p, sizeof v);
    return static_cast<float>(v) / scale;
}

float ReadSample(const uint8_t* p, pa_sample_format_t format) {
    switch (format) {
    case PA_SAMPLE_FLOAT32LE:
        return Sample<float>(p, 1.0f);
    case PA_SAMPLE_S16LE:
        return Sample<int16_t>(p, 32768.0f);
    case PA_SAMPLE_S32LE:
        return Sample<int32_t>(p, 2147483648.0f);
    case PA_SAMPLE_S24_32LE:
        return Sample<int32_t>(p, 8388608.0f * 256.0f); // the top 24 bits of 32
    case PA_SAMPLE_S24LE: {
        // The three bytes go into bits 8 to 31, so the sample's sign bit becomes the word's; the
        // shift back then extends it. Bytes 00 00 80 give -8388608, which is -1.0.
        const int32_t v =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                 static_cast<uint32_t>(p[2]) << 24) >>
            8;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        return 0.0f;
    }
}

} // namespace

void kmPulseMeterTaps::AddMeter(const std::string& source, kmPulsePeakMeter* meter) {
    Source& s = m_sources[source];
    s.meters.push_back(meter);
    // AddTap signals only the first tap, so a meter that joins later is switched here.
    if (s.taps > 0)
        meter->SetTapped(true);
}

void kmPulseMeterTaps::RemoveMeter(const std::string& source, kmPulsePeakMeter* meter) {
    auto it = m_sources.find(source);
    if (it == m_sources.end())
        return;
    auto& meters = it->second.meters;
    meters.erase(std::remove(meters.begin(), meters.end(), meter), meters.end());
    // While taps remain the entry must stay, or their count would be lost.
    if (meters.empty() && it->second.taps == 0)
        m_sources.erase(it);
}

void kmPulseMeterTaps::AddTap(const std::string& source) {
    Source& s = m_sources[source];
    if (s.taps++ == 0) {
        for (kmPulsePeakMeter* meter : s.meters)
            meter->SetTapped(true);
    }
}

void kmPulseMeterTaps::RemoveTap(const std::string& source) {
    auto it = m_sources.find(source);
    // A RemoveTap without a matching AddTap is ignored, so the count cannot go negative.
    if (it == m_sources.end() || it->second.taps == 0)
        return;
    if (--it->second.taps == 0) {
        for (kmPulsePeakMeter* meter : it->second.meters)
            meter->SetTapped(false);
        if (it->second.meters.empty())
            m_sources.erase(it);
    }
}

bool kmPulseMeterTaps::HasMeters(const std::string& source) const {
    auto it = m_sources.find(source);
    return it != m_sources.end() && !it->second.meters.empty();
}

void kmPulseMeterTaps::Feed(const std::string& source, const uint8_t* data, size_t frames,
                            const pa_sample_spec& sampleSpec) {
    auto it = m_sources.find(source);
    if (it == m_sources.end() || it->second.meters.empty() || frames == 0)
        return;
    // A hole still pushes its frames with peak 0, so metering periods go on completing during
    // silence.
    const float peak = data != nullptr ? PeakOf(data, frames, sampleSpec) : 0.0f;
    for (kmPulsePeakMeter* meter : it->second.meters)
        meter->PushTapped(peak, frames, sampleSpec.rate);
}

bool kmPulseMeterTaps::CanRead(const pa_sample_spec& sampleSpec) {
    switch (sampleSpec.format) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24LE:
        return sampleSpec.channels > 0;
    default:
        return false;
    }
}

float kmPulseMeterTaps::PeakOf(const uint8_t* data, size_t frames, const pa_sample_spec& sampleSpec) {
    // Also keeps a channel count of 0 away from the division below.
    if (!CanRead(sampleSpec))
        return 0.0f;
    const size_t sampleBytes = pa_sample_size(&sampleSpec);
    const unsigned channels = sampleSpec.channels;
    float loudest = 0.0f;
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (unsigned c = 0; c < channels; ++c)
            sum += ReadSample(data + (f * channels + c) * sampleBytes, sampleSpec.format);
        // Channels are averaged before the absolute value is taken: 0.8 and 0.4 give 0.6, while
        // 0.5 and -0.5 cancel to 0.
        loudest = std::max(loudest, std::fabs(sum / static_cast<float>(channels)));
    }
    // Float samples may exceed full scale.
    return std::min(loudest, 1.0f);
}
