// Child programs: start with an argument vector and environment, exit codes,
// waiting, terminating and the destructor's clean-up; the running-process check.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "kmPlatform/CProcess.h"
#include "kmPlatform/kmProcessList.h"
#include "kmPlatform/kmProgram.h"
#include "kmTestKit/kmTestFiles.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The helper program is expected next to the test executable; kmProgramFolder already ends its
// result with '/'.
std::string Child() {
    return kmProgramFolder() + "kmSystemTestChild";
}

// The child creates the file once it is set up; a bounded wait for it.
bool WaitForFile(const std::string& file) {
    // 2000 rounds of 5 ms give the child at least 10 seconds.
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(file))
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

std::vector<std::string> Lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    // Empty lines are kept as empty strings; the argument test relies on this for its empty
    // argument.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ProcessTest, ExitCodesOfFinishedPrograms) {
    struct {
        std::string program;
        std::vector<std::string> arguments;
        int exitCode;
    } const cases[] = {
        {"/bin/true", {}, 0},        {"/bin/false", {}, 1},           {"true", {}, 0}, // looked up in PATH
        {Child(), {"exit", "3"}, 3}, {Child(), {"exit", "255"}, 255},
    };
    for (const auto& c : cases) {
        // Reads arguments[1], so a case with arguments needs at least two of them.
        SCOPED_TRACE(c.program + " " + (c.arguments.empty() ? "" : c.arguments[1]));
        CProcess process;
        ASSERT_TRUE(process.Start(c.program, c.arguments)) << process.Error();
        EXPECT_GT(process.Pid(), 0);
        ASSERT_TRUE(process.Wait(30s));
        EXPECT_TRUE(process.HasExited());
        EXPECT_FALSE(process.IsRunning());
        EXPECT_EQ(process.ExitCode(), c.exitCode);
        // Zero means that no signal ended the child, which sets a plain exit apart from a kill.
        EXPECT_EQ(process.TermSignal(), 0);
    }
}

TEST(ProcessTest, ArgumentsAndEnvironmentReachTheChildAsGiven) {
    kmtest::CTempDir temp;
    const std::string out = temp / "args.txt";
    // Shell syntax stays literal: no shell is involved.
    const std::vector<std::string> arguments{"a b", "$(echo x)", "*", "", "semi;colon 'q'"};
    // In "record" mode the child writes its remaining arguments to the file, one per line,
    // followed by the value of KM_TEST_VAR.
    std::vector<std::string> childArgs{"record", out};
    childArgs.insert(childArgs.end(), arguments.begin(), arguments.end());

    ::setenv("KM_TEST_VAR", "from parent", 1);
    // With no environment given, the child sees the parent's value. A given entry overrides it and
    // is split at the first '=', so "KM_TEST_VAR=v=1 x" yields "v=1 x"; an empty value counts as a
    // value too.
    struct {
        std::vector<std::string> environment;
        std::string seen;
    } const cases[] = {
        {{}, "from parent"},
        {{"KM_TEST_VAR=v=1 x"}, "v=1 x"},
        {{"KM_OTHER=1", "KM_TEST_VAR="}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        CProcess process;
        ASSERT_TRUE(process.Start(Child(), childArgs, c.environment)) << process.Error();
        ASSERT_TRUE(process.Wait(30s));
        ASSERT_EQ(process.ExitCode(), 0);
        std::vector<std::string> expected = arguments;
        expected.push_back(c.seen);
        // All cases write to the same file, so an exact match also needs each child to start the
        // file afresh.
        EXPECT_EQ(Lines(out), expected);
    }
    ::unsetenv("KM_TEST_VAR");
}

TEST(ProcessTest, StandardFilesAreConnectedAsSet) {
    kmtest::CTempDir temp;
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // child starts.
    std::ofstream(temp / "in.txt") << "first line\n";
    CProcess process;
    process.SetStandardFiles(temp / "in.txt", temp / "out.txt", temp / "err.txt");
    ASSERT_TRUE(process.Start("/bin/sh", {"-c", "read x; echo \"got $x\"; echo oops >&2"}))
        << process.Error();
    ASSERT_TRUE(process.Wait(30s));
    EXPECT_EQ(process.ExitCode(), 0);
    EXPECT_EQ(Lines(temp / "out.txt"), std::vector<std::string>{"got first line"});
    EXPECT_EQ(Lines(temp / "err.txt"), std::vector<std::string>{"oops"});

    // An output that cannot be created is a failed start, not a child writing nowhere.
    process.SetStandardFiles("", temp / "no-such-folder/out.txt", "");
    // /bin/true itself can start, as an earlier test shows, so the failure comes from the output
    // file.
    EXPECT_FALSE(process.Start("/bin/true", {}));
    EXPECT_FALSE(process.Error().empty());
}

TEST(ProcessTest, SignalReachesARunningChildOnly) {
    kmtest::CTempDir temp;
    CProcess process;
    ASSERT_TRUE(process.Start(Child(), {"wait", temp / "ready"})) << process.Error();
    // Without this wait the signal could arrive before the child has finished setting up.
    ASSERT_TRUE(WaitForFile(temp / "ready"));
    process.Signal(SIGUSR1); // default action: the child ends
    ASSERT_TRUE(process.Wait(30s));
    EXPECT_EQ(process.TermSignal(), SIGUSR1);
    // Once reaped, the process id may be given to an unrelated process, so Signal must not use it
    // any more.
    process.Signal(SIGKILL); // ended and reaped: nothing is sent anywhere
    EXPECT_EQ(process.TermSignal(), SIGUSR1);
}

TEST(ProcessTest, StartFailuresAreReported) {
    CProcess process;
    EXPECT_FALSE(process.Start("/nonexistent/kmNoProgram", {}));
    EXPECT_NE(process.Error().find("kmNoProgram"), std::string::npos) << process.Error();
    EXPECT_FALSE(process.Start("kmNoProgramAnywhereInPath", {}));
    EXPECT_FALSE(process.Start("", {}));
    // An environment entry needs a non-empty name before its '='; both this one and the next are
    // refused before anything runs.
    EXPECT_FALSE(process.Start("/bin/true", {}, {"NO_EQUALS_SIGN"}));
    EXPECT_FALSE(process.Start("/bin/true", {}, {"=value"}));
    // A failed start leaves no process id, and does not count as a child that has exited either.
    EXPECT_EQ(process.Pid(), 0);
    EXPECT_FALSE(process.HasExited());
}

TEST(ProcessTest, WaitTimesOutAndTerminateEndsTheChild) {
    kmtest::CTempDir temp;
    CProcess process;
    ASSERT_TRUE(process.Start(Child(), {"wait", temp / "ready"})) << process.Error();
    ASSERT_TRUE(WaitForFile(temp / "ready"));
    // The refused start must leave the running child alone, which the checks below confirm.
    EXPECT_FALSE(process.Start("/bin/true", {})); // one child at a time
    EXPECT_FALSE(process.Wait(20ms));
    EXPECT_TRUE(process.IsRunning());
    EXPECT_FALSE(process.HasExited());
    // -1 stands for no exit code: here the child still runs, further down a signal ended it.
    EXPECT_EQ(process.ExitCode(), -1);

    // A watcher thread waits without limit; the terminate from here ends its wait.
    std::thread watcher([&process] { process.Wait(); });
    process.Terminate(30s);
    // The watcher may enter Wait before or after the child ends. It must return in both cases, or
    // this join would hang.
    watcher.join();
    EXPECT_TRUE(process.HasExited());
    EXPECT_EQ(process.TermSignal(), SIGTERM);
    EXPECT_EQ(process.ExitCode(), -1);

    // The object can start the next child.
    ASSERT_TRUE(process.Start("/bin/false", {}));
    ASSERT_TRUE(process.Wait(30s));
    EXPECT_EQ(process.ExitCode(), 1);
    // The new child replaces the old result: TermSignal was SIGTERM before this start.
    EXPECT_EQ(process.TermSignal(), 0);
}

TEST(ProcessTest, TerminateForcesAChildThatIgnoresTheRequest) {
    kmtest::CTempDir temp;
    CProcess process;
    ASSERT_TRUE(process.Start(Child(), {"ignore-term", temp / "ready"})) << process.Error();
    ASSERT_TRUE(WaitForFile(temp / "ready"));
    // The child ignores SIGTERM, so the 50 ms run out and Terminate goes on to SIGKILL.
    process.Terminate(50ms);
    EXPECT_TRUE(process.HasExited());
    EXPECT_EQ(process.TermSignal(), SIGKILL);
}

TEST(ProcessTest, ChildGetsDefaultSignalHandlingWhateverTheParentSet) {
    // This test process ignores and blocks SIGTERM; the child must not inherit either.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, and the blocked mask set below is inherited as
    // well, so Start has to reset both.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &old), 0);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &oldMask), 0);

    kmtest::CTempDir temp;
    CProcess process;
    ASSERT_TRUE(process.Start(Child(), {"wait", temp / "ready"})) << process.Error();
    ASSERT_TRUE(WaitForFile(temp / "ready"));
    process.Terminate(30s);
    // With either setting inherited, SIGTERM would not end the child, and the signal seen here
    // would not be SIGTERM.
    EXPECT_EQ(process.TermSignal(), SIGTERM);

    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGTERM, &old, nullptr);
}

TEST(ProcessTest, DestructorEndsAndReapsARunningChild) {
    kmtest::CTempDir temp;
    pid_t pid = 0;
    {
        CProcess process;
        ASSERT_TRUE(process.Start(Child(), {"wait", temp / "ready"})) << process.Error();
        ASSERT_TRUE(WaitForFile(temp / "ready"));
        pid = process.Pid();
        // Signal 0 sends nothing and only tests whether the process exists.
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    // Ended and reaped: not even a zombie is left.
    EXPECT_EQ(::kill(pid, 0), -1);
    // A zombie would still be found by kill, so ESRCH shows that the destructor also collected the
    // exit status.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessListTest, FindsRunningProgramsByExactName) {
    kmtest::CTempDir temp;
    // The process id in the names keeps them apart from those of another test run at the same
    // time.
    const std::string pid = std::to_string(::getpid());
    const std::string shortName = "kmPC" + pid;                   // under 15 characters
    // With process id 1234 the name has 22 characters, and the kernel keeps "kmProcCheck-123".
    const std::string longName = "kmProcCheck-" + pid + "-child"; // cut to 15 in the kernel
    for (const std::string& name : {shortName, longName}) {
        SCOPED_TRACE(name);
        const std::string program = temp / name;
        // The kernel names a process after its executable file, so a copy under the wanted name is
        // enough.
        fs::copy_file(Child(), program);
        fs::permissions(program, fs::perms::owner_all);
        EXPECT_FALSE(kmIsProcessRunning(name));

        CProcess process;
        ASSERT_TRUE(process.Start(program, {"wait", temp / (name + ".ready")})) << process.Error();
        ASSERT_TRUE(WaitForFile(temp / (name + ".ready")));
        EXPECT_TRUE(kmIsProcessRunning(name));
        EXPECT_FALSE(kmIsProcessRunning(name + "x"));
        // For the long name this has the same first 15 characters, so only the comparison with the
        // full executable name can reject it.
        EXPECT_FALSE(kmIsProcessRunning(name.substr(0, name.size() - 1)));
        if (name.size() > 15) {
            EXPECT_FALSE(kmIsProcessRunning(name.substr(0, 15))); // what the kernel keeps
        }
        EXPECT_FALSE(kmIsProcessRunning(temp / name)); // names carry no folder
        process.Terminate(30s);
        // Terminate has reaped the child by now, so no entry for it is left in /proc.
        EXPECT_FALSE(kmIsProcessRunning(name));
    }
    EXPECT_FALSE(kmIsProcessRunning(""));
}

} // namespace
