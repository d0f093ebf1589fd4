/*
 * Turns a short text such as "tone:440:-20" into a Setting, and a Setting into blocks of float
 * samples at a chosen rate. Parse checks syntax and ranges and loads wave files; the constructor
 * derives the amplitude, resamples a wave and builds one child generator for each part of a mix.
 * Generate then fills blocks from the stored phase and sample count, so consecutive calls continue
 * the signal without a jump at the block border.
 */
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
constexpr double kSweepScale = 0.25;               // the harmonic sum stays below 1.86
constexpr double kTalkOn = 2.0, kTalkPeriod = 3.0; // seconds sounding, seconds per phrase
constexpr double kTalkRamp = 0.01;                 // fade in and out of a phrase, seconds
constexpr double kMaxClipDb = 40.0;
// Prefixes that may follow a '+' in a mix; a signal missing here would be swallowed by the part
// before it. "talk" has no colon because it also stands alone.
constexpr std::string_view kNames[] = {"tone:", "noise:", "sweep", "wave:", "clip:", "dc:", "talk", "mix:"};

// Takes the whole text or nothing: "12x" fails because end stops at the x, and "inf" and "nan",
// which from_chars accepts, fail the isfinite test.
bool ParseNumber(std::string_view text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

} // namespace

bool CSignalGenerator::StartsWithName(std::string_view text) {
    for (std::string_view name : kNames)
        if (text.starts_with(name))
            return true;
    return false;
}

std::optional<CSignalGenerator::Setting> CSignalGenerator::Parse(std::string_view text, std::string& error) {
    Setting setting;
    // The untouched Setting is returned, so its defaults have to describe the sweep.
    if (text == "sweep")
        return setting;
    if (text.starts_with("mix:")) {
        std::string_view rest = text.substr(4);
        while (!rest.empty()) {
            // The part ends at the first '+' that another part's name follows.
            size_t end = rest.find('+');
            // In "mix:sweep+wave:a+b.wav" the first '+' is followed by "wave:" and splits; the
            // second is followed by "b.wav", which is no known name, and stays in the file name.
            while (end != std::string_view::npos && !StartsWithName(rest.substr(end + 1)))
                end = rest.find('+', end + 1);
            const std::string_view part = rest.substr(0, end);
            // Refusing this keeps the recursion into Parse one level deep.
            if (part.starts_with("mix:")) {
                error = "signal \"" + std::string(text) + "\": a mix cannot hold a mix";
                return std::nullopt;
            }
            auto parsed = Parse(part, error);
            if (!parsed) {
                error = "in the mix: " + error;
                return std::nullopt;
            }
            setting.parts.push_back(std::move(*parsed));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        if (setting.parts.size() < 2) {
            error = "signal \"" + std::string(text) + "\": a mix is mix:A+B+... of two or more signals";
            return std::nullopt;
        }
        setting.kind = Kind::Mix;
        return setting;
    }
    if (text.starts_with("wave:")) {
        auto clip = kmReadWaveFile(std::string(text.substr(5)), error);
        if (!clip) {
            error = "signal wave: " + error;
            return std::nullopt;
        }
        setting.kind = Kind::Wave;
        // Shared and const, so copies of the Setting refer to one set of samples.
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
    if (text.starts_with("clip:")) {
        const std::string_view rest = text.substr(5);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos || !ParseNumber(rest.substr(0, colon), setting.frequency) ||
            !ParseNumber(rest.substr(colon + 1), setting.dbfs) || setting.frequency <= 0.0 ||
            setting.frequency >= 24000.0 || setting.dbfs <= 0.0 || setting.dbfs > kMaxClipDb) {
            error = "signal " + quoted + ": a clipping tone is clip:HZ:DB, 0 < HZ < 24000, 0 < DB <= 40";
            return std::nullopt;
        }
        setting.kind = Kind::Clip;
        return setting;
    }
    if (text.starts_with("dc:")) {
        if (!ParseNumber(text.substr(3), setting.value) || std::fabs(setting.value) > 1.0) {
            error = "signal " + quoted + ": a DC offset is dc:VALUE with VALUE from -1 to 1";
            return std::nullopt;
        }
        setting.kind = Kind::Dc;
        return setting;
    }
    if (text == "talk" || text.starts_with("talk:")) {
        // Plain "talk" keeps the default level; "talk:" with nothing after the colon fails in
        // ParseNumber.
        if (text.size() > 4 &&
            (!ParseNumber(text.substr(5), setting.dbfs) || setting.dbfs > kMaxClipDb / 2)) {
            error = "signal " + quoted + ": talk is talk or talk:DB with DB at most 20 (cut at full scale)";
            return std::nullopt;
        }
        setting.kind = Kind::Talk;
        return setting;
    }
    error = "unknown signal " + quoted +
            " (tone:HZ:DBFS, noise:DBFS, sweep, talk[:DBFS], wave:FILE, clip:HZ:DB, dc:VALUE or mix:A+B+...)";
    return std::nullopt;
}

CSignalGenerator::CSignalGenerator(const Setting& setting, uint32_t rate) : m_setting(setting), m_rate(rate) {
    // Decibels to a linear factor: -20 gives 0.1, 0 gives 1, and a clip of 20 gives 10.
    const double peak = std::pow(10.0, setting.dbfs / 20.0);
    // A sine of peak p has an RMS of p / sqrt(2). Scaling unit-variance noise by that matches the
    // RMS of a tone at the same level, about 0.0707 for -20.
    m_amplitude = setting.kind == Kind::Noise ? peak / std::numbers::sqrt2 : peak;
    if (setting.kind == Kind::Wave && setting.wave)
        m_wave = kmResampleMono(setting.wave->samples, setting.wave->rate, rate);
    for (const Setting& part : setting.parts)
        m_parts.push_back(std::make_unique<CSignalGenerator>(part, rate));
}

// The voice-like sweep at time t; advances the phase by one sample.
double CSignalGenerator::Sweep(double t) {
    // Triangle glide of the fundamental between kSweepLow and kSweepHigh.
    const double position = std::fmod(t / kSweepPeriod, 1.0);
    // The glide takes 2 s: t = 0.5 gives 200 Hz, t = 1 the top of 300 Hz, and t = 1.5 is back at
    // 200 Hz.
    const double glide = position < 0.5 ? 2.0 * position : 2.0 - 2.0 * position;
    const double fundamental = kSweepLow + (kSweepHigh - kSweepLow) * glide;
    double sum = 0.0;
    for (int k = 1; k <= kSweepHarmonics; ++k)
        sum += std::sin(k * m_phase) / k;
    // Swings between 0.1 and 1 three times a second, so the sound never drops out fully.
    const double envelope = 0.55 + 0.45 * std::sin(kTwoPi * kSyllableRate * t);
    // The phase is summed step by step because the fundamental moves. Wrapping it at a full turn
    // leaves the harmonics intact, since k is whole.
    m_phase = std::fmod(m_phase + kTwoPi * fundamental / m_rate, kTwoPi);
    return kSweepScale * envelope * sum;
}

void CSignalGenerator::Generate(std::span<float> out) {
    const double rate = m_rate;
    if (m_setting.kind == Kind::Mix) {
        std::fill(out.begin(), out.end(), 0.0f);
        m_partBlock.resize(out.size());
        for (auto& part : m_parts) {
            // Each part advances its own phase and sample count, so the parts do not disturb each
            // other.
            part->Generate(m_partBlock);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] += m_partBlock[i];
        }
        // Clamped once, after the last part, so that parts may cancel first: 0.8 + 0.7 - 0.6 gives
        // 0.9, where clamping after each part would give 0.4.
        for (float& sample : out)
            sample = std::clamp(sample, -1.0f, 1.0f);
        m_sample += out.size();
        return;
    }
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
        case Kind::Sweep:
            v = Sweep(static_cast<double>(m_sample) / rate);
            break;
        case Kind::Talk: {
            const double t = static_cast<double>(m_sample) / rate;
            const double inPhrase = std::fmod(t, kTalkPeriod);
            // Rises over the first 10 ms and falls over the last 10 ms of the 2 s sounding: 0.5 at
            // 0.005 s and at 1.995 s, 1 between the ramps. In the pause the minimum is negative
            // and clamps to 0.
            const double gate = std::clamp(std::min(inPhrase, kTalkOn - inPhrase) / kTalkRamp, 0.0, 1.0);
            // Sweep gets the time within the phrase, so each phrase starts its glide at 100 Hz
            // again. It is not called while the gate is 0, which holds the phase through the
            // pause.
            v = gate > 0.0 ? std::clamp(m_amplitude * gate * Sweep(inPhrase), -1.0, 1.0) : 0.0;
            break;
        }
        case Kind::Wave:
            // The clip repeats from its start when it runs out; an empty one gives silence.
            v = m_wave.empty() ? 0.0 : m_wave[m_sample % m_wave.size()];
            break;
        case Kind::Clip:
            // The amplitude is above 1 here, so the clamp flattens the peaks: at 20 dB the sine is
            // 10 high and is cut wherever it passes 1.
            v = std::clamp(m_amplitude * std::sin(m_phase), -1.0, 1.0);
            m_phase = std::fmod(m_phase + kTwoPi * m_setting.frequency / rate, kTwoPi);
            break;
        case Kind::Dc:
            v = m_setting.value;
            break;
        // Mixes have returned before the loop.
        case Kind::Mix:
            break;
        }
        sample = static_cast<float>(v);
        ++m_sample;
    }
}
