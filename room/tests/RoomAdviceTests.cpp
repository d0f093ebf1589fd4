// The room check's rules without a sound server: figures of synthetic rooms
// (sine, noise, offset in known amounts), and the suggestions for figures
// against the microphone's model and the settings it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "kmRoom/kmRoomAdvice.h"
#include "kmRoom/kmRoomAnalysis.h"

namespace {

// seconds of: noise (RMS of a sine of noiseDb), a hum sine (peak humDb) at humHz,
// an offset, and a 440 Hz "voice" (peak voiceDb) in its 2 s of every 3 s.
std::vector<float> Room(double noiseDb, int humHz, double humDb, double dc, double voiceDb) {
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    const double noise = std::pow(10.0, noiseDb / 20.0) / std::numbers::sqrt2;
    std::vector<float> s(size_t(4 * kRoomRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRoomRate;
        double v = noise * normal(random) + dc;
        if (humHz)
            v += std::pow(10.0, humDb / 20.0) * std::sin(2 * std::numbers::pi * humHz * t);
        if (std::fmod(t, 3.0) < 2.0)
            v += std::pow(10.0, voiceDb / 20.0) * std::sin(2 * std::numbers::pi * 440 * t);
        s[i] = float(std::clamp(v, -1.0, 1.0));
    }
    return s;
}

TEST(RoomAnalysis, FiguresOfKnownRooms) {
    // A quiet room: white noise of -70 dBFS is -72.7 dBA (the mean of the A-weighting's
    // power over 0 to 24 kHz is -2.7 dB, integrated apart); a sine's level is its peak's.
    const kmRoomFigures quiet = kmAnalyseRoom(Room(-70, 0, 0, 0, -16), false);
    EXPECT_NEAR(quiet.noiseFloorDbA, -72.7, 0.5);
    EXPECT_EQ(quiet.humHz, 0);
    EXPECT_NEAR(quiet.speechDb, -16.0, 0.3);
    EXPECT_NEAR(quiet.peakDb, -16.0, 0.3);
    EXPECT_EQ(quiet.clippedSamples, 0);
    EXPECT_EQ(quiet.noise, kmVerdict::Good);
    EXPECT_EQ(quiet.speech, kmVerdict::Good);
    EXPECT_GE(quiet.quietBlocks, 8); // the voice's pause

    struct Hum {
        int hz;
        double db;
    };
    for (const Hum& h : {Hum{50, -40}, Hum{60, -45}}) {
        const kmRoomFigures f = kmAnalyseRoom(Room(-70, h.hz, h.db, 0, -16), false);
        EXPECT_EQ(f.humHz, h.hz);
        EXPECT_EQ(f.humHarmonics, std::vector<int>{h.hz});
        EXPECT_NEAR(f.humDb, h.db, 0.5); // a sine's level in dBFS is its peak's
        EXPECT_EQ(f.hum, kmVerdict::Poor);
    }
    const kmRoomFigures offset = kmAnalyseRoom(Room(-70, 0, 0, -0.03, -16), true);
    EXPECT_NEAR(offset.dcPercent, -3.0, 0.05);
    EXPECT_EQ(offset.dc, kmVerdict::Poor);
    EXPECT_EQ(offset.speech, kmVerdict::None); // quiet only: no speech is looked for
    const kmRoomFigures loud = kmAnalyseRoom(Room(-70, 0, 0, 0, 6), false);
    EXPECT_GT(loud.clippedPercent, 10.0);
    EXPECT_EQ(loud.clipping, kmVerdict::Poor);
}

TEST(RoomAdvice, SuggestionsFollowTheModelAndItsSettings) {
    kmRoomFigures hum;
    hum.humHz = 50;
    hum.hum = kmVerdict::Poor;
    kmMicState mic;
    mic.serial = "SN1";
    mic.model = 2;
    mic.settingsRead = true;
    struct Case {
        const char* name;
        int model;
        uint8_t hpf2;
        bool read;
        int value; // -1: no suggestion
        bool command;
    };
    const Case cases[] = {
        {"off: 100 Hz", 2, 0, true, 2, true},
        {"50 Hz set: 100 Hz", 2, 1, true, 2, true},
        {"100 Hz set: 150 Hz", 2, 2, true, 3, true},
        {"200 Hz set: nothing above that", 2, 4, true, -1, false},
        {"unknown model: no line to run", -1, 0, true, 2, false},
        {"settings unread: still the filter", 2, 0, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mic.model = c.model;
        mic.hpf2 = c.hpf2;
        mic.settingsRead = c.read;
        const auto advice = kmRoomAdvise(hum, mic);
        if (c.value < 0) {
            EXPECT_TRUE(advice.empty());
            continue;
        }
        ASSERT_EQ(advice.size(), 1u);
        EXPECT_EQ(advice[0].field, kmMic::HPF_2);
        EXPECT_EQ(advice[0].value, c.value);
        EXPECT_EQ(advice[0].command, c.command ? "kmdsp set --sn SN1 HPF_2 " + std::to_string(c.value) : "");
        EXPECT_EQ(advice[0].page, "LPF\\HPF 1\\HPF 2");
    }

    // The level: to the target from the value read; without it no line (the value is relative).
    kmRoomFigures quiet;
    quiet.speech = kmVerdict::Poor;
    quiet.speechDb = kSpeechTargetDb - 15.0; // 40 steps of 0.375 dB too low
    mic.model = 2;
    mic.settingsRead = true;
    mic.dspVolume = 145;
    auto advice = kmRoomAdvise(quiet, mic);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(advice[0].kind, kmRoomSuggestion::Kind::LevelUp);
    EXPECT_EQ(advice[0].value, 185);
    EXPECT_EQ(advice[0].command, "kmdsp set --sn SN1 DspVolume 185");
    mic.dspVolume = 230; // near the top: clamped at 241
    advice = kmRoomAdvise(quiet, mic);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(advice[0].value, 241);
    mic.settingsRead = false;
    advice = kmRoomAdvise(quiet, mic);
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_EQ(advice[0].command, "");
    EXPECT_NEAR(advice[0].changeDb, 15.0, 0.2);

    // The model's table: fields a model lacks, values outside a field's choices.
    EXPECT_TRUE(kmModelTakes(2, kmMic::LPF, 10));
    EXPECT_FALSE(kmModelTakes(2, kmMic::LPF, 11));
    EXPECT_FALSE(kmModelTakes(2, kmMic::HPF_1, 5));
    EXPECT_FALSE(kmModelTakes(2, kmMic::DspVolume, 4));
    EXPECT_FALSE(kmModelTakes(-1, kmMic::HPF_2, 1));
    EXPECT_FALSE(kmModelTakes(2, kmMic::TPA, 0)); // not a setting the check suggests
}

} // namespace
