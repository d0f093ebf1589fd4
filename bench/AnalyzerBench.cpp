// One analysis step of both sides (feed pop, histories, peaks, window, transform,
// power, held and peak spectra) with the analyzer's own radix-2 transform, beside the
// same step built on FFTW's real transform (FFTW is used here only, for comparison),
// in the same run. Prints both, their ratio (target at most 1.5), the transforms
// alone, and the CPU share of one core at 100 steps per second (target at most 2 %),
// computed from the step, decay and reset costs and measured on the running thread
// (beside the cost of the same wake-ups with no work, which the system charges).
// Run: build/bin/kmAnalyzerBench
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmAudioEngine/CRadix2Fft.h"

namespace {

constexpr int N = IPowerTransform::kFrameSize;

// The power spectrum through FFTW's real-input transform, planned once (FFTW_MEASURE).
class CFftwPower final : public IPowerTransform {
public:
    CFftwPower() {
        m_in = fftwf_alloc_real(N);
        m_out = fftwf_alloc_complex(N / 2 + 1);
        m_plan = fftwf_plan_dft_r2c_1d(N, m_in, m_out, FFTW_MEASURE);
    }
    ~CFftwPower() override {
        fftwf_destroy_plan(m_plan);
        fftwf_free(m_in);
        fftwf_free(m_out);
    }
    void Power(const float* frame, float* power) override {
        // run on the frame itself when its alignment allows, as a real user would
        if (fftwf_alignment_of(const_cast<float*>(frame)) == fftwf_alignment_of(m_in)) {
            fftwf_execute_dft_r2c(m_plan, const_cast<float*>(frame), m_out);
        } else {
            std::memcpy(m_in, frame, N * sizeof(float));
            fftwf_execute(m_plan);
        }
        for (int k = 0; k < kBins; ++k)
            power[k] = m_out[k][0] * m_out[k][0] + m_out[k][1] * m_out[k][1];
    }

private:
    float* m_in = nullptr;
    fftwf_complex* m_out = nullptr;
    fftwf_plan m_plan = nullptr;
};

// A voice-like test signal: two tones and a little noise, 480-frame stereo packets.
std::vector<float> Packet(int64_t first) {
    std::vector<float> f(2 * 480);
    uint32_t seed = uint32_t(first) * 2654435761u;
    for (int i = 0; i < 480; ++i) {
        const double t = double(first + i) / 48000.0;
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / float(1 << 24) - 0.5f;
        f[2 * i] = f[2 * i + 1] = float(0.4 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                                        0.2 * std::sin(2 * std::numbers::pi * 1975.0 * t)) +
                                  0.01f * noise;
    }
    return f;
}

struct StepRig {
    explicit StepRig(std::unique_ptr<IPowerTransform> transform)
        : analyzer(std::make_unique<CAudioAnalyzer>(&sw, std::move(transform))) {
        in.CreateBuffer();
        out.CreateBuffer();
        analyzer->SetFeeds(&in, &out);
        for (int p = 0; p < 64; ++p)
            packets.push_back(Packet(int64_t(p) * 480));
    }
    // What happens every 10 ms: the capture thread's packet into both feeds, one step.
    void Once() {
        const auto& p = packets[next++ % packets.size()];
        in.WriteFrames(p.data(), 480);
        out.WriteFrames(p.data(), 480);
        analyzer->Step();
    }
    _KM_ENGINE_SWITCHES sw;
    CAudioSharedMem in, out;
    std::unique_ptr<CAudioAnalyzer> analyzer;
    std::vector<std::vector<float>> packets;
    size_t next = 0;
};

void RunStep(benchmark::State& state, std::unique_ptr<IPowerTransform> transform) {
    StepRig rig(std::move(transform));
    rig.sw.bypass = false;
    for (int i = 0; i < 16; ++i)
        rig.Once();
    for (auto _ : state)
        rig.Once();
    benchmark::DoNotOptimize(rig.analyzer->GetSpectrumAmpIn(85));
}

void BM_StepRadix2(benchmark::State& state) {
    RunStep(state, std::make_unique<CRadix2Fft>());
}
void BM_StepFftw(benchmark::State& state) {
    RunStep(state, std::make_unique<CFftwPower>());
}

void RunTransform(benchmark::State& state, IPowerTransform& t) {
    alignas(64) static float frame[N];
    alignas(64) static float power[N];
    const auto p = Packet(0);
    for (int n = 0; n < N; ++n)
        frame[n] = p[2 * (n % 480)] * float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / (N - 1)));
    for (auto _ : state) {
        t.Power(frame, power);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(power[10]);
}

void BM_TransformRadix2(benchmark::State& state) {
    auto t = std::make_unique<CRadix2Fft>();
    RunTransform(state, *t);
}
void BM_TransformFftw(benchmark::State& state) {
    CFftwPower t;
    RunTransform(state, t);
}

void BM_Decay(benchmark::State& state) {
    StepRig rig(nullptr);
    for (int i = 0; i < 16; ++i)
        rig.Once();
    for (auto _ : state)
        rig.analyzer->Decay();
}

void BM_ResetPeaks(benchmark::State& state) {
    StepRig rig(nullptr);
    for (auto _ : state)
        rig.analyzer->ResetPeaks();
}

// Keeps the console table and remembers the median CPU time per iteration (µs).
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.aggregate_name == "median")
                medianUs[r.run_name.function_name] = r.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> medianUs;
};

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The analyzer thread as the engine runs it (default timers), fed by a capture
// stand-in every 10 ms, for `seconds`: its CPU time is the process's CPU time less
// the feeder's own and this thread's.
double MeasureThreadShare(double seconds) {
    _KM_ENGINE_SWITCHES sw;
    CAudioSharedMem in, out;
    in.CreateBuffer();
    out.CreateBuffer();
    CAudioAnalyzer analyzer(&sw);
    analyzer.SetFeeds(&in, &out);
    std::atomic<bool> run{true};
    std::atomic<double> feederCpu{0};
    std::thread feeder([&] {
        auto next = std::chrono::steady_clock::now();
        int64_t t = 0;
        while (run) {
            const auto p = Packet(t);
            in.WriteFrames(p.data(), 480);
            out.WriteFrames(p.data(), 480);
            t += 480;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        feederCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    const double mine0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    analyzer.Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    analyzer.Stop();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    run = false;
    feeder.join();
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double mine = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mine0;
    // the feeder started before process0; its whole CPU time is an upper bound of its share
    return 100.0 * (process - mine - feederCpu.load()) / wall;
}

// The same wake-up schedule with no work at all (a timed wait on the 5 ms grid, which
// holds the 10 ms and 1000 ms ticks as well): what the system charges for the 200
// wake-ups per second by themselves.
double MeasureIdleWakeShare(double seconds) {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    double cpu = 0;
    std::thread idle([&] {
        std::unique_lock<std::mutex> guard(lock);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += std::chrono::milliseconds(5);
            if (wake.wait_until(guard, next, [&] { return stop; }))
                break;
        }
        cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    });
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    wake.notify_all();
    idle.join();
    return 100.0 * cpu / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
}

} // namespace

BENCHMARK(BM_StepRadix2)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_StepFftw)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransformRadix2)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_TransformFftw)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Decay)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResetPeaks)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& m = reporter.medianUs;
    if (!m.count("BM_StepRadix2") || !m.count("BM_StepFftw"))
        return 0; // filtered run: no summary
    const double mine = m["BM_StepRadix2"], fftw = m["BM_StepFftw"];
    std::printf("\nanalysis step, both sides (median CPU time):\n");
    std::printf("  radix-2 (ours)      %8.2f us\n", mine);
    std::printf("  FFTW real transform %8.2f us\n", fftw);
    std::printf("  ratio               %8.2f   (target <= 1.5)\n", mine / fftw);
    if (m.count("BM_TransformRadix2") && m.count("BM_TransformFftw"))
        std::printf("  transforms alone    %8.2f us vs %.2f us (ratio %.2f)\n", m["BM_TransformRadix2"],
                    m["BM_TransformFftw"], m["BM_TransformRadix2"] / m["BM_TransformFftw"]);
    const double decay = m.count("BM_Decay") ? m["BM_Decay"] : 0.0;
    const double reset = m.count("BM_ResetPeaks") ? m["BM_ResetPeaks"] : 0.0;
    // per second: 100 steps, 200 decays, 1 reset
    const double share = (100.0 * mine + 200.0 * decay + reset) / 1e6 * 100.0;
    std::printf(
        "CPU share of one core at 100 steps/s (steps, 200 decays, 1 reset): %.3f %% (target <= 2 %%)\n",
        share);
    std::printf("measured on the running analyzer thread over 3 s:                  %.3f %%\n",
                MeasureThreadShare(3.0));
    std::printf("  for comparison, 200 timed wake-ups per second doing nothing:       %.3f %%\n",
                MeasureIdleWakeShare(3.0));
    return 0;
}
