// Two programs measured side by side on one simulated microphone, in the same
// run: a private PulseAudio server, kmMicSim with a 1 kHz tone at -6 dBFS
// (microphone SN-BENCH, source kmmicsim_SN-BENCH), then both programs at once.
// For each: its CPU time (utime + stime of /proc/<pid>/stat, read once it has
// ended and before it is reaped), its share of one core over its own run time,
// its peak resident memory (VmHWM of /proc/<pid>/status, sampled every 50 ms
// until it ends), and the ratios of the first to the second.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct kmBenchSide {
    static kmBenchSide Make(const char* name, std::vector<std::string> argv, std::string out = "/dev/null",
                            std::string err = {}) {
        kmBenchSide side;
        side.name = name;
        side.argv = std::move(argv);
        side.out = std::move(out);
        side.err = std::move(err);
        return side;
    }

    const char* name = "";
    std::vector<std::string> argv; // argv[0] found in PATH
    std::string out = "/dev/null";
    std::string err;           // empty: the bench's own standard error
    bool stopAfterRun = false; // has no duration of its own: SIGINT once the run's seconds are over
    bool mustSucceed = true;   // the bench fails unless it exits with 0
};

struct kmPairBench {
    const char* tool = "";       // name in messages
    const char* tempPrefix = ""; // of the work folder in /tmp
    const char* ratioLabel = ""; // of the ratios' row, e.g. "kmvox / parec"
    bool windowProgram = false;  // XDG folders in the work folder and the offscreen platform
    double hangSeconds = 30.0;   // past the run: the programs are killed, the numbers are no use
    // The two sides for the work folder, the programs' folder and the seconds ("%g").
    std::function<std::array<kmBenchSide, 2>(const std::string& dir, const std::string& bin,
                                             const std::string& seconds)>
        sides;
    // The line above the table, given the seconds.
    std::function<void(double seconds)> title;
    // After the table; may be empty.
    std::function<void(const std::string& dir)> epilogue;
};

// Reads [--seconds S] (default 30) from the command line and runs the bench;
// returns the program's exit code.
int kmRunPairBench(int argc, char** argv, const kmPairBench& bench);
// "PipeWire" when KM_TEST_SERVER=pipewire picks the private server, else "PulseAudio".
const char* kmBenchServerKind();
