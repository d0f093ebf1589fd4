#include "kmMicSimCore/CSignalGenerator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "kmMicSimCore/kmResampleMono.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kSweepHarmonics = 40;
constexpr double kSweepLow = 100.0, kSweepHigh = 300.0, kSweepPeriod = 2.0, kSyllableRate = 3.0;
constexpr double kSweepScale = 0.25; // the harmonic sum stays below 1.86

bool ParseNumber(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

} // namespace

std::optional<CSignalGenerator::Setting> CSignalGenerator::Parse(std::string_view text, std::string& error) {
    Setting setting;
    if (text == "sweep")
        return setting;
    if (text.starts_with("wave:")) {
        auto clip = kmReadWaveFile(std::string(text.substr(5)), error);
        if (!clip) {
            error = "signal wave: " + error;
            return std::nullopt;
        }
        setting.kind = Kind::Wave;
        setting.wave = std::make_shared<const kmWaveClip>(std::move(*clip));
        return setting;
    }
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (text.starts_with("tone:")) {
        const std::string_view rest = text.substr(5);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos || !ParseNumber(rest.substr(0, colon), setting.frequency) ||
            !ParseNumber(rest.substr(colon + 1), setting.dbfs)) {
            error = "signal " + quoted + ": a tone is tone:HZ:DBFS";
            return std::nullopt;
        }
        if (setting.frequency <= 0.0 || setting.frequency >= 24000.0 || setting.dbfs > 0.0) {
            error = "signal " + quoted + ": HZ must lie between 0 and 24000, DBFS at most 0";
            return std::nullopt;
        }
        setting.kind = Kind::Tone;
        return setting;
    }
    if (text.starts_with("noise:")) {
        if (!ParseNumber(text.substr(6), setting.dbfs) || setting.dbfs > 0.0) {
            error = "signal " + quoted + ": noise is noise:DBFS with DBFS at most 0";
            return std::nullopt;
        }
        setting.kind = Kind::Noise;
        return setting;
    }
    error = "unknown signal " + quoted + " (tone:HZ:DBFS, noise:DBFS, sweep or wave:FILE)";
    return std::nullopt;
}

CSignalGenerator::CSignalGenerator(const Setting& setting, uint32_t rate) : m_setting(setting), m_rate(rate) {
    const double peak = std::pow(10.0, setting.dbfs / 20.0);
    m_amplitude = setting.kind == Kind::Noise ? peak / std::numbers::sqrt2 : peak;
    if (setting.kind == Kind::Wave && setting.wave)
        m_wave = kmResampleMono(setting.wave->samples, setting.wave->rate, rate);
}

void CSignalGenerator::Generate(std::span<float> out) {
    const double rate = m_rate;
    for (float& sample : out) {
        double v = 0.0;
        switch (m_setting.kind) {
        case Kind::Tone:
            v = m_amplitude * std::sin(m_phase);
            m_phase = std::fmod(m_phase + kTwoPi * m_setting.frequency / rate, kTwoPi);
            break;
        case Kind::Noise:
            v = std::clamp(m_amplitude * m_normal(m_random), -1.0, 1.0);
            break;
        case Kind::Sweep: {
            const double t = static_cast<double>(m_sample) / rate;
            // Triangle glide of the fundamental between kSweepLow and kSweepHigh.
            const double position = std::fmod(t / kSweepPeriod, 1.0);
            const double glide = position < 0.5 ? 2.0 * position : 2.0 - 2.0 * position;
            const double fundamental = kSweepLow + (kSweepHigh - kSweepLow) * glide;
            double sum = 0.0;
            for (int k = 1; k <= kSweepHarmonics; ++k)
                sum += std::sin(k * m_phase) / k;
            const double envelope = 0.55 + 0.45 * std::sin(kTwoPi * kSyllableRate * t);
            v = kSweepScale * envelope * sum;
            m_phase = std::fmod(m_phase + kTwoPi * fundamental / rate, kTwoPi);
            break;
        }
        case Kind::Wave:
            v = m_wave.empty() ? 0.0 : m_wave[m_sample % m_wave.size()];
            break;
        }
        sample = static_cast<float>(v);
        ++m_sample;
    }
}
