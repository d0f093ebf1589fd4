// kmvox record and check as processes: a private PulseAudio server, kmMicSim
// playing a simulated room, the clip read back with libsndfile, the check's
// verdicts and suggestions, and a suggestion applied with kmdsp.
#include <gtest/gtest.h>

#include <cmath>
#include <sndfile.h>
#include <sstream>

#include "CVoxTestRig.h"
#include "kmRoom/kmSoundFile.h"
#include "kmVox/kmVoxExitCodes.h"
#include "kmVoxTestJson.h"

namespace {

using namespace std::chrono_literals;
using kmvoxtest::CChild;
using kmvoxtest::CRunResult;
using kmvoxtest::CVoxRig;
using kmvoxtest::JsonValue;
using kmvoxtest::ParseJson;

// Serial that every command passes to --sn; it must stay equal to the part of kMic before the
// colon, because the simulator is started with kMic.
constexpr const char* kSerial = "SN-RC1";
constexpr const char* kMic = "SN-RC1:Q3100";

// GoogleTest builds a fresh fixture for each TEST_F, so no test shares a rig with another; within
// one test the rig serves all the cases of the loop.
class KmvoxRoom : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.StartServer()) << "no private PulseAudio server"; }

    // `kmvox check --json` of the microphone; the document, or a failure.
    std::optional<JsonValue> Check(const std::string& seconds = "4") {
        const CRunResult run = rig.Run({"check", "--sn", kSerial, "--seconds", seconds, "--json"}, 30s);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; callers therefore ASSERT on the returned optional before they
        // dereference it.
        EXPECT_EQ(run.exitCode, kmVoxExitOk) << run.err;
        lastOut = run.out;
        std::optional<JsonValue> doc = ParseJson(run.out);
        EXPECT_TRUE(doc) << run.out << run.err;
        return doc;
    }
    // A `kmdsp set` line as a suggestion gives it, run against the simulator.
    int RunSetLine(const std::string& line) {
        // The program name in the line is swapped for the path the rig gives; the other words are
        // split at white space without any quoting. "kmdsp set --sn SN-RC1 HPF_2 2" becomes that
        // path followed by set, --sn, SN-RC1, HPF_2 and 2.
        std::vector<std::string> argv{CVoxRig::ProgramPath("kmdsp")};
        std::istringstream words(line);
        std::string word;
        words >> word; // "kmdsp"
        while (words >> word)
            argv.push_back(word);
        CChild child;
        if (!child.Start(argv, rig.Env(), rig.Folder() + "/kmdsp.out", rig.Folder() + "/kmdsp.err"))
            return -1;
        // -1 stands both for a child that did not start and for a wait that gave no exit code, so
        // a caller comparing with 0 catches either.
        return child.Wait(10s).value_or(-1);
    }

    CVoxRig rig;
    std::string lastOut; // of the last check, for failure messages
};

TEST_F(KmvoxRoom, RecordedClipPlaysAtThePitchAndLengthOfTheTone) {
    ASSERT_TRUE(rig.StartSimulator({kMic}, "tone:440:-6"));
    struct Case {
        const char* format;
        int container, sampleType;
    };
    // FLAC stores integer samples only, so its case expects 16-bit PCM where the WAV case expects
    // float.
    for (const Case& c :
         {Case{"wav", SF_FORMAT_WAV, SF_FORMAT_FLOAT}, Case{"flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16}}) {
        SCOPED_TRACE(c.format);
        const std::string path = rig.Folder() + "/clip." + c.format;
        const CRunResult run = rig.Run(
            {"record", "--sn", kSerial, "--seconds", "1.5", "--out", path, "--format", c.format}, 30s);
        ASSERT_EQ(run.exitCode, kmVoxExitOk) << run.err;
        // The progress text counts whole seconds, so 1.5 is announced as 2, while the clip itself
        // must still hold exactly 1.5 s.
        EXPECT_NE(run.err.find("recording 0 of 2 s"), std::string::npos) << run.err;
        std::string error;
        const auto clip = kmReadClip(path, error);
        ASSERT_TRUE(clip) << error;
        // libsndfile packs the container and the sample encoding into one integer; the two masks
        // take them apart.
        EXPECT_EQ(clip->format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(clip->format & SF_FORMAT_SUBMASK, c.sampleType);
        EXPECT_EQ(clip->rate, 48000u);
        EXPECT_EQ(clip->channels, 1);
        EXPECT_EQ(clip->samples.size(), 72000u); // 1.5 s
        // The tone, once the stream has settled: its pitch and level.
        const std::vector<float> tail(clip->samples.begin() + 24000, clip->samples.end());
        // Dropping 24000 samples at 48 kHz skips the first half second and leaves 48000, one full
        // second, to measure.
        EXPECT_NEAR(kmtest::ToneFrequency(tail, 48000), 440.0, 1.0);
        float peak = 0;
        for (float v : tail)
            peak = std::max(peak, std::fabs(v));
        // The tone is asked for at -6, and 10^(-6/20) is about 0.501, hence a peak of 0.5.
        EXPECT_NEAR(peak, 0.5, 0.02);
    }
    // Nothing here creates the folder "missing", so the output cannot be opened; this must give
    // the general failure code and name the path, whereas an unknown serial below has an exit code
    // of its own.
    const CRunResult unwritable =
        rig.Run({"record", "--sn", kSerial, "--seconds", "0.2", "--out", rig.Folder() + "/missing/x.wav"});
    EXPECT_EQ(unwritable.exitCode, kmVoxExitFailed);
    EXPECT_NE(unwritable.err.find("cannot write \"" + rig.Folder() + "/missing/x.wav\""), std::string::npos)
        << unwritable.err;
    const CRunResult unknown =
        rig.Run({"record", "--sn", "NOPE", "--seconds", "1", "--out", rig.Folder() + "/y.wav"});
    EXPECT_EQ(unknown.exitCode, kmVoxExitSerialNotFound);
}

// Each room: the figure that must stand out with its verdict, and the
// suggestion it must give (none: nothing to change).
struct Room {
    const char* name;
    const char* signal;
    // Key into the "figures" object of the check's document.
    const char* figure;
    const char* verdict;
    const char* setting; // nullptr: no suggestion at all
    int value;           // -1 above 145, -2 below 145 (DspVolume), else exact
};
// Each faulty row adds one disturbance to the talk or shifts its level, so that a single
// suggestion is expected. The two hum rows differ only in frequency and must give different values
// of the same setting: 2 for 50 Hz, 3 for 60 Hz.
const Room kRooms[] = {
    {"quiet", "mix:talk+noise:-70", "noise_floor", "good", nullptr, 0},
    {"50 Hz hum", "mix:talk+noise:-70+tone:50:-40", "hum", "poor", "HPF_2", 2},
    {"60 Hz hum", "mix:talk+noise:-70+tone:60:-40", "hum", "poor", "HPF_2", 3},
    {"hiss", "mix:talk+noise:-40", "hiss", "poor", "LPF", 5},
    {"too quiet", "mix:talk:-24+noise:-80", "speech", "poor", "DspVolume", -1},
    {"clipping", "mix:talk:12+noise:-70", "clipping", "poor", "DspVolume", -2},
    {"DC offset", "mix:talk+noise:-70+dc:0.05", "dc_offset", "poor", "HPF_1", 1},
};

TEST_F(KmvoxRoom, EachRoomGetsItsVerdictAndSuggestion) {
    for (const Room& room : kRooms) {
        SCOPED_TRACE(room.name);
        ASSERT_TRUE(rig.StartSimulator({kMic}, room.signal));
        const std::optional<JsonValue> doc = Check();
        ASSERT_TRUE(doc);
        const JsonValue& figures = (*doc)["figures"];
        EXPECT_EQ(figures[room.figure]["verdict"].text, room.verdict) << room.figure << "\n" << lastOut;
        EXPECT_EQ((*doc)["model"].number, 2);
        const std::vector<JsonValue>& suggestions = (*doc)["suggestions"].items;
        // The quiet room must have all six figures good, not just the one named in its row; the
        // loop then moves on, as there is no suggestion to look at.
        if (!room.setting) {
            EXPECT_TRUE(suggestions.empty()) << lastOut;
            for (const char* f : {"noise_floor", "hum", "hiss", "speech", "clipping", "dc_offset"})
                EXPECT_EQ(figures[f]["verdict"].text, "good") << f;
            continue;
        }
        // Fatal, because the next line indexes the vector without a bounds check.
        ASSERT_EQ(suggestions.size(), 1u) << "one suggestion for one fault\n" << lastOut;
        const JsonValue& s = suggestions[0];
        EXPECT_EQ(s["setting"].text, room.setting);
        // Exact for values from 0 up; the two negative codes ask only for a direction. A suggested
        // DspVolume of 150 passes for "too quiet" and fails for "clipping", and 145 itself fails
        // both.
        if (room.value >= 0)
            EXPECT_EQ(s["value"].number, room.value);
        else if (room.value == -1)
            EXPECT_GT(s["value"].number, 145);
        else
            EXPECT_LT(s["value"].number, 145);
        // The command must agree with the setting and value fields beside it, as in "kmdsp set
        // --sn SN-RC1 LPF 5". JSON numbers are read as double, so the cast to int keeps
        // std::to_string from writing "5.000000".
        EXPECT_EQ(s["command"].text, std::string("kmdsp set --sn ") + kSerial + " " + room.setting + " " +
                                         std::to_string(int(s["value"].number)));
        EXPECT_FALSE(s["page"].text.empty());
    }
}

TEST_F(KmvoxRoom, AnAppliedSuggestionMakesTheNextCheckBetter) {
    // The figure whose value must drop (every figure: lower is better), by at least so many dB or points.
    struct Case {
        const char* signal;
        const char* figure;
        double drop;
    };
    const Case cases[] = {
        {"mix:talk+noise:-70+tone:50:-40", "hum", 15.0},
        {"mix:talk+noise:-40", "hiss", 10.0},
        {"mix:talk+noise:-70+dc:0.05", "dc_offset", 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_TRUE(rig.StartSimulator({kMic}, c.signal)); // factory settings again
        const std::optional<JsonValue> before = Check();
        ASSERT_TRUE(before);
        ASSERT_EQ((*before)["suggestions"].items.size(), 1u);
        // Kept as a string of its own: it is run now and compared with the second check's
        // suggestion at the end.
        const std::string line = (*before)["suggestions"][0]["command"].text;
        ASSERT_EQ(RunSetLine(line), 0) << line << ": " << CVoxRig::ReadFile(rig.Folder() + "/kmdsp.err");
        const std::optional<JsonValue> after = Check();
        ASSERT_TRUE(after);
        const JsonValue& was = (*before)["figures"][c.figure];
        const JsonValue& now = (*after)["figures"][c.figure];
        // With a drop of 15, a hum figure of -42 before would have to be -57 or lower afterwards.
        EXPECT_LE(now["value"].number, was["value"].number - c.drop)
            << c.figure << " " << was["value"].number << " -> " << now["value"].number;
        EXPECT_NE(now["verdict"].text, "poor") << c.figure;
        // Emptiness is tested first because indexing an empty array throws. A different suggestion
        // is accepted; only the same command line again means that applying it did not settle the
        // matter.
        EXPECT_TRUE((*after)["suggestions"].items.empty() ||
                    (*after)["suggestions"][0]["command"].text != line)
            << "the same line suggested again";
    }
}

} // namespace
