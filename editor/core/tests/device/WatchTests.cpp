// Profiles on plug-in: kmdsp assign and assignments, and kmdsp watch against a
// dozen simulated microphones whose audio side lives on a private sound server,
// as the studio finds them.
#include <signal.h>

#include <fstream>
#include <sstream>

#include "FleetSupport.h"
#include "kmPlatform/CMicLock.h"
#include "kmPlatform/CProcess.h"
#include "kmPlatform/kmProgram.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// Runs kmdsp watch as a child process whose standard output goes to a file, and judges it by that
// file and by the set commands that reached each simulated microphone. SetUp comes first because
// the simulator and kmdsp find the private sound server through the environment. A test then
// starts the simulator, stores its assignments, calls StartWatch, and only after that unplugs and
// plugs. The output file keeps growing through a test, so the waits compare how often a message
// has appeared with the number expected by then.
class Watch : public FleetTest {
protected:
    void SetUp() override {
        // A failed start ends SetUp here and the test body is skipped, but TearDown still runs, so
        // it has to cope with a watch that never started.
        ASSERT_TRUE(server.Start()) << server.Log();
        ::setenv("PULSE_SERVER", server.Address().c_str(), 1); // for the simulator and kmdsp
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        // Only the SIGTERM test ends the watch itself; the others, or a test that fails halfway,
        // leave it running until here.
        if (watch.IsRunning())
            watch.Terminate();
        FleetTest::TearDown();
    }
    void StartWatch(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"watch", "--step-pause", "0", "--restart-pause", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        watch.SetStandardFiles("", WatchOut(), Root() + "/watch.err");
        ASSERT_TRUE(watch.Start(kmProgramFolder() + "kmdsp", args)) << watch.Error();
        // A plug-in made before the watch is listening could be missed or taken for a microphone
        // already present, so no test may go on before this line appears.
        ASSERT_TRUE(WaitFor([&] { return Output().find("waiting for microphones") != std::string::npos; }))
            << Output();
    }
    static std::string WatchOut() { return Root() + "/watch.out"; }
    // Reads the whole file anew on each call; while the file does not exist yet the result is
    // empty, so polling just finds nothing.
    static std::string Output() {
        std::ifstream in(WatchOut());
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts plain substrings: "Profile applied: Q01" would also match a longer serial that begins
    // with Q01.
    static size_t Count(const std::string& what) {
        const std::string text = Output();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Unplugs and plugs a microphone in again; true once the watch told its outcome.
    bool Replug(const std::string& serial) {
        // Taken before the unplug, so that earlier applies do not count: with two so far, the wait
        // below needs a third. A refused apply prints another message and ends in false when the
        // wait runs out.
        const size_t before = Count("Profile applied: " + serial);
        if (Ctl({"unplug", serial}).exitCode != 0 || Ctl({"plug", serial}).exitCode != 0)
            return false;
        return WaitFor([&] { return Count("Profile applied: " + serial) > before; }, 20000);
    }

    kmtest::PulseServer server;
    CProcess watch;
};

TEST_F(Watch, AssignsByModelAndSerialAndListsThem) {
    StartFew();
    // Model 2 has no TPA setting but models 4 and 5 do, which is why q is refused for the P4207
    // below.
    const std::string q = WriteProfile("q", 2);
    const std::string p = WriteProfile("p", 4);
    const std::string broken = Root() + "/broken.profile";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // kmdsp reads it.
    std::ofstream(broken) << "<Profile>";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // 0 when the assignment was stored or removed, 1 when the profile is refused, 2 when the
        // command line is wrong.
        int exitCode;
        std::string text;
    };
    // The order matters, as the cases share one store: P01 first gets p, then q replaces it under
    // the same serial in other case.
    const std::vector<Case> cases = {
        {"by model", {"assign", "--model", "Q3100", q}, 0, "model Q3100: " + q + " on plug-in"},
        {"by serial", {"assign", "--sn", "p01", p}, 0, "microphone p01: " + p + " on plug-in"},
        {"the serial again, other case", {"assign", "--sn", "P01", q}, 0, "microphone P01: " + q},
        {"by model number", {"assign", "--model", "4", p}, 0, "model P420: "},
        {"removed", {"assign", "--sn", "Q09", "--none"}, 0, "microphone Q09: no profile on plug-in"},
        {"a profile short of the model's keys", {"assign", "--model", "P4207", q}, 1, "has no TPA"},
        {"a broken file", {"assign", "--sn", "Q01", broken}, 1, "not a profile file"},
        {"both targets",
         {"assign", "--sn", "Q01", "--model", "Q3100", q},
         2,
         "either --sn SERIAL or --model"},
        {"no target", {"assign", q}, 2, "either --sn SERIAL or --model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kmtest::RunResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
    // Has to run before StartWatch, since the note is expected only without a watch. It also
    // stores the Q01 entry listed below.
    const kmtest::RunResult note = Run({"assign", "--sn", "Q01", q});
    EXPECT_NE(note.out.find("kmdsp watch is not running"), std::string::npos) << note.out;
    EXPECT_NE(note.out.find("systemctl --user enable --now kelmarine-profile-watch.service"),
              std::string::npos);

    const kmtest::RunResult list = Run({"assignments"});
    // The net result of all the runs above: serials before models, P01 once and in capitals, model
    // number 4 as P420, and nothing from Q09 or the refused cases.
    EXPECT_EQ(Lines(list.out), (std::vector<std::string>{"serial P01                      " + q,
                                                         "serial Q01                      " + q,
                                                         "model  Q3100                    " + q,
                                                         "model  P420                     " + p}))
        << list.out;
    const kmtest::RunResult json = Run({"assignments", "--json"});
    EXPECT_NE(json.out.find("{\"by\": \"serial\", \"name\": \"P01\", \"profile\": \"" + q + "\"}"),
              std::string::npos)
        << json.out;

    StartWatch({"--skip-present"});
    const kmtest::RunResult running = Run({"assign", "--sn", "Q02", q});
    EXPECT_EQ(running.out.find("not running"), std::string::npos) << running.out;
}

// A profile by model and one by serial; each plug-in gets its profile once, the
// watch outlives the simulator and ends cleanly on SIGTERM. Four microphones:
// every apply waits out the device link's read window, so more would only add time.
TEST_F(Watch, AppliesOncePerPlugInAndOutlivesTheSimulator) {
    StartFew();
    const std::string q = WriteProfile("q", 2);
    // q2 must differ from q in its values, or the check on Q02 could not tell the serial's profile
    // from the model's.
    const std::string q2 = WriteProfile("q2", 2, {}, 1);
    ASSERT_EQ(Run({"assign", "--model", "Q3100", q}).exitCode, 0);
    ASSERT_EQ(Run({"assign", "--sn", "Q02", q2}).exitCode, 0);
    StartWatch({"--skip-present"});

    for (const char* serial : {"Q01", "Q02"})
        ASSERT_EQ(Ctl({"unplug", serial}).exitCode, 0);
    const auto plugged = std::chrono::steady_clock::now();
    for (const char* serial : {"Q01", "Q02"})
        ASSERT_EQ(Ctl({"plug", serial}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return SetCommands("Q01") > 0; })) << Output();
    const auto delay =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - plugged);
    // Recorded only, with no limit checked; the time includes both plug commands and the polling.
    RecordProperty("first_set_after_plug_ms", static_cast<int>(delay.count()));
    ASSERT_TRUE(WaitFor(
        [&] { return Count("Profile applied: Q01") == 1 && Count("Profile applied: Q02") == 1; }, 30000))
        << Output();
    EXPECT_EQ(Differences("Q01", 2, "q"), "");
    EXPECT_EQ(Differences("Q02", 2, "q2"), "") << "the serial's profile wins over the model's";
    // Q03 matches the model assignment too, but was present before the watch began and is left
    // alone by --skip-present. This must be checked before the restart, which plugs in every
    // microphone.
    EXPECT_EQ(SetCommands("Q03"), 0u) << "Q03 was not plugged in";
    // A later plug-in, seen after every event of Q01's: nothing more reached Q01.
    const size_t q01Sets = SetCommands("Q01");
    ASSERT_EQ(Ctl({"unplug", "P01"}).exitCode, 0);
    ASSERT_EQ(Ctl({"plug", "P01"}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Count("P01 (P420) plugged in; no profile assigned") == 1; }))
        << Output();
    EXPECT_EQ(SetCommands("Q01"), q01Sets) << "applied again without a plug-in";
    EXPECT_EQ(Count("Profile applied: Q01"), 1u) << Output();
    EXPECT_EQ(SetCommands("P01"), 0u) << "no profile is assigned to the P420";

    // The simulator goes away and comes back with factory settings: every
    // microphone is plugged in anew.
    sim.Stop();
    RestartSim();
    // The same watch still writes to the same file, so one apply from before and one from now make
    // 2.
    ASSERT_TRUE(WaitFor(
        [&] { return Count("Profile applied: Q01") == 2 && Count("Profile applied: Q02") == 2; }, 30000))
        << Output();
    EXPECT_EQ(Differences("Q01", 2, "q"), "");
    EXPECT_EQ(Differences("Q02", 2, "q2"), "");

    watch.Signal(SIGTERM);
    // The exit code and the closing message are checked only once the process has ended.
    ASSERT_TRUE(watch.Wait(std::chrono::seconds(30)));
    EXPECT_EQ(watch.ExitCode(), 0);
    EXPECT_NE(Output().find("kmdsp watch: ended"), std::string::npos) << Output();
}

// A microphone the editor holds is not fought for.
TEST_F(Watch, LeavesAHeldMicrophoneAlone) {
    StartFew();
    ASSERT_EQ(Run({"assign", "--model", "Q3100", WriteProfile("q", 2)}).exitCode, 0);
    StartWatch({"--skip-present"});
    ASSERT_EQ(Ctl({"unplug", "Q03"}).exitCode, 0);
    CMicLock editor; // what the editor holds while it is open on a microphone
    std::string error;
    // Taken while Q03 is unplugged, so the watch finds it held from the start; the lock lasts
    // until the test returns.
    ASSERT_TRUE(editor.Acquire(L"Q03", std::chrono::milliseconds(0), error)) << error;
    ASSERT_EQ(Ctl({"plug", "Q03"}).exitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Count("Profile not applied: Q03") == 1; }, 20000)) << Output();
    EXPECT_NE(Output().find("Q03 is in use by another program"), std::string::npos) << Output();
    // Means something only after the refusal was seen above; earlier, zero could just mean that
    // the watch had not tried yet.
    EXPECT_EQ(SetCommands("Q03"), 0u);
}

} // namespace
