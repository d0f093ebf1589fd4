// The simulated microphones' signal and DSP math, without a sound server:
// signal levels, the volume scale, mute, and the filters at their labelled
// frequencies against the response of a 4th-order Butterworth filter.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kmMicSimCore/CDspShaper.h"
#include "kmMicSimCore/CSignalGenerator.h"
#include "kmTestKit/kmTestSignal.h"

namespace {

constexpr uint32_t kRate = 48000;

std::vector<float> Generate(const std::string& text, size_t frames) {
    std::string error;
    const auto setting = CSignalGenerator::Parse(text, error);
    EXPECT_TRUE(setting) << error;
    CSignalGenerator generator(setting.value_or(CSignalGenerator::Setting{}), kRate);
    std::vector<float> samples(frames);
    // In blocks of 10 ms, as the feeder asks for them.
    for (size_t at = 0; at < frames; at += 480)
        generator.Generate(std::span<float>(samples).subspan(at, std::min<size_t>(480, frames - at)));
    return samples;
}

double Rms(const std::vector<float>& s, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from));
}

// Level in dB relative to a full-scale sine (RMS 1/sqrt 2).
double SineDb(double rms) {
    return 20.0 * std::log10(rms * std::numbers::sqrt2);
}

double CrossingFrequency(const std::vector<float>& s) {
    return kmtest::ToneFrequency(s, kRate);
}

CMicFirmware::Settings Dsp(uint8_t volume, uint8_t lpf = 0, uint8_t hpf1 = 0, uint8_t hpf2 = 0) {
    CMicFirmware::Settings dsp = CMicFirmware::FactoryDefaults();
    dsp[kmMic::DspVolume] = volume;
    dsp[kmMic::LPF] = lpf;
    dsp[kmMic::HPF_1] = hpf1;
    dsp[kmMic::HPF_2] = hpf2;
    return dsp;
}

// Level change in dB of a sine of `hz` through the shaper, measured after it settled.
double ShapedDb(const CMicFirmware::Settings& dsp, double hz, double inputDbfs = -20.0) {
    const double amplitude = std::pow(10.0, inputDbfs / 20.0);
    std::vector<float> s(kRate * 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / kRate));
    CDspShaper shaper(kRate);
    shaper.SetSettings(dsp);
    for (size_t at = 0; at < s.size(); at += 480)
        shaper.Process(std::span<float>(s).subspan(at, 480));
    return SineDb(Rms(s, kRate)) - inputDbfs;
}

// The magnitude of a 4th-order Butterworth filter made by the bilinear
// transform with its corner prewarped, in dB.
double ButterworthDb(double corner, double hz, bool highPass) {
    const double ratio =
        std::tan(std::numbers::pi * hz / kRate) / std::tan(std::numbers::pi * corner / kRate);
    const double r = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10(1.0 + std::pow(r, 8));
}

TEST(SignalGenerator, ParsesTheSignalsAndRejectsMalformedOnes) {
    struct Case {
        const char* text;
        bool ok;
        CSignalGenerator::Kind kind;
        double frequency, dbfs;
    };
    using K = CSignalGenerator::Kind;
    const Case cases[] = {
        {"sweep", true, K::Sweep, 0, 0},           {"tone:1000:-20", true, K::Tone, 1000, -20},
        {"tone:440.5:0", true, K::Tone, 440.5, 0}, {"noise:-30", true, K::Noise, 0, -30},
        {"tone:1000", false, K::Tone, 0, 0},       {"tone:0:-20", false, K::Tone, 0, 0},
        {"tone:24000:-1", false, K::Tone, 0, 0},   {"tone:1000:3", false, K::Tone, 0, 0},
        {"tone:abc:-2", false, K::Tone, 0, 0},     {"tone:1000:-20x", false, K::Tone, 0, 0},
        {"noise:", false, K::Noise, 0, 0},         {"noise:1", false, K::Noise, 0, 0},
        {"beep", false, K::Sweep, 0, 0},           {"", false, K::Sweep, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto setting = CSignalGenerator::Parse(c.text, error);
        ASSERT_EQ(setting.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(setting->kind, c.kind) << c.text;
        EXPECT_DOUBLE_EQ(setting->frequency, c.frequency) << c.text;
        EXPECT_DOUBLE_EQ(setting->dbfs, c.dbfs) << c.text;
    }
}

TEST(SignalGenerator, ToneHasItsFrequencyAndLevel) {
    struct Case {
        const char* text;
        double hz, dbfs;
    };
    for (const Case& c :
         {Case{"tone:1000:-20", 1000, -20}, Case{"tone:5000:-6", 5000, -6}, Case{"tone:97.5:0", 97.5, 0}}) {
        const auto s = Generate(c.text, kRate);
        float peak = 0.0f;
        for (float v : s)
            peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(20.0 * std::log10(peak), c.dbfs, 0.05) << c.text;
        EXPECT_NEAR(SineDb(Rms(s, 0)), c.dbfs, 0.05) << c.text;
        EXPECT_NEAR(CrossingFrequency(s), c.hz, c.hz * 0.002) << c.text;
    }
}

TEST(SignalGenerator, NoiseHasTheRmsOfASineOfItsLevel) {
    for (double dbfs : {-10.0, -30.0}) {
        const auto s = Generate("noise:" + std::to_string(dbfs), kRate);
        EXPECT_NEAR(SineDb(Rms(s, 0)), dbfs, 0.2) << dbfs;
    }
}

TEST(SignalGenerator, SweepStaysInRangeAndNeverFallsSilent) {
    const auto s = Generate("sweep", kRate * 2);
    for (size_t at = 0; at + 4800 <= s.size(); at += 4800) {
        const std::vector<float> window(s.begin() + long(at), s.begin() + long(at + 4800));
        EXPECT_GT(Rms(window, 0), 0.01) << "window at " << at;
    }
    for (float v : s)
        ASSERT_LT(std::fabs(v), 0.5f);
}

TEST(DspShaper, VolumeFollowsScaleAAndFourMutes) {
    struct Case {
        uint8_t volume;
        double db;
    };
    for (const Case& c : {Case{145, 0.0}, Case{161, 6.0}, Case{129, -6.0}, Case{241, 36.0}, Case{5, -52.5}}) {
        EXPECT_NEAR(ShapedDb(Dsp(c.volume), 1000.0, -40.0), c.db, 0.05) << int(c.volume);
    }
    std::vector<float> s = Generate("noise:-3", 4800);
    CDspShaper shaper(kRate);
    shaper.SetSettings(Dsp(4));
    shaper.Process(s);
    for (float v : s)
        ASSERT_EQ(v, 0.0f);
}

TEST(DspShaper, LoudSignalsClipAtFullScale) {
    std::vector<float> s = Generate("tone:1000:-6", 4800);
    CDspShaper shaper(kRate);
    shaper.SetSettings(Dsp(241)); // +36 dB
    shaper.Process(s);
    float peak = 0.0f;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(peak, 1.0f);
}

TEST(DspShaper, FiltersActAtTheirLabelledFrequencies) {
    struct Case {
        uint8_t lpf, hpf1, hpf2;
        double hz;
        double corner; // 0: no filter
        bool highPass;
        double tolerance;
    };
    const Case cases[] = {
        {10, 0, 0, 5000, 2500, false, 0.3},   // LPF 2500 Hz: about -25 dB an octave above
        {10, 0, 0, 500, 2500, false, 0.05},   // ... and passes 500 Hz
        {1, 0, 0, 7000, 7000, false, 0.1},    // LPF 7000 Hz at its corner: -3 dB
        {6, 0, 0, 4500, 4500, false, 0.1},    // LPF 4500 Hz
        {0, 3, 0, 118.11, 118.11, true, 0.1}, // HPF_1 118,11 Hz
        {0, 4, 0, 100, 236.8, true, 0.3},     // HPF_1 236,8 Hz below its corner
        {0, 1, 0, 1000, 3.7, true, 0.05},     // HPF_1 3,7 Hz passes speech
        {0, 0, 1, 50, 50, true, 0.1},         // HPF_2 50 Hz
        {0, 0, 10, 250, 500, true, 0.3},      // HPF_2 500 Hz an octave below
        {0, 0, 10, 2000, 500, true, 0.05},    // ... and passes 2 kHz
        {0, 0, 0, 5000, 0, false, 0.05},      // all off
    };
    for (const Case& c : cases) {
        const double expected = c.corner > 0 ? ButterworthDb(c.corner, c.hz, c.highPass) : 0.0;
        EXPECT_NEAR(ShapedDb(Dsp(145, c.lpf, c.hpf1, c.hpf2), c.hz), expected, c.tolerance)
            << "LPF " << int(c.lpf) << " HPF_1 " << int(c.hpf1) << " HPF_2 " << int(c.hpf2) << " at " << c.hz
            << " Hz";
    }
    // The LPF 2500 Hz case in plain numbers: 5 kHz is about 25 dB down.
    EXPECT_NEAR(ButterworthDb(2500, 5000, false), -25.0, 0.5);
}

TEST(DspShaper, FiltersAndVolumeAdd) {
    const double expected = ButterworthDb(3000, 4000, false) + ButterworthDb(200, 4000, true) - 12.0;
    EXPECT_NEAR(ShapedDb(Dsp(145 - 32, 9, 0, 4), 4000), expected, 0.1);
}

} // namespace
