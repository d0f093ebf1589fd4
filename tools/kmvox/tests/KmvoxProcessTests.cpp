// kmvox as a process: a private PulseAudio server, kmMicSim with a 1 kHz tone,
// and the program's output, exit code and log.
#include <gtest/gtest.h>

#include <sstream>

#include <signal.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "CVoxTestRig.h"
#include "kmVox/kmVoxExitCodes.h"
#include "kmVox/kmVoxPeakBin.h"
#include "kmVoxTestJson.h"

namespace {

using namespace std::chrono_literals;
using kmvoxtest::CRunResult;
using kmvoxtest::CVoxRig;
using kmvoxtest::JsonValue;
using kmvoxtest::Lines;
using kmvoxtest::ParseJson;
using kmvoxtest::WaitFor;

constexpr const char* kSerial = "SN-KV1";
// The SERIAL:PRODUCT form that StartSimulator takes; its first part must stay equal to kSerial.
constexpr const char* kMic = "SN-KV1:Q3000";

// The monitor's JSON lines so far; a line that is no JSON object fails the test.
std::vector<JsonValue> JsonLines(const std::string& out) {
    std::vector<JsonValue> values;
    // Lines leaves out a last line without its end, so this can be polled while kmvox is still
    // writing.
    for (const std::string& line : Lines(out)) {
        std::optional<JsonValue> value = ParseJson(line);
        // An EXPECT, because googletest allows ASSERT only in functions that return nothing. A bad
        // line is recorded as a failure and the reading goes on.
        EXPECT_TRUE(value && value->type == JsonValue::Type::Object) << line;
        if (value)
            values.push_back(std::move(*value));
    }
    return values;
}

// The line shows the tone: captured, and the strongest bin next to 1000 Hz.
bool HearsTone(const JsonValue& line) {
    // The tone falls between two bins: 85 at 996.1 Hz is 3.9 Hz away and 86 at 1007.8 Hz is 7.8 Hz
    // away. Both are within one bin's width of about 11.7 Hz; 84 and 87 are not.
    return line["capture"].number > 0.0 && std::abs(line["peak_hz"].number - 1000.0) <= kmVoxBinHz;
}

// googletest makes a new fixture for each test, so every test has its own folder, server and
// simulator. A child held in a test's local variable is destroyed, and killed if it still runs,
// before the rig is.
class Kmvox : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the body from running, so the tests can take the server for
    // granted.
    void SetUp() override { ASSERT_TRUE(rig.StartServer()) << "no private PulseAudio server"; }
    CVoxRig rig;
};

TEST_F(Kmvox, DevicesListsTheSimulatedMicrophoneWithItsEndpoint) {
    // Returns once the microphone's source is on the server, so a single run of devices is enough
    // and needs no polling.
    ASSERT_TRUE(rig.StartSimulator({kMic}));

    const CRunResult json = rig.Run({"devices", "--json"});
    ASSERT_EQ(json.exitCode, kmVoxExitOk) << json.err;
    const std::optional<JsonValue> doc = ParseJson(json.out);
    ASSERT_TRUE(doc) << json.out;
    ASSERT_EQ((*doc)["microphones"].items.size(), 1u) << json.out;
    const JsonValue& mic = (*doc)["microphones"][0];
    EXPECT_EQ(mic["serial"].text, kSerial);
    EXPECT_EQ(mic["product"].text, "Q3000");
    EXPECT_EQ(mic["friendly_name"].text, "Kelmarine Q3000");
    EXPECT_EQ(mic["api"].number, 1);
    EXPECT_EQ(mic["fw"].number, 16);
    ASSERT_EQ(mic["endpoint"].type, JsonValue::Type::Object) << json.out;
    EXPECT_EQ(mic["endpoint"]["id"].text, std::string("source:kmmicsim_") + kSerial);
    EXPECT_EQ(mic["endpoint"]["name"].text, "Microphone (Q3000)");
    // config.xml beside the programs
    bool q3000 = false;
    // The list may hold other products too, so it is searched rather than compared.
    for (const JsonValue& product : (*doc)["products"].items)
        q3000 = q3000 || product["device_name"].text == "Q3000";
    EXPECT_TRUE(q3000) << json.out;
    // the server's null sink, behind "Default" and by its own name
    ASSERT_GE((*doc)["outputs"].items.size(), 2u) << json.out;
    EXPECT_EQ((*doc)["outputs"][0]["index"].number, 0);
    EXPECT_EQ((*doc)["outputs"][0]["name"].text, "Default");
    EXPECT_EQ((*doc)["outputs"][0]["id"].text, "sink:km_null");

    const CRunResult table = rig.Run({"devices"});
    ASSERT_EQ(table.exitCode, kmVoxExitOk) << table.err;
    EXPECT_NE(table.out.find("Microphones (1)"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(std::string("source:kmmicsim_") + kSerial + "  Microphone (Q3000)"),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.err, "");
}

TEST_F(Kmvox, MonitorJsonHearsTheToneOnItsMicrophone) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    const CRunResult run = rig.Run({"monitor", "--json", "--seconds", "2"});
    ASSERT_EQ(run.exitCode, kmVoxExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<JsonValue> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 10u) << run.out;
    double previous = 0.0;
    for (const JsonValue& line : lines) {
        for (const char* key : {"t", "capture", "render", "peak_hz", "peak_db"})
            ASSERT_TRUE(line.Has(key) && line[key].type == JsonValue::Type::Number) << key;
        EXPECT_GT(line["t"].number, previous);
        previous = line["t"].number;
        EXPECT_GE(line["capture"].number, 0.0);
        EXPECT_LE(line["capture"].number, 100.0);
    }
    // The time is written with three decimals, so the last report may seem up to a rounding step
    // early; the margin of a millisecond covers that.
    EXPECT_GE(previous, 2.0 - 1e-3);
    // once the analysis has a full frame of the tone
    for (size_t i = lines.size() - 5; i < lines.size(); ++i) {
        EXPECT_TRUE(HearsTone(lines[i])) << run.out;
        EXPECT_GT(lines[i]["render"].number, 0.0) << run.out; // played to the null sink
        // Silence would show as -160 dB, far below this limit.
        EXPECT_GT(lines[i]["peak_db"].number, -40.0) << run.out;
    }
}

// A steady tone gives a steady capture level in every report, whichever
// server delivers the microphone's meter (PipeWire's in bunches).
TEST_F(Kmvox, ASteadyToneGivesASteadyCaptureLevel) {
    ASSERT_TRUE(rig.StartSimulator({kMic}, "tone:2500:-6"));
    const CRunResult run = rig.Run({"monitor", "--json", "--seconds", "3"});
    ASSERT_EQ(run.exitCode, kmVoxExitOk) << run.err;
    const std::vector<JsonValue> lines = JsonLines(run.out);
    ASSERT_GE(lines.size(), 20u) << run.out;
    // from the first report that has the tone on
    auto first = std::find_if(lines.begin(), lines.end(),
                              [](const JsonValue& l) { return l["capture"].number > 10.0; });
    // Must come before the level is read, as the end of the vector has no element.
    ASSERT_NE(first, lines.end()) << run.out;
    // The first report above 10 sets the level, and the later ones may differ from it by 10 points
    // at most. As the level itself is above 10, a later report of 0 fails in every case, so a gap
    // in the meter is caught.
    const double level = (*first)["capture"].number;
    size_t reports = 0;
    for (auto line = first; line != lines.end(); ++line, ++reports)
        EXPECT_NEAR((*line)["capture"].number, level, 10.0) << "report " << reports << " of\n" << run.out;
    // Keeps the test from passing when the tone shows up only in the last few reports.
    EXPECT_GE(reports, 15u);
}

TEST_F(Kmvox, ErrorsExitWithTheirCodeAndReason) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // The start of the error output, not all of it: the range message goes on after the text
        // given here.
        std::string text;
    };
    const std::vector<Case> withMicrophone = {
        {{"monitor", "--sn", "NOPE", "--seconds", "1"},
         kmVoxExitSerialNotFound,
         "kmvox: no microphone with serial number NOPE (found: SN-KV1)\n"},
        {{"monitor", "--output", "99", "--seconds", "1"},
         kmVoxExitOutputRange,
         "kmvox: output 99 is out of range"},
        {{"monitor", "--output", "x"}, kmVoxExitUsage, "kmvox: --output needs an output index (0-9999)\n"},
        {{"devices", "--sn", "A"},
         kmVoxExitUsage,
         "kmvox: --sn is an option of monitor, snapshot, record and check\nTry 'kmvox --help'.\n"},
    };
    for (const Case& c : withMicrophone) {
        // Reads three arguments, so each row of the table must have at least three.
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const CRunResult run = rig.Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // rfind with position 0 finds the text only at the very start.
        EXPECT_EQ(run.err.rfind(c.text, 0), 0u) << run.err;
        // The reason goes to the error output alone, so a program that reads the standard output
        // gets no stray text.
        EXPECT_EQ(run.out, "");
    }
    // the serial in another letter case is the same microphone
    const CRunResult lower = rig.Run({"monitor", "--sn", "sn-kv1", "--seconds", "0.3", "--json"});
    EXPECT_EQ(lower.exitCode, kmVoxExitOk) << lower.err;

    // A microphone whose audio side is missing.
    ASSERT_TRUE(rig.StartSimulator({"SN-HID:Q3000"}, ""));
    const CRunResult unpaired = rig.Run({"monitor", "--seconds", "1"});
    EXPECT_EQ(unpaired.exitCode, kmVoxExitFailed);
    EXPECT_EQ(unpaired.err.rfind("kmvox: microphone SN-HID has no audio endpoint", 0), 0u) << unpaired.err;
    const CRunResult listed = rig.Run({"devices"});
    EXPECT_EQ(listed.exitCode, kmVoxExitOk);
    EXPECT_NE(listed.out.find("SN-HID"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  none\n"), std::string::npos) << listed.out;

    // No microphone at all.
    rig.StopSimulator();
    const CRunResult none = rig.Run({"monitor", "--seconds", "1"});
    EXPECT_EQ(none.exitCode, kmVoxExitNoMicrophone);
    EXPECT_EQ(none.err, "kmvox: no microphone found\n");

    // No sound server: a socket nobody answers on.
    rig.SetServerAddress("unix:" + rig.Folder() + "/dead-server");
    for (const char* command : {"devices", "monitor"}) {
        SCOPED_TRACE(command);
        const CRunResult dead = rig.Run({command});
        EXPECT_EQ(dead.exitCode, kmVoxExitNoSoundServer);
        EXPECT_EQ(dead.err.rfind("kmvox: no sound server reachable", 0), 0u) << dead.err;
        EXPECT_EQ(dead.out, "");
    }
}

// The width and height in a PNG file's header; 0 x 0 when it is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The first 24 bytes of a PNG are the signature (8), the length of the first chunk (4), its
    // name IHDR (4), the width (4) and the height (4). That puts the two sizes at 16 and 20. A
    // shorter file makes the read fail and counts as no PNG.
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!in || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return {0, 0};
    const auto be32 = [&](int at) {
        // PNG numbers have their highest byte first: 00 00 03 E8 is 1000. The bytes are widened
        // before the shift, because an unsigned char would become an int and a high top byte would
        // not fit into its sign bit.
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
               head[at + 3];
    };
    return {be32(16), be32(20)};
}

TEST_F(Kmvox, SnapshotWritesThePictureOfTheViews) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    const struct {
        std::vector<std::string> args;
        uint32_t width, height;
    } cases[] = {
        {{"--view", "all", "--after", "300"}, 1000, 600},
        {{"--view", "meter", "--size", "60x240", "--after", "200"}, 60, 240},
        {{"--view", "spectrum", "--size", "500x200", "--after", "200", "--mode", "bars"}, 500, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The file is named after the view, so each row has to begin with --view and its value,
        // and each needs a different view to keep its own picture.
        const std::string out = rig.Folder() + "/" + c.args[1] + ".png";
        std::vector<std::string> args = {"snapshot", "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CRunResult run = rig.Run(args);
        ASSERT_EQ(run.exitCode, kmVoxExitOk) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(PngSize(out), std::make_pair(c.width, c.height));
    }
    // Looks for the first row, which gave no --size and so shows the default in the log.
    EXPECT_NE(rig.LogText().find("kmvox: snapshot 1000x600 written to "), std::string::npos) << rig.LogText();

    // The folder of the file does not exist. kmvox must report this and not create the folder.
    const CRunResult unwritable =
        rig.Run({"snapshot", "--out", rig.Folder() + "/missing/x.png", "--after", "0"});
    EXPECT_EQ(unwritable.exitCode, kmVoxExitFailed);
    EXPECT_EQ(unwritable.err, "kmvox: cannot write the picture " + rig.Folder() + "/missing/x.png\n");

    const CRunResult unknown = rig.Run({"snapshot", "--out", rig.Folder() + "/y.png", "--sn", "NOPE"});
    EXPECT_EQ(unknown.exitCode, kmVoxExitSerialNotFound);
}

TEST_F(Kmvox, SignalsEndMonitoringCleanly) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<kmvoxtest::CChild> kmvox = rig.Start({"monitor"});
        ASSERT_TRUE(kmvox);
        // Three lines show that monitoring is under way, so the signal does not arrive during the
        // start.
        ASSERT_TRUE(WaitFor([&] { return Lines(rig.Out()).size() >= 3; })) << rig.Err();
        kmvox->Signal(signal);
        // Tells three endings apart: a child that ended by itself gives its exit code, one killed
        // by the signal gives 128 + signal (130 for SIGINT), and one that did not end gives no
        // value. Just the first, with code 0 for success, passes.
        EXPECT_EQ(kmvox->Wait(10s), std::optional<int>(kmVoxExitOk)) << rig.Err();
        // Not a terminal: plain lines, no colour and no carriage returns.
        const std::string out = rig.Out();
        EXPECT_EQ(out.find('\x1b'), std::string::npos);
        EXPECT_EQ(out.find('\r'), std::string::npos);
        for (const std::string& line : Lines(out))
            EXPECT_NE(line.find("  in ["), std::string::npos) << line;
        EXPECT_EQ(rig.Err(), "");
        // The log text covers all runs of the rig, so in the second round it holds the first run's
        // entry as well; the signal number in the text tells them apart.
        const std::string log = rig.LogText();
        EXPECT_NE(log.find("kmvox: ended by signal " + std::to_string(signal)), std::string::npos) << log;
    }
    const std::string log = rig.LogText();
    // Two runs must leave exactly two shutdown entries. Fewer would mean that a signal ended kmvox
    // without closing the engine, more that it was closed twice.
    size_t shutdowns = 0;
    for (size_t at = log.find("CoreAudio: Shutdown OK"); at != std::string::npos;
         at = log.find("CoreAudio: Shutdown OK", at + 1))
        ++shutdowns;
    EXPECT_EQ(shutdowns, 2u) << log;
}

TEST_F(Kmvox, MonitorWaitsForItsMicrophoneAndTakesItUpAgain) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    std::unique_ptr<kmvoxtest::CChild> kmvox = rig.Start({"monitor", "--json"});
    ASSERT_TRUE(kmvox);
    // The tone must be heard before the unplugging, so that a running monitor loses its microphone
    // and not one that is still starting.
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = JsonLines(rig.Out());
        return !lines.empty() && HearsTone(lines.back());
    })) << rig.Out()
        << rig.Err();

    ASSERT_EQ(rig.SimCtl({"unplug", kSerial}), 0);
    ASSERT_TRUE(WaitFor([&] { return rig.Err().find("went away") != std::string::npos; })) << rig.Err();
    // The whole error output is compared: the loss is told once and not repeated while kmvox
    // waits.
    EXPECT_EQ(rig.Err(), "kmvox: microphone SN-KV1 went away; waiting for it to come back\n");

    ASSERT_EQ(rig.SimCtl({"plug", kSerial}), 0);
    ASSERT_TRUE(WaitFor([&] { return rig.Err().find("is back") != std::string::npos; })) << rig.Err();
    // Counted after the message, so that lines from before the unplugging cannot satisfy the wait
    // below. With 40 lines by now it takes at least 44, the last of them with the tone.
    const size_t before = JsonLines(rig.Out()).size();
    // monitored again: the tone comes through once more
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = JsonLines(rig.Out());
        return lines.size() > before + 3 && HearsTone(lines.back());
    })) << rig.Out();
    kmvox->Signal(SIGINT);
    EXPECT_EQ(kmvox->Wait(10s), std::optional<int>(kmVoxExitOk));
    EXPECT_EQ(rig.Err(), "kmvox: microphone SN-KV1 went away; waiting for it to come back\n"
                         "kmvox: microphone SN-KV1 is back; monitoring again\n");
}

// The sound server killed while monitoring and started again: kmvox says what
// happened and monitors again by itself once the simulated microphone, like a
// real card, offers its source on the new server.
TEST_F(Kmvox, MonitoringComesBackWithARestartedServer) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    std::unique_ptr<kmvoxtest::CChild> kmvox = rig.Start({"monitor", "--json"});
    ASSERT_TRUE(kmvox);
    ASSERT_TRUE(WaitFor([&] {
        const auto lines = JsonLines(rig.Out());
        return !lines.empty() && HearsTone(lines.back());
    })) << rig.Out()
        << rig.Err();

    rig.Server().Signal(SIGKILL);
    // Waits until kmvox has noticed the loss; a server that came back sooner might hide it.
    ASSERT_TRUE(WaitFor([&] { return rig.Err().find("went away") != std::string::npos; })) << rig.Err();
    // The running children keep the PULSE_SERVER they were started with, so the new server has to
    // answer at the old address.
    ASSERT_TRUE(rig.Server().Start()) << rig.Server().Log();
    // The return depends on the simulator as well, which must offer its source again, so a failure
    // prints its error output and the logs too.
    ASSERT_TRUE(WaitFor([&] { return rig.Err().find("is back") != std::string::npos; }))
        << rig.Err() << kmtest::ReadFile(rig.Folder() + "/sim.err")
        << kmtest::ReadFilesIn(rig.Folder() + "/log", "");
    const size_t before = JsonLines(rig.Out()).size();
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = JsonLines(rig.Out());
        return lines.size() > before + 3 && HearsTone(lines.back());
    })) << rig.Out();
    kmvox->Signal(SIGINT);
    EXPECT_EQ(kmvox->Wait(10s), std::optional<int>(kmVoxExitOk));
}

TEST_F(Kmvox, NewDefaultOutputCarriesTheMonitoring) {
    ASSERT_TRUE(rig.StartSimulator({kMic}));
    std::unique_ptr<kmvoxtest::CChild> kmvox = rig.Start({"monitor", "--json"});
    ASSERT_TRUE(kmvox);
    ASSERT_TRUE(WaitFor([&] { return JsonLines(rig.Out()).size() >= 3; })) << rig.Err();

    const std::string server = rig.ServerAddress();
    std::string moduleIndex;
    ASSERT_EQ(kmtest::Pactl(server,
                            {"load-module", "module-null-sink", "sink_name=kmvox_second",
                             "sink_properties=device.description=KmvoxSecond"},
                            &moduleIndex),
              0);
    const int second = kmtest::IndexOf(server, "sinks", "kmvox_second");
    // An index below 0 means that the new sink is not on the server.
    ASSERT_GE(second, 0);
    // Nothing plays to the new sink yet, so a stream found on it later comes from the change of
    // the default.
    EXPECT_TRUE(kmtest::StreamsOn(server, "sink-inputs", second).empty());
    ASSERT_EQ(kmtest::Pactl(server, {"set-default-sink", "kmvox_second"}), 0);

    // The engine reports the change; kmvox rebuilds the outputs and plays to the new default.
    EXPECT_TRUE(WaitFor([&] { return !kmtest::StreamsOn(server, "sink-inputs", second).empty(); }))
        << rig.Err();
    // Counted once the stream is on the new sink, so the lines awaited next were written after the
    // move. They must show an output level too, as HearsTone looks at the captured side alone.
    const size_t before = JsonLines(rig.Out()).size();
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = JsonLines(rig.Out());
        return lines.size() > before + 3 && HearsTone(lines.back()) && lines.back()["render"].number > 0.0;
    })) << rig.Out();
    kmvox->Signal(SIGTERM);
    EXPECT_EQ(kmvox->Wait(10s), std::optional<int>(kmVoxExitOk));
    EXPECT_NE(rig.LogText().find("kmvox: outputs rebuilt"), std::string::npos);
    // A change of the default output goes to the log, not to the error output, unlike a microphone
    // that went away.
    EXPECT_EQ(rig.Err(), "");
}

} // namespace
