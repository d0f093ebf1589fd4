// WAV files as a simulated microphone's signal: every sample format read as
// mono floats, malformed files refused, and the file played at the source's
// rate in a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "SimTestSupport.h"
#include "kmMicSimCore/CSignalGenerator.h"
#include "kmMicSimCore/kmWaveFile.h"
#include "kmTestKit/kmTestSignal.h"
#include "kmTestWave.h"

namespace {

using simtest::WaveBytes;
using simtest::WaveLayout;
using Bytes = std::vector<uint8_t>;

TEST(WaveFile, ReadsEverySampleFormatAsMonoFloats) {
    // `claimed` is the length written into the data chunk's header, with -1 for the true one. It
    // is 64 bits wide so that 0xFFFFFFFF remains distinct from -1.
    struct Case {
        const char* name;
        WaveLayout layout;
        Bytes data;
        int64_t claimed;
        std::vector<float> expected;
    };
    // Samples are little-endian and scaled by their format's full scale: 00 40 is 0x4000, and
    // 16384 / 32768 = 0.5. 8-bit samples are centred on 128, so 0xC0 gives (192 - 128) / 128 =
    // 0.5. The first stereo frame averages 0.5 and 0 to 0.25. In the last case 7 bytes hold one
    // whole 4-byte frame, and the 3 bytes left over are dropped.
    const Case cases[] = {
        {"16-bit mono", {1, 1, 1, 22050, 16}, {0x00, 0x40, 0x00, 0xC0}, -1, {0.5f, -0.5f}},
        {"16-bit stereo averaged",
         {1, 1, 2, 44100, 16},
         {0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x40},
         -1,
         {0.25f, 0.5f}},
        {"8-bit unsigned", {1, 1, 1, 8000, 8}, {0xC0, 0x40, 0x80}, -1, {0.5f, -0.5f, 0.0f}},
        {"24-bit", {1, 1, 1, 48000, 24}, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, -1, {0.5f, -0.5f}},
        {"32-bit integer", {1, 1, 1, 48000, 32}, {0x00, 0x00, 0x00, 0x40}, -1, {0.5f}},
        {"32-bit float", {3, 3, 1, 48000, 32}, {0x00, 0x00, 0x80, 0x3E}, -1, {0.25f}},
        {"float past full scale is clipped", {3, 3, 1, 48000, 32}, {0x00, 0x00, 0x00, 0x40}, -1, {1.0f}},
        {"extensible PCM", {0xFFFE, 1, 1, 16000, 16}, {0x00, 0x20}, -1, {0.25f}},
        {"extensible float", {0xFFFE, 3, 1, 16000, 32}, {0x00, 0x00, 0x00, 0xBF}, -1, {-0.5f}},
        // a file written to a pipe: the data chunk's length is unknown, the file ends mid-frame
        {"length past the end",
         {1, 1, 2, 22050, 16},
         {0x00, 0x40, 0x00, 0x40, 0x00, 0x20, 0x00},
         0xFFFFFFFF,
         {0.5f}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto clip = kmParseWave(WaveBytes(c.layout, c.data, c.claimed), error);
        ASSERT_TRUE(clip) << c.name << ": " << error;
        // The clip keeps the file's own rate; conversion to the source's rate is left to the
        // generator.
        EXPECT_EQ(clip->rate, c.layout.rate) << c.name;
        // Must stop the test on a mismatch, as the loop below indexes both vectors by the expected
        // size.
        ASSERT_EQ(clip->samples.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(clip->samples[i], c.expected[i], 1e-6) << c.name << " sample " << i;
    }
}

TEST(WaveFile, RefusesWhatItCannotRead) {
    // Four zero bytes: two samples in 16-bit mono.
    const Bytes two{0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    Bytes noData = WaveBytes({}, two);
    noData.resize(noData.size() - 12); // cut in the data chunk's header
    Bytes shortFmt = WaveBytes({}, two);
    // Offset 16 is the low byte of the fmt chunk's size, after the 12 bytes of the RIFF header and
    // the 4 of the chunk's name. A plain PCM fmt chunk has 16 bytes, so 12 is too few.
    shortFmt[16] = 12; // the fmt chunk claims 12 bytes
    Bytes dataFirst{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
    // Each case is meant to fail for one reason only. The 33 channels come with 66 bytes and the
    // 64-bit float with 8, one full frame each, so the refusal cannot be due to missing samples.
    // The stereo case has 3 bytes where a frame needs 4, which counts as no samples at all.
    const Case cases[] = {
        {"empty", {}, "not a RIFF/WAVE"},
        {"another RIFF form", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, "not a RIFF/WAVE"},
        {"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt chunk"},
        {"no data chunk", noData, "No 'data' chunk"},
        {"short fmt chunk", shortFmt, "fmt chunk is too short"},
        {"data before fmt", dataFirst, "before its fmt chunk"},
        {"no samples", WaveBytes({}, {}), "no samples"},
        {"a frame cut short", WaveBytes({1, 1, 2, 48000, 16}, {0, 0, 0}), "no samples"},
        {"compressed", WaveBytes({2, 1, 1, 48000, 16}, two), "neither PCM nor float"},
        {"12-bit", WaveBytes({1, 1, 1, 48000, 12}, two), "12 bits"},
        {"64-bit float", WaveBytes({3, 3, 1, 48000, 64}, Bytes(8)), "64 bits"},
        {"no channels", WaveBytes({1, 1, 0, 48000, 16}, two), "0 channels"},
        {"33 channels", WaveBytes({1, 1, 33, 48000, 16}, Bytes(66)), "33 channels"},
        {"rate 0", WaveBytes({1, 1, 1, 0, 16}, two), "rate 0"},
        {"rate too high", WaveBytes({1, 1, 1, 1000000, 16}, two), "out of range"},
        {"extensible of another kind", WaveBytes({0xFFFE, 2, 1, 48000, 16}, two), "neither PCM nor float"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(kmParseWave(c.bytes, error)) << c.name;
        // Only a part of the message is compared, enough to tell that the file was refused for the
        // intended reason.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

TEST(SignalGenerator, WavePlaysTheFileAtTheSourceRateInALoop) {
    kmtest::CTempDir dir;
    const std::string path = dir / "tone.wav";
    // 0.25 s of 1 kHz at 22050 Hz: the loop comes round six times in the 1.5 s below.
    simtest::WriteSineWave(path, 1000.0, 0.5, 22050, 0.25);
    std::string error;
    const auto setting = CSignalGenerator::Parse("wave:" + path, error);
    ASSERT_TRUE(setting) << error;
    ASSERT_EQ(setting->kind, CSignalGenerator::Kind::Wave);

    constexpr uint32_t kRate = 48000;
    CSignalGenerator generator(*setting, kRate);
    // 1.5 s are 72000 samples, exactly 150 blocks of 480, so the last subspan ends at the end of
    // the vector. Filling it in blocks also checks that the generator carries its position from
    // one call to the next.
    std::vector<float> s(kRate * 3 / 2);
    for (size_t at = 0; at < s.size(); at += 480)
        generator.Generate(std::span<float>(s).subspan(at, 480));

    // At 48 kHz the tone keeps its pitch (played at the file's rate it would sound 2.18 times higher).
    EXPECT_NEAR(kmtest::ToneFrequency(s, kRate), 1000.0, 2.0);
    float peak = 0.0f;
    for (float v : s)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    // No 5 ms stretch falls silent: the file starts again where it ends.
    for (size_t at = 0; at + 240 <= s.size(); at += 240) {
        // 240 samples hold five periods of the tone, whose RMS is 0.5 / sqrt(2) = 0.354. The limit
        // of 0.3 is missed as soon as more than about a quarter of the stretch is silent, so a
        // short gap at the loop point is noticed too.
        double sum = 0.0;
        for (size_t i = at; i < at + 240; ++i)
            sum += double(s[i]) * s[i];
        ASSERT_GT(std::sqrt(sum / 240), 0.3) << "at sample " << at;
    }
}

TEST(SignalGenerator, WaveNamesTheFileItCannotRead) {
    kmtest::CTempDir dir;
    const std::string text = dir / "text.wav";
    // The temporary stream is destroyed at the end of the statement, so the text is in the file
    // before Parse reads it.
    std::ofstream(text) << "not a sound";
    struct Case {
        std::string signal, message;
    };
    // The third case names the folder itself: a path that exists but cannot be read as a file must
    // be refused like a missing one.
    for (const Case& c :
         {Case{"wave:" + dir / "missing.wav", "cannot read"}, Case{"wave:" + text, "not a RIFF/WAVE"},
          Case{"wave:" + dir.Path(), "cannot read"}}) {
        std::string error;
        EXPECT_FALSE(CSignalGenerator::Parse(c.signal, error)) << c.signal;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // substr(5) cuts off "wave:", which leaves the path that the message has to contain.
        EXPECT_NE(error.find(c.signal.substr(5)), std::string::npos) << error;
    }
}

// The level of `hz` in s (a sine's peak), by correlation over whole periods.
double ToneAmplitude(const std::vector<float>& s, double hz, double rate) {
    // Cuts s to whole periods, over which a constant offset adds up to zero; a dc part in a mix
    // therefore does not disturb the result. At 440 Hz and 48 kHz, 144000 samples are 1320 periods
    // and all of them are used. s must hold at least one period, or n is 0.
    const size_t n = size_t(std::floor(double(s.size()) * hz / rate) * rate / hz);
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        re += s[i] * std::cos(2.0 * std::numbers::pi * hz * double(i) / rate);
        im += s[i] * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
    }
    // A sine of amplitude A correlates to A * n / 2, hence the factor 2. Combining the cosine and
    // sine parts makes the result independent of the phase.
    return 2.0 * std::hypot(re, im) / double(n);
}

TEST(SignalGenerator, RoomSignalsAndMixesHaveTheirShape) {
    kmtest::CTempDir dir;
    const std::string wave = dir / "a+b.wav"; // a '+' inside a part's file name
    simtest::WriteSineWave(wave, 440.0, 0.25, 48000, 0.5);
    struct Stats {
        double mean = 0, peak = 0, atFullScale = 0; // atFullScale: share of samples at +-1
        double rmsSpeaking = 0, rmsPause = 0;       // 0.1-1.9 s and 2.1-2.9 s
    };
    struct Case {
        std::string signal;
        double hz, amplitude;           // a tone expected in the signal (0: none checked)
        double mean, peak, atFullScale; // peak -1: not checked; atFullScale -1: above 1 %
        bool pauses;                    // silent from 2.1 to 2.9 s, sounding before
    };
    // In the "mix" of three equal tones, each has a peak of 0.708 and they add in phase to 2.12
    // before the cut at full scale. The mix of talk and dc is not marked as having pauses, because
    // the offset and the tone go on while the talk is silent.
    const Case cases[] = {
        {"dc:0.1", 0, 0, 0.1, 0.1, 0, false},
        {"dc:-0.25", 0, 0, -0.25, 0.25, 0, false},
        // a sine of peak 2 cut at full scale: at +-1 wherever |sin| >= 0.5, two thirds of the time
        {"clip:1000:6.0206", 1000, 0, 0, 1.0, 2.0 / 3.0, false}, // 0.71 in whole samples of 1 kHz
        {"talk", 0, 0, 0, -1, 0, true},
        {"talk:12", 0, 0, 0, 1.0, -1, true}, // too loud: cut at full scale (-1: some), still with pauses
        {"mix:talk+tone:50:-40+dc:0.01", 50, 0.01, 0.01, -1, 0, false},
        {"mix:tone:1000:-3+tone:1000:-3+tone:1000:-3", 1000, 0, 0, 1.0, 0.69, false}, // peak 2.12
        {"mix:wave:" + wave + "+dc:0.5", 440, 0.25, 0.5, 0.75, 0, false},
    };
    constexpr uint32_t kRate = 48000;
    for (const Case& c : cases) {
        std::string error;
        const auto setting = CSignalGenerator::Parse(c.signal, error);
        ASSERT_TRUE(setting) << c.signal << ": " << error;
        CSignalGenerator generator(*setting, kRate);
        // 3 s cover one stretch of talk and the pause after it, in 300 full blocks.
        std::vector<float> s(kRate * 3);
        for (size_t at = 0; at < s.size(); at += 480)
            generator.Generate(std::span<float>(s).subspan(at, 480));
        Stats st;
        size_t full = 0;
        double speaking = 0, pause = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            st.mean += s[i];
            st.peak = std::max(st.peak, double(std::fabs(s[i])));
            // Cut samples lie exactly at +-1, so the comparison needs no tolerance.
            full += std::fabs(s[i]) >= 1.0f;
            const double t = double(i) / kRate;
            // Both windows keep 0.1 s away from the change at 2 s, so its exact position does not
            // matter.
            if (t >= 0.1 && t < 1.9)
                speaking += double(s[i]) * s[i];
            if (t >= 2.1 && t < 2.9)
                pause += double(s[i]) * s[i];
        }
        st.mean /= double(s.size());
        st.atFullScale = double(full) / double(s.size());
        // The divisors are the lengths of the two windows in samples, 1.8 s and 0.8 s.
        st.rmsSpeaking = std::sqrt(speaking / (1.8 * kRate));
        st.rmsPause = std::sqrt(pause / (0.8 * kRate));
        EXPECT_NEAR(st.mean, c.mean, 0.003) << c.signal;
        if (c.peak >= 0) {
            EXPECT_NEAR(st.peak, c.peak, 0.003) << c.signal;
        }
        if (c.atFullScale < 0) {
            EXPECT_GT(st.atFullScale, 0.01) << c.signal;
        } else {
            // The tolerance covers the step from the continuous share to whole samples. 1 kHz has
            // 48 samples per period, of which 17 in each half of 24 are at full scale for the clip
            // signal: 0.708 against the expected 0.667.
            EXPECT_NEAR(st.atFullScale, c.atFullScale, 0.05) << c.signal;
        }
        // Also covers the cases whose peak is not checked above: no signal may leave the range of
        // +-1.
        EXPECT_LE(st.peak, 1.0) << c.signal;
        if (c.pauses) {
            EXPECT_GT(st.rmsSpeaking, 0.05) << c.signal;
            // Exactly zero, so the pause is digital silence and not merely faint noise.
            EXPECT_EQ(st.rmsPause, 0.0) << c.signal;
        }
        // The clipped signals name a frequency but have amplitude 0, which skips this check, as
        // cutting changes the level of the tone.
        if (c.hz > 0 && c.amplitude > 0) {
            EXPECT_NEAR(ToneAmplitude(s, c.hz, kRate), c.amplitude, c.amplitude * 0.05) << c.signal;
        }
    }
}

TEST(SignalGenerator, RefusesMalformedRoomSignals) {
    struct Case {
        const char* signal;
        const char* message;
    };
    // A '+' separates two parts only where a known kind of signal follows. "noise:x" is therefore
    // refused as a part of its own, while "hum" stays attached to the tone before it and the
    // message shows both together. The last case shows that a kind must match as a whole:
    // "talkative" is not taken for "talk".
    const Case cases[] = {
        {"mix:tone:50:-40", "two or more"},
        {"mix:", "two or more"},
        {"mix:tone:50:-40+mix:dc:0.1+dc:0.2", "cannot hold a mix"},
        {"mix:tone:50:-40+noise:x", "in the mix: signal \"noise:x\""},
        {"mix:tone:50:-40+hum", "in the mix: signal \"tone:50:-40+hum\""},
        {"clip:1000:0", "clip:HZ:DB"},
        {"clip:1000:41", "clip:HZ:DB"},
        {"clip:0:6", "clip:HZ:DB"},
        {"dc:1.5", "dc:VALUE"},
        {"dc:", "dc:VALUE"},
        {"talk:21", "talk:DB"},
        {"talkative", "unknown signal"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CSignalGenerator::Parse(c.signal, error)) << c.signal;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.signal << ": " << error;
    }
}

} // namespace
