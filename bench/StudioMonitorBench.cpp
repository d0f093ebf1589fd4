// The cost of the studio while it monitors a microphone with its three views
// live, beside `kmvox monitor` on the same simulated microphone in the same
// run (kmPairBench.h): the studio's window is kmStudioShot --no-picture (the
// first microphone selected and monitored, offscreen), and `kmvox monitor
// --json` runs for the same S seconds. Prints the ratios studio / kmvox.
//
//   build/bin/kmStudioMonitorBench [--seconds S]
//   KM_TEST_SERVER=pipewire build/bin/kmStudioMonitorBench [--seconds S]   (on a private PipeWire server)
#include <cstdio>

#include "kmPairBench.h"

int main(int argc, char** argv) {
    kmPairBench bench;
    bench.tool = "kmStudioMonitorBench";
    bench.ratioLabel = "studio / kmvox";
    bench.tempPrefix = "kmstudiobench";
    bench.windowProgram = true;
    bench.hangSeconds = 60.0;
    bench.sides = [](const std::string& dir, const std::string& bin, const std::string& seconds) {
        kmBenchSide studio = kmBenchSide::Make(
            "studio", {KM_STUDIO_SHOT, dir + "/none.png", "--seconds", seconds, "--no-picture"},
            dir + "/studio.out", dir + "/studio.err");
        kmBenchSide kmvox = kmBenchSide::Make(
            "kmvox monitor",
            {bin + "/kmvox", "monitor", "--json", "--seconds", seconds, "--log-dir", dir + "/log"},
            dir + "/kmvox.jsonl");
        return std::array<kmBenchSide, 2>{studio, kmvox};
    };
    bench.title = [](double seconds) {
        std::printf("kmStudioMonitorBench: %g s of a 1 kHz tone (-6 dBFS) from kmMicSim on a private %s "
                    "server, the studio (offscreen, all three views live) beside kmvox monitor on the same "
                    "microphone\n",
                    seconds, kmBenchServerKind());
    };
    return kmRunPairBench(argc, argv, bench);
}
