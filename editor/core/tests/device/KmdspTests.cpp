/*
 * Runs the kmdsp command-line program as a separate process against simulated microphones and
 * checks its exit code, its two output streams, the bytes it sends and the settings it leaves
 * behind. A test calls StartSim with its microphones first and then Run; Ctl, State and Wire steer
 * or inspect the simulator between runs. Each run is a new process, so a later run sees the effect
 * of an earlier one through the simulated microphone or a saved profile. Exit code 1 marks a
 * failed operation, 2 wrong usage and 3 a device that was not found.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimTest.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmPlatform/kmProgram.h"

namespace {

class Kmdsp : public SimTest {
protected:
    static kmtest::RunResult Run(const std::vector<std::string>& args) { return RunProgram("kmdsp", args); }
    // Counts matches that don't overlap, because the search resumes after the whole match: "aa" is
    // found once in "aaa". The searched text must not be empty, or the position would not advance.
    static size_t Occurrences(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
            ++n;
        return n;
    }
    // A final line feed adds no empty element, so "a\nb\n" and "a\nb" both give two lines. Blank
    // lines in between are kept and count towards the sizes the tests expect.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// LG1 is the same product as K1 but has another manufacturer and lower API and firmware numbers,
// and must be missing from both listings. K1 is given no manufacturer, so the JSON shows the
// simulator's default for it.
TEST_F(Kmdsp, ListsTheMicrophonesItWouldOpen) {
    StartSim({"LG1:Q3100:1:16:Logitech", "K1:Q3100:3:17", "S2:P420:4:18:Silicon Laboratories"});
    const kmtest::RunResult text = Run({"list"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(Lines(text.out), (std::vector<std::string>{
                                   "SERIAL           PRODUCT                  MODEL  API   FW",
                                   "K1               Q3100                        2    3   17",
                                   "S2               P420                         4    4   18",
                               }));

    const kmtest::RunResult json = Run({"list", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n {\"serial\": \"K1\", \"product\": \"Q3100\", \"manufacturer\": \"KELMARINE\", "
              "\"model\": 2, \"api\": 3, \"fw\": 17},\n {\"serial\": \"S2\", \"product\": \"P420\", "
              "\"manufacturer\": \"Silicon Laboratories\", \"model\": 4, \"api\": 4, \"fw\": 18}\n]\n");
}

TEST_F(Kmdsp, ShowsEverySettingOfTheModel) {
    StartSim({"P1:P420:2:9"});
    // The serial number is given in lower case on purpose: p1 must find P1.
    const kmtest::RunResult text = Run({"show", "--sn", "p1"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    // One heading line plus one line for each of the 22 settings of this model. A setting added to
    // the model changes this number and the JSON count below.
    ASSERT_EQ(lines.size(), 1u + 22u);
    EXPECT_EQ(lines[0], "P1 P420 (model 4), API 0x02, FW 0x09");
    EXPECT_EQ(lines[1], "LPF              0  Off");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DspVolume      145  Normal, 0 dB"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OUT_VOLUME      24  Normal, 0 dB"), lines.end());
    EXPECT_EQ(text.out.find("DirVolume"), std::string::npos) << "model 4 has no direction settings";

    // API and firmware are plain decimal numbers in the JSON, while the text heading shows them as
    // two hex digits: 9 here, 0x09 there.
    const kmtest::RunResult json = Run({"show", "--sn", "P1", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(Occurrences(json.out, "\"value\": "), 22u);
    EXPECT_NE(json.out.find("\"DspVolume\": {\"value\": 145, \"text\": \"Normal, 0 dB\"}"),
              std::string::npos);
    EXPECT_NE(
        json.out.find("{\"serial\": \"P1\", \"product\": \"P420\", \"model\": 4, \"api\": 2, \"fw\": 9,"),
        std::string::npos);
}

TEST_F(Kmdsp, SetsOneSettingAndChecksTheStatus) {
    StartSim({"Q1:Q3100"});
    // The name is matched without regard to case, and the reply prints it in its proper spelling.
    kmtest::RunResult r = Run({"set", "--sn", "Q1", "dspvolume", "100"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "DspVolume = 100 (- 16.9 dB)\n");
    EXPECT_EQ(State("Q1").at("DspVolume"), 100);
    // 100 is 64 in hex. Looking at the last request also proves that kmdsp sends nothing more
    // after a successful set.
    EXPECT_EQ(Wire("Q1", '>').back(), "09 64");
    // Read as octal, 0145 would be 101, so the check for 145 tells the two readings apart.
    r = Run({"set", "--sn", "Q1", "dspvolume", "0145"}); // decimal with a leading zero, not octal
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(State("Q1").at("DspVolume"), 145);

    // Makes the simulator refuse one request. The write of LPF uses it up, so the status reset
    // that follows gets through.
    ASSERT_EQ(Ctl({"fail", "Q1", "1"}).exitCode, 0);
    r = Run({"set", "--sn", "Q1", "LPF", "0x3"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("refused LPF = 3"), std::string::npos) << r.err;
    const std::vector<std::string> wire = Wire("Q1", '>');
    // Guards the size() - 2 index below, which would wrap around with fewer than two requests.
    ASSERT_GE(wire.size(), 2u);
    EXPECT_EQ(wire[wire.size() - 2], "0D 03");
    EXPECT_EQ(wire.back(), "02 01 5A A5") << "status reset after the refusal";
    EXPECT_EQ(State("Q1").at("LPF"), 0);

    // TPA is a setting of other models, so this is a failed operation with exit code 1. A name
    // that no model knows, such as NOPE below, is wrong usage with exit code 2.
    r = Run({"set", "--sn", "Q1", "TPA", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Q3100 has no setting TPA"), std::string::npos) << r.err;

    // Usage errors. 256 and -1 lie just outside the range of one byte, and the last two rows leave
    // out the value and the serial number.
    struct Bad {
        std::vector<std::string> args;
        std::string message;
    } bad[] = {
        {{"set", "--sn", "Q1", "NOPE", "1"}, "unknown setting NOPE"},
        {{"set", "--sn", "Q1", "LPF", "256"}, "0 to 255"},
        {{"set", "--sn", "Q1", "LPF", "-1"}, "0 to 255"},
        {{"set", "--sn", "Q1", "ALC_VOLUME", "1"}, "read-only"},
        {{"set", "--sn", "Q1", "LPF"}, "takes 2 argument(s)"},
        {{"set", "LPF", "1"}, "needs --sn"},
    };
    // The message is looked up as a part of standard error, so the text around it is free to
    // change. It also names the row when the exit code differs.
    for (const Bad& b : bad) {
        r = Run(b.args);
        EXPECT_EQ(r.exitCode, 2) << b.message;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(Kmdsp, SaveThenApplyRestoresTheSettings) {
    StartSim({"A1:P420"});
    ASSERT_EQ(Run({"set", "--sn", "A1", "EQ_3_GAIN", "40"}).exitCode, 0);
    const std::string file = Root() + "/saved.profile";
    kmtest::RunResult r = Run({"save", "--sn", "A1", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(file);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of reading the file.
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 tries the match at the start of the text alone, which makes it a
    // "starts with" test.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Profile>\n\t<Device LPF=", 0), 0u)
        << xml;
    EXPECT_NE(xml.find("EQ_3_GAIN=\"40\""), std::string::npos);
    EXPECT_NE(xml.find("TPA=\"0\""), std::string::npos);

    // Both settings are moved away from their saved values, or an apply that did nothing would
    // pass. DspVolume was not set before the save, so its saved value is the 145 the simulator
    // starts with.
    ASSERT_EQ(Run({"set", "--sn", "A1", "EQ_3_GAIN", "10"}).exitCode, 0);
    ASSERT_EQ(Run({"set", "--sn", "A1", "DspVolume", "200"}).exitCode, 0);
    const std::map<std::string, int> before = State("A1");
    // Zero pauses keep the 21 steps from slowing the test down.
    r = Run({"apply", "--sn", "A1", file, "--step-pause", "0", "--restart-pause", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Each of the 21 steps prints a start line and a result line, so step n begins at index 2 * (n
    // - 1): the last one, step 21, is at 40 and 41.
    ASSERT_EQ(lines.size(), 2u * 21u);
    EXPECT_EQ(lines[0], "Apply profile DSP volume ...");
    EXPECT_EQ(lines[1], "Apply profile DSP volume sucessfully!");
    EXPECT_EQ(lines[40], "Apply profile Power Out Loop and mode ...");
    EXPECT_EQ(lines[41], "Apply profile Power Out Loop and mode sucessfully!");
    const std::map<std::string, int> after = State("A1");
    EXPECT_EQ(before.at("EQ_3_GAIN"), 10);
    EXPECT_EQ(after.at("EQ_3_GAIN"), 40);
    EXPECT_EQ(after.at("DspVolume"), 145);
}

TEST_F(Kmdsp, ApplyStopsAtTheFirstFailedStep) {
    StartSim({"B1:Q110"});
    const std::string file = Root() + "/b.profile";
    // The profile is saved before the refusals are switched on, so that they hit the apply alone.
    ASSERT_EQ(Run({"save", "--sn", "B1", file}).exitCode, 0);
    // 1000 refusals outlast the nine tries of a step, so no retry can succeed.
    ASSERT_EQ(Ctl({"fail", "B1", "1000"}).exitCode, 0);
    // The options are written with an equals sign here, while other tests put the value in the
    // next argument; both forms must work.
    const kmtest::RunResult r = Run({"apply", "--sn", "B1", file, "--step-pause=0", "--restart-pause=0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("apply stopped after 0 of 20 steps"), std::string::npos) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Nine tries of the first step with two lines each. Try n starts at index 2 * (n - 1), which
    // puts try 9 at 16, and the odd lines hold the errors. A second step would add more lines.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Apply profile DSP volume ...");
    EXPECT_EQ(lines[2], "Apply profile DSP volume try 2 ...");
    EXPECT_EQ(lines[16], "Apply profile DSP volume try 9 ...");
    for (size_t i = 1; i < lines.size(); i += 2)
        EXPECT_EQ(lines[i], "Apply profile DSP volume error!");

    const kmtest::RunResult missing = Run({"apply", "--sn", "B1", Root() + "/none.profile"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("no such profile file"), std::string::npos) << missing.err;
}

TEST_F(Kmdsp, ResetRestoresTheFactorySettings) {
    StartSim({"C1:Q3000"});
    // Moves a setting off its factory value first, so that the reset has something visible to
    // undo.
    ASSERT_EQ(Run({"set", "--sn", "C1", "DirBeam", "5"}).exitCode, 0);
    ASSERT_EQ(State("C1").at("DirBeam"), 5);
    const kmtest::RunResult r = Run({"reset", "--sn", "C1", "--reset-wait", "1000", "--restart-pause", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Wait for reset and restart device ...\n");
    EXPECT_EQ(State("C1").at("DirBeam"), 0);
    const std::vector<std::string> wire = Wire("C1", '>');
    // Searched in the whole log rather than at its end, because other requests may follow the
    // reset. It differs from the status reset of a refused set in its second byte, 00 instead of
    // 01.
    EXPECT_NE(std::find(wire.begin(), wire.end(), "02 00 5A A5"), wire.end());
}

TEST_F(Kmdsp, AMicrophoneInUseByAnotherProgramIsLeftAlone) {
    StartSim({"U1:Q3100"});
    // Opened in the test process itself, so kmdsp, a process of its own, meets a microphone that
    // is really held by another program.
    CMicDevice editor; // the editor holds the microphone open
    editor.serialNumber = L"U1";
    editor.StartDevice(editor.FindDeviceNumber(L"U1"));
    ASSERT_TRUE(editor.IsOpen());
    // Taken after the editor has opened the device, so its own requests are not counted against
    // kmdsp.
    const size_t sent = Wire("U1", '>').size();
    const kmtest::RunResult r = Run({"set", "--sn", "U1", "DspVolume", "100"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the microphone U1 is in use by another program"), std::string::npos) << r.err;
    EXPECT_EQ(Wire("U1", '>').size(), sent) << "nothing reached the microphone";
    editor.StopDevice();
    // The same command works once the device is released, which shows that the open editor was the
    // reason for the refusal.
    EXPECT_EQ(Run({"set", "--sn", "U1", "DspVolume", "100"}).exitCode, 0);
}

TEST_F(Kmdsp, ErrorsGoToStandardErrorWithTheirExitCodes) {
    StartSim({"E1:Q110"});
    // The rows with x.profile name a file that the test doesn't create, yet expect 2 and not the 1
    // of a missing profile: options are checked before the file is opened. The save row has
    // correct usage and fails on the missing folder, hence 1.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"show", "--sn", "NOPE"}, 3, "Device not found"},
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"list", "--sn", "E1"}, 2, "takes no --sn"},
        {{"reset", "--sn", "E1", "--json"}, 2, "--json is for list, show, apply --all"},
        {{"apply", "--sn", "E1", "--json", "x.profile"}, 2, "--json is for list, show, apply --all"},
        {{"apply", "x.profile"}, 2, "apply needs --sn SERIAL or --all"},
        {{"apply", "--all", "--sn", "E1", "x.profile"}, 2, "--sn SERIAL or --all, not both"},
        {{"apply", "--all", "--model", "Q9", "x.profile"}, 2, "--model needs a model number"},
        {{"apply", "--all", "--jobs", "0", "x.profile"}, 2, "--jobs needs a number from 1 to 64"},
        {{"show", "--sn", "E1", "--model", "Q110"}, 2, "--model is for"},
        {{"show", "--sn"}, 2, "--sn needs a serial number"},
        {{"apply", "--sn", "E1", "x.profile", "--step-pause", "soon"}, 2, "milliseconds"},
        {{"list", "--verbose"}, 2, "unknown option --verbose"},
        {{"save", "--sn", "E1", Root() + "/no/such/folder/x.profile"}, 1, "cannot create"},
    };
    for (const Case& c : cases) {
        const kmtest::RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }

    // Help that was asked for is a success and goes to standard output, unlike the usage errors
    // above.
    const kmtest::RunResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"list", "show", "set", "apply", "save", "reset", "--json", "--sn",
                             "--step-pause", "--restart-pause", "--reset-wait", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

} // namespace
