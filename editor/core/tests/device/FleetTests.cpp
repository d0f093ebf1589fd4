// Many microphones at once: kmdsp apply --all against a dozen simulated
// microphones of two models, each checked through the simulator's own state.
#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "FleetSupport.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmSupport/kmConvert.h"

namespace {

class ApplyAll : public FleetTest {};

// A dozen microphones: eight Q3100 (model 2) and four P420 (model 4). One Q3100
// refuses every try of its first step, one is held open by another program and one
// is unplugged while its apply runs; the others end with every value of the profile.
TEST_F(ApplyAll, EveryMicrophoneOfTheModelTakesTheProfileAndTheOthersAreReported) {
    StartDozen();
    const std::string profile = WriteProfile("ward", 2);
    ASSERT_EQ(Ctl({"fail", "Q04", "9"}).exitCode, 0);
    CMicDevice editor; // the editor holds Q05 open
    editor.serialNumber = L"Q05";
    editor.StartDevice(editor.FindDeviceNumber(L"Q05"));
    ASSERT_TRUE(editor.IsOpen());
    const size_t heldWrites = Wire("Q05", '>').size();

    // Steps 40 ms apart, so that Q07 can be unplugged after its third set command.
    auto run = std::async(std::launch::async, [&] {
        return Run({"apply", "--all", "--step-pause", "40", "--restart-pause", "0", profile});
    });
    ASSERT_TRUE(WaitFor([&] { return SetCommands("Q07") >= 3; })) << "Q07 never got its third step";
    ASSERT_EQ(Ctl({"unplug", "Q07"}).exitCode, 0);
    const kmtest::RunResult r = run.get();

    EXPECT_EQ(r.exitCode, 4) << "some but not all: " << r.out << r.err;
    const std::map<std::string, std::string> lines = LinesBySerial(r.out);
    ASSERT_EQ(lines.size(), 8u) << r.out;
    for (const char* serial : {"Q01", "Q02", "Q03", "Q06", "Q08"}) {
        EXPECT_NE(lines.at(serial).find(" applied   23/23 steps"), std::string::npos) << lines.at(serial);
        EXPECT_EQ(Differences(serial, 2, "ward"), "") << serial;
    }
    EXPECT_NE(lines.at("Q04").find(" failed     0/23 steps"), std::string::npos) << lines.at("Q04");
    EXPECT_NE(lines.at("Q04").find("DspVolume = 120 refused 9 times"), std::string::npos) << lines.at("Q04");
    EXPECT_EQ(State("Q04").at("DspVolume"), 145);
    EXPECT_NE(lines.at("Q05").find(" busy "), std::string::npos) << lines.at("Q05");
    EXPECT_EQ(Wire("Q05", '>').size(), heldWrites) << "nothing reached the held microphone";
    EXPECT_NE(lines.at("Q07").find(" unplugged "), std::string::npos) << lines.at("Q07");
    EXPECT_NE(lines.at("Q07").find("unplugged during the apply"), std::string::npos) << lines.at("Q07");
    for (const char* serial : {"P01", "P02", "P03", "P04"})
        EXPECT_EQ(State(serial).at("DspVolume"), 145) << serial << " is of another model";
    EXPECT_NE(r.out.find("5 of 8 microphones applied, 1 failed, 1 busy, 1 unplugged; 4 of other models "
                         "left alone ("),
              std::string::npos)
        << r.out;
}

// The exit status by outcome, the JSON objects and the profile's model.
TEST_F(ApplyAll, ExitStatusJsonAndModelTable) {
    StartDozen();
    const std::string q = WriteProfile("q", 2);
    const std::string p = WriteProfile("p", 4);
    const std::string broken = Root() + "/broken.profile";
    std::ofstream(broken) << "<Profile><Device DspVolume=\"1\"";
    const std::string lacking = WriteProfile("lacking", 4, {"EQ_3_GAIN"});
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> ctl; // controls sent before
        std::vector<std::string> args;
        int exitCode;
        std::string text; // in standard output or error
        int objects;      // JSON objects on standard output
    };
    const std::vector<Case> cases = {
        {"every P420 by the file's keys",
         {},
         {"--json", p},
         0,
         "\"result\": \"applied\", \"steps_done\": 21",
         4},
        {"the Q3100 profile on the model named", {}, {"--model", "Q3100", "--json", q}, 0, "\"model\": 2", 8},
        {"none took it",
         {{"fail", "P01", "9"}, {"fail", "P02", "9"}, {"fail", "P03", "9"}, {"fail", "P04", "9"}},
         {"--model", "P420", "--jobs", "2", p},
         1,
         "0 of 4 microphones applied, 4 failed",
         0},
        {"a file of no model", {}, {lacking}, 1, "are those of no model", 0},
        {"a model that lacks a key", {}, {"--model", "P4207", lacking}, 1, "has no EQ_3_GAIN", 0},
        {"no microphone of the model", {}, {"--model", "Q110", q}, 3, "no microphone of model Q110 (3)", 0},
        {"a broken file", {}, {broken}, 1, "not a profile file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::string>& control : c.ctl)
            ASSERT_EQ(Ctl(control).exitCode, 0);
        std::vector<std::string> args = {"apply", "--all", "--step-pause", "0", "--restart-pause", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const kmtest::RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        if (c.objects) {
            EXPECT_EQ(Lines(r.out).size(), static_cast<size_t>(c.objects)) << r.out;
        }
    }
    // A refused step changes nothing: the P420s keep the first profile.
    for (const char* serial : {"P01", "P02", "P03", "P04"})
        EXPECT_EQ(Differences(serial, 4, "p"), "") << serial;
    EXPECT_EQ(Differences("Q08", 2, "q"), "");
}

class DiffVerify : public FleetTest {
protected:
    // "KEY VALUE TEXT ... VALUE TEXT" as diff prints a line, "-" for a missing side.
    static std::string DiffLine(const char* key, int a, int b, const char* missing = "") {
        kmMic::Field f{};
        kmFieldFromName(ConvertUTF8ToUnicode(key), f);
        auto side = [&](int v) {
            if (v < 0)
                return std::string("-    ") + missing;
            char number[8];
            std::snprintf(number, sizeof number, "%-4d ", v);
            return number + ConvertUnicodeToUTF8(kmFieldText(f, static_cast<uint8_t>(v)));
        };
        char line[512];
        std::snprintf(line, sizeof line, "%-14s %-34s %s", key, side(a).c_str(), side(b).c_str());
        return line;
    }
};

// Files and microphones compared: equal, one key off, a key the model lacks, a
// key the file lacks, a broken file; verify over every microphone of the model.
TEST_F(DiffVerify, DifferencesByKeyAndVerifyByMicrophone) {
    StartDozen();
    const std::string q = WriteProfile("q", 2);
    const std::string p = WriteProfile("p", 4);
    const std::string qNoEq = WriteProfile("q-no-eq", 2, {"EQ_2_GAIN"});
    const std::string broken = Root() + "/broken.profile";
    std::ofstream(broken) << "<Profile><Device DspVolume=\"1\"";
    std::string qTpa = WriteProfile("q-tpa", 2);
    { // the Q3100 profile with the power out loop that only the P models have
        std::ifstream in(q);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find(" />"), 3, " TPA=\"32\" />");
        std::ofstream(qTpa) << text;
    }
    ASSERT_EQ(Run({"apply", "--all", "--step-pause", "0", "--restart-pause", "0", q}).exitCode, 0);
    ASSERT_EQ(Run({"set", "--sn", "Q02", "DspVolume", "100"}).exitCode, 0);
    CMicDevice editor; // the editor holds Q05 open
    editor.serialNumber = L"Q05";
    editor.StartDevice(editor.FindDeviceNumber(L"Q05"));
    ASSERT_TRUE(editor.IsOpen());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> lines; // standard output, header and JSON left out of the check when empty
        std::string text;               // in standard output or error
    };
    const std::string header = "KEY";
    const std::vector<Case> cases = {
        {"equal", {"diff", "--sn", "q01", q}, 0, {}, "microphone Q01"},
        {"one key off", {"diff", "--sn", "Q02", q}, 5, {DiffLine("DspVolume", 120, 100)}, ""},
        {"a key the model lacks",
         {"diff", "--sn", "Q01", qTpa},
         5,
         {DiffLine("TPA", 32, -1, "not a setting of Q3100")},
         ""},
        {"a key the file lacks",
         {"diff", "--sn", "Q01", qNoEq},
         5,
         {DiffLine("EQ_2_GAIN", -1, 41, "not in the file")},
         ""},
        {"two equal files", {"diff", q, q}, 0, {}, ""},
        {"files of two models",
         {"diff", q, p},
         5,
         {DiffLine("DirVolume", 20, -1, "not in the file"), DiffLine("DirZoom", 7, -1, "not in the file"),
          DiffLine("DirBeam", 3, -1, "not in the file"), DiffLine("TPA", -1, 32, "not in the file")},
         ""},
        {"a broken file", {"diff", q, broken}, 1, {}, "not a profile file"},
        {"no such microphone", {"diff", "--sn", "X9", q}, 3, {}, "Device not found"},
        {"a held microphone", {"diff", "--sn", "Q05", q}, 1, {}, "in use by another program"},
        {"as JSON",
         {"diff", "--json", "--sn", "Q02", q},
         5,
         {},
         "[\n  {\"key\": \"DspVolume\", \"a\": {\"value\": 120, \"text\": \"" +
             ConvertUnicodeToUTF8(kmFieldText(kmMic::DspVolume, 120)) +
             "\"}, \"b\": {\"value\": 100, \"text\""},
        {"verify one", {"verify", "--sn", "Q01", qTpa}, 0, {"Q01              Q3100      matches"}, ""},
        {"verify one off",
         {"verify", "--sn", "Q02", q},
         5,
         {"Q02              Q3100      differs: DspVolume"},
         ""},
        {"verify a held one",
         {"verify", "--sn", "Q05", q},
         1,
         {},
         "Q05              Q3100      busy: in use"},
        {"verify a broken file", {"verify", broken}, 1, {}, "not a profile file"},
        {"verify the P models (factory settings)",
         {"verify", "--json", p},
         5,
         {},
         "\"serial\": \"P04\", \"product\": \"P420\", \"model\": 4, \"result\": \"differs\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kmtest::RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
        if (!c.lines.empty() || (c.exitCode == 0 && c.args[0] == "diff" && c.args[1] != "--json")) {
            std::vector<std::string> lines = Lines(r.out);
            if (c.args[0] == "diff" && !lines.empty() && lines[0].rfind(header, 0) == 0)
                lines.erase(lines.begin());
            EXPECT_EQ(lines, c.lines) << r.out;
        }
    }

    // Every Q3100 over the profile: Q02 is off by one key, Q05 cannot be read, the others match.
    const kmtest::RunResult all = Run({"verify", q});
    EXPECT_EQ(all.exitCode, 5) << all.out << all.err;
    const std::map<std::string, std::string> lines = LinesBySerial(all.out);
    ASSERT_EQ(lines.size(), 8u) << all.out;
    for (const auto& [serial, line] : lines) {
        const char* expected = serial == "Q02"   ? " differs: DspVolume"
                               : serial == "Q05" ? " busy: "
                                                 : " matches";
        EXPECT_NE(line.find(expected), std::string::npos) << line;
    }
    editor.StopDevice();
    ASSERT_EQ(Run({"set", "--sn", "Q02", "DspVolume", "120"}).exitCode, 0);
    EXPECT_EQ(Run({"verify", "--all", q}).exitCode, 0);
}

} // namespace
