// The cost of `kmvox monitor` beside a plain recorder of the same sound
// (kmPairBench.h): `kmvox monitor --json --seconds S` and `parec
// --latency-msec=10` on the microphone's source for S seconds, in the same
// run. Prints the ratios kmvox / parec and the last line kmvox printed.
// parec reads 10 ms fragments, as the engine's capture stream does: without
// --latency-msec PipeWire's pulse server hands it 2 s fragments (four wakes a
// second), which is no reference for a monitor.
//
//   build/bin/kmvoxMonitorBench [--seconds S]
//   KM_TEST_SERVER=pipewire build/bin/kmvoxMonitorBench [--seconds S]   (on a private PipeWire server)
#include <cstdio>
#include <fstream>

#include "kmPairBench.h"

int main(int argc, char** argv) {
    kmPairBench bench;
    bench.tool = "kmvoxMonitorBench";
    bench.ratioLabel = "kmvox / parec";
    bench.tempPrefix = "kmvoxbench";
    bench.sides = [](const std::string& dir, const std::string& bin, const std::string& seconds) {
        kmBenchSide kmvox = kmBenchSide::Make(
            "kmvox monitor",
            {bin + "/kmvox", "monitor", "--json", "--seconds", seconds, "--log-dir", dir + "/log"},
            dir + "/kmvox.jsonl");
        kmBenchSide parec =
            kmBenchSide::Make("parec", {"parec", "--device=kmmicsim_SN-BENCH", "--latency-msec=10",
                                        "--format=float32le", "--rate=48000", "--channels=1", "--raw"});
        parec.stopAfterRun = true; // parec has no duration of its own
        parec.mustSucceed = false; // it ends by SIGINT
        return std::array<kmBenchSide, 2>{kmvox, parec};
    };
    bench.title = [](double seconds) {
        std::printf("kmvoxMonitorBench: %g s of a 1 kHz tone (-6 dBFS) from kmMicSim on a private %s server, "
                    "parec --latency-msec=10 as the reference\n",
                    seconds, kmBenchServerKind());
    };
    bench.epilogue = [](const std::string& dir) {
        size_t lines = 0;
        std::string last;
        std::ifstream in(dir + "/kmvox.jsonl");
        for (std::string line; std::getline(in, line); ++lines)
            last = line;
        std::printf("kmvox printed %zu lines; the last: %s\n", lines, last.c_str());
    };
    return kmRunPairBench(argc, argv, bench);
}
