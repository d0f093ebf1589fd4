/*
 * Runs two programs at the same time on one simulated microphone and a private sound server, then
 * prints what each cost and the ratio of the first to the second. The environment is set before
 * the two are spawned, because they inherit it. A 50 ms poll then reads peak memory while a child
 * lives and CPU time once it has exited but is not yet reaped, keeping both in one Measured per
 * side. The result is 2 for bad arguments and 0 only when every side marked mustSucceed exited
 * with 0.
 */
#include "kmPairBench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kmTestKit/kmTestFiles.h"
#include "kmTestKit/kmTestMicSim.h"
#include "kmTestKit/kmTestPulse.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child with its standard output (and error, when given) in a file; argv[0] found in PATH.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err = {}) {
    // The pointers refer to the caller's strings, which outlive the spawn call; the list must end
    // in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno. A pid of -1 keeps the caller's
    // polling loop from starting.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

using kmtest::ReadFile;

// utime + stime of the whole process in seconds; -1 when unreadable.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')'); // the name may hold blanks
    if (close == std::string::npos)
        return -1.0;
    // Skipping ") " makes the first field read number 3, the state, so the count starts at 3 and
    // utime and stime fall on 14 and 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // The fields count clock ticks: at 100 ticks per second, 250 + 50 gives 3.0 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM in KiB; 0 when the process has no memory any more.
long PeakRssKiB(pid_t pid) {
    // atol skips the blanks after the six characters of "VmHWM:" and stops at the unit, so "VmHWM:
    // 51200 kB" gives 51200.
    std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

struct Measured {
    const char* name = "";
    pid_t pid = -1;
    Clock::time_point start;
    double wallSeconds = 0.0;
    // The -1 values here and in exitStatus stay in the printed table for a side that was never
    // seen to end.
    double cpuSeconds = -1.0;
    long peakKiB = 0;
    int exitStatus = -1;
    bool ended = false;
};

// Once ended: the CPU time read while it is a zombie, then reaped.
void Finish(Measured& m) {
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its /proc stat can still be read below. With WNOHANG a
    // running child also returns 0, but leaves si_pid at the zero set above.
    if (waitid(P_PID, static_cast<id_t>(m.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != m.pid)
        return;
    // The end is the moment the poll notices it, so the wall time can run about one poll interval
    // long.
    m.wallSeconds = std::chrono::duration<double>(Clock::now() - m.start).count();
    m.cpuSeconds = CpuSeconds(m.pid);
    int status = 0;
    waitpid(m.pid, &status, 0);
    // Death by a signal is reported as a shell does: SIGINT (2) gives 130.
    m.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.ended = true;
}

} // namespace

const char* kmBenchServerKind() {
    const char* kind = std::getenv("KM_TEST_SERVER");
    return kind != nullptr && std::string(kind) == "pipewire" ? "PipeWire" : "PulseAudio";
}

int kmRunPairBench(int argc, char** argv, const kmPairBench& bench) {
    double seconds = 30.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    // Written as a negation so that NaN is refused too; text that is no number becomes 0 and is
    // also refused.
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "%s: --seconds needs a number above 0\n", bench.tool);
        return 2;
    }
    // Declared before the server and the simulator, so it is destroyed after them; the simulator's
    // socket path lies inside it.
    const kmtest::CTempDir folder(bench.tempPrefix);
    if (!folder.Valid()) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string& dir = folder.Path();
    const std::string bin = std::filesystem::path(kmtest::ProgramBeside("kmMicSim")).parent_path().string();
    const std::string socket = dir + "/sim.sock";
    // Stays 1 on each failing branch below, all of which still reach sim.Stop().
    int rc = 1;

    const kmtest::PulseServer server;
    kmtest::CMicSimProcess sim(socket, bin + "/kmMicSim");
    if (!server.Ok()) {
        std::fprintf(stderr, "%s: no private %s server\n", bench.tool, kmBenchServerKind());
    } else {
        setenv("PULSE_SERVER", server.Address().c_str(), 1);
        setenv("KM_DEVICE_SIM", socket.c_str(), 1);
        setenv("KM_REGISTRY_ROOT", (dir + "/registry").c_str(), 1);
        if (bench.windowProgram) {
            setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }

        sim.SetOutputFiles("/dev/null", dir + "/sim.err");
        if (!sim.Start({"--signal", "tone:1000:-6", "--mic", "SN-BENCH:Q3000"}) ||
            !sim.WaitForSources(server.Address(), {"SN-BENCH"})) {
            std::fprintf(stderr, "%s: the simulator's source did not appear: %s\n", bench.tool,
                         sim.Error().c_str());
        } else {
            char secondsText[32];
            std::snprintf(secondsText, sizeof secondsText, "%g", seconds);
            const std::array<kmBenchSide, 2> sides = bench.sides(dir, bin, secondsText);
            std::array<Measured, 2> measured;
            for (size_t i = 0; i < 2; ++i) {
                measured[i].name = sides[i].name;
                measured[i].start = Clock::now();
                measured[i].pid = Spawn(sides[i].argv, sides[i].out, sides[i].err);
            }
            // Both sides share this end, counted from the first side's start.
            const auto runEnd = measured[0].start + std::chrono::duration<double>(seconds);
            std::array<bool, 2> stopped{};
            const auto allEnded = [&] { return measured[0].ended && measured[1].ended; };
            while (measured[0].pid > 0 && measured[1].pid > 0 && !allEnded()) {
                for (Measured& m : measured) {
                    if (m.ended)
                        continue;
                    // Read before Finish, since a zombie has no VmHWM line; the maximum keeps the
                    // last good value when the read gives 0.
                    m.peakKiB = std::max(m.peakKiB, PeakRssKiB(m.pid));
                    Finish(m);
                }
                for (size_t i = 0; i < 2; ++i)
                    if (sides[i].stopAfterRun && !stopped[i] && !measured[i].ended &&
                        Clock::now() >= runEnd) {
                        // Sent once per side. The loop goes on, so a later pass measures and reaps
                        // the child after it has shut down.
                        kill(measured[i].pid, SIGINT);
                        stopped[i] = true;
                    }
                // With 30 s and hangSeconds 60 this strikes after 90 s. Sides killed here keep
                // ended false, so a mustSucceed side fails the run.
                if (Clock::now() - measured[0].start >
                    std::chrono::duration<double>(seconds + bench.hangSeconds)) {
                    for (Measured& m : measured)
                        if (!m.ended)
                            kill(m.pid, SIGKILL);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (bench.title)
                bench.title(seconds);
            std::printf("%-14s %9s %10s %9s %12s %6s\n", "process", "run s", "CPU s", "CPU %", "VmHWM KiB",
                        "exit");
            for (const Measured& m : measured)
                std::printf("%-14s %9.2f %10.2f %9.2f %12ld %6d\n", m.name, m.wallSeconds, m.cpuSeconds,
                            m.wallSeconds > 0 ? 100.0 * m.cpuSeconds / m.wallSeconds : 0.0, m.peakKiB,
                            m.exitStatus);
            const Measured& a = measured[0];
            const Measured& b = measured[1];
            // Guards the divisors: an unfinished second side has CPU time -1 and wall time 0, and
            // no ratio is printed.
            if (b.cpuSeconds > 0 && b.peakKiB > 0 && b.wallSeconds > 0) {
                // The first two ratios differ when the run times do: 6 s of CPU in 30 s beside 2 s
                // in 20 s gives 3.0 for CPU time but 20 % / 10 % = 2.0 for the share.
                std::printf("%-14s %9s %10.1f %9.1f %12.1f\n", bench.ratioLabel, "",
                            a.cpuSeconds / b.cpuSeconds,
                            (a.cpuSeconds / a.wallSeconds) / (b.cpuSeconds / b.wallSeconds),
                            static_cast<double>(a.peakKiB) / static_cast<double>(b.peakKiB));
            }
            // Called while the temporary folder still exists, so it can read the files the two
            // sides wrote there.
            if (bench.epilogue)
                bench.epilogue(dir);
            rc = 0;
            for (size_t i = 0; i < 2; ++i) {
                if (!sides[i].mustSucceed || (measured[i].ended && measured[i].exitStatus == 0))
                    continue;
                rc = 1;
                if (!sides[i].err.empty())
                    std::fprintf(stderr, "%s", ReadFile(sides[i].err).c_str());
            }
        }
    }
    sim.Stop();
    return rc;
}
