// The cost of the analyzer views, each beside a floor measured in the same run:
// a view of the same size whose pass only clears its picture and hands it to
// the widget. The data is live: the engine's analyzer runs on its own thread,
// fed in real time with a voice-like signal (a gliding harmonic tone with noise,
// its loudness swelling), as the capture stream would feed it.
//
// 1. One pass of each view at 1000 x 360 and at 1920 x 540 (the meter at its
//    60-pixel width and the same height): mean and longest, and mean / floor.
// 2. The three workers at their periods (meter 20 ms, spectrum and waveform
//    100 ms) for S seconds in the studio's layout of a 1600 x 900 area (waveform
//    and spectrum 1540 x 450 each, the meter 60 x 900): each worker thread's CPU
//    time as a share of one core, the same for three floor views at the same
//    sizes and periods, the ratio, and the longest pass seen.
//
//   build/bin/kmViewsBench [--seconds S]      (default 10)
#include <pthread.h>
#include <time.h>

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ThreadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The analyzer as the engine runs it, fed by a thread that writes 10 ms of a
// voice-like signal every 10 ms.
class CLiveSource {
public:
    CLiveSource() : m_analyzer(&m_switches) {
        m_switches.whichFunction.store(4); // the studio's default window
        m_in.CreateBuffer();
        m_out.CreateBuffer();
        m_analyzer.SetFeeds(&m_in, &m_out);
        m_analyzer.Start();
        m_feeder = std::thread([this] { Feed(); });
    }
    ~CLiveSource() {
        m_stop.store(true);
        m_feeder.join();
        m_analyzer.Stop();
        m_analyzer.SetFeeds(nullptr, nullptr);
    }
    CAudioAnalyzer& Analyzer() { return m_analyzer; }
    // The newest block's loudest sample: the meter's endpoint peak.
    float Peak() const { return m_peak.load(); }

private:
    void Feed() {
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        std::vector<float> frames(2 * CAudioAnalyzer::kBlock);
        double phase = 0.0, t = 0.0;
        Clock::time_point next = Clock::now();
        while (!m_stop.load()) {
            float peak = 0.0f;
            for (int i = 0; i < CAudioAnalyzer::kBlock; ++i, t += 1.0 / 48000) {
                const double f0 = 140.0 + 60.0 * std::sin(2 * std::numbers::pi * 0.7 * t);
                const double loudness = 0.35 * (1.2 + std::sin(2 * std::numbers::pi * 0.4 * t));
                phase += 2 * std::numbers::pi * f0 / 48000;
                double v = 0.0;
                for (int h = 1; h <= 12; ++h)
                    v += std::sin(h * phase) / h;
                const float sample = float(loudness * v * 0.5) + noise(random);
                frames[2 * i] = frames[2 * i + 1] = sample;
                peak = std::max(peak, std::fabs(sample));
            }
            m_in.WriteFrames(frames.data(), CAudioAnalyzer::kBlock);
            m_out.WriteFrames(frames.data(), CAudioAnalyzer::kBlock);
            m_peak.store(std::min(peak, 1.0f));
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }

    _KM_ENGINE_SWITCHES m_switches;
    CAudioSharedMem m_in, m_out;
    CAudioAnalyzer m_analyzer;
    std::atomic<float> m_peak{0.0f};
    std::atomic<bool> m_stop{false};
    std::thread m_feeder;
};

// What every bench view records on its worker thread: that thread's CPU time so
// far, and the most CPU time one drawing pass took (preemption by other
// programs does not count there, as it does in the wall-clock longest pass).
struct CWorkerCpu {
    std::atomic<double> seconds{0.0};
    std::atomic<double> longestPass{0.0};
    std::mutex lock;
    std::vector<double> passes; // CPU seconds of each drawing tick (guarded by lock)
    template <class F> void Timer(size_t index, F&& run) {
        const double before = ThreadCpuSeconds();
        run();
        const double after = ThreadCpuSeconds();
        if (index == 0) {
            if (after - before > longestPass.load())
                longestPass.store(after - before);
            std::lock_guard<std::mutex> guard(lock);
            passes.push_back(after - before);
        }
        seconds.store(after);
    }
    // The CPU time (ms) that `share` of the drawing ticks stayed within.
    double PercentileMs(double share) {
        std::lock_guard<std::mutex> guard(lock);
        if (passes.empty())
            return 0.0;
        std::vector<double> sorted = passes;
        std::sort(sorted.begin(), sorted.end());
        return 1000.0 * sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))];
    }
};

class CBenchSpectrum : public CKMCoreSpectrumWnd {
public:
    explicit CBenchSpectrum(CLiveSource& source) : m_source(source) {}
    ~CBenchSpectrum() override { DoStop(); }
    CWorkerCpu cpu;
    using CKMCoreWnd::InvalidateBackdrop;

protected:
    bool FetchSpectrum(bool outSide, float* amp, float* peak) override {
        m_source.Analyzer().CopySpectrum(outSide, amp, peak);
        return true;
    }
    void OnTimer(size_t index) override {
        cpu.Timer(index, [&] { CKMCoreSpectrumWnd::OnTimer(index); });
    }

private:
    CLiveSource& m_source;
};

class CBenchWaveform : public CKMCoreWaveformWnd {
public:
    explicit CBenchWaveform(CLiveSource& source) : m_source(source) {}
    ~CBenchWaveform() override { DoStop(); }
    CWorkerCpu cpu;
    using CKMCoreWnd::InvalidateBackdrop;

protected:
    bool FetchPeaks(bool outSide, float* peaks, int count) override {
        return m_source.Analyzer().CopyDataPeaks(outSide, peaks, count) == count;
    }
    void OnTimer(size_t index) override {
        cpu.Timer(index, [&] { CKMCoreWaveformWnd::OnTimer(index); });
    }

private:
    CLiveSource& m_source;
};

class CBenchMeter : public CKMCorePeakWnd {
public:
    explicit CBenchMeter(CLiveSource& source) : m_source(source) {}
    ~CBenchMeter() override { DoStop(); }
    CWorkerCpu cpu;
    using CKMCoreWnd::InvalidateBackdrop;
    // The level step with the live peak in place of the endpoint meters'.
    void Step() { ApplyPeaks(m_source.Peak() * 0.8f, m_source.Peak()); }
    // A level step that always changes the bars (a pass with nothing new is skipped).
    void Swing() {
        m_swing = m_swing > 0.9f ? 0.05f : m_swing + 0.05f;
        ApplyPeaks(m_swing * 0.8f, m_swing);
    }

protected:
    void OnTimer(size_t index) override {
        cpu.Timer(index, [&] {
            if (index == 1)
                Step();
            else
                CKMCorePeakWnd::OnTimer(index);
        });
    }

private:
    CLiveSource& m_source;
    float m_swing = 0.05f;
};

// The floor: a pass that clears the picture and hands it over, nothing else.
class CFloorView : public CKMCoreWnd {
public:
    explicit CFloorView(std::chrono::milliseconds period) : CKMCoreWnd({period}, nullptr) {}
    ~CFloorView() override { DoStop(); }
    CWorkerCpu cpu;

protected:
    bool BuildResources() override { return true; }
    void FreeResources() override {}
    QColor Background() const override { return QColor(0x36, 0x36, 0x36); }
    void DrawContent(QPainter&, int, int) override {}
    void OnTimer(size_t index) override {
        cpu.Timer(index, [&] { CKMCoreWnd::OnTimer(index); });
    }
};

void Prepare(CKMCoreWnd& view, int w, int h) {
    view.resize(w, h);
    view.show();
    QCoreApplication::processEvents();
    view.CreateResource();
}

struct PassCost {
    double meanMs = 0, maxMs = 0;
};

// DoDraw on this thread, `passes` times after a warm-up; `between` runs before each.
PassCost TimePasses(CKMCoreWnd& view, int passes, const std::function<void()>& between = {}) {
    for (int i = 0; i < 10; ++i)
        view.DoDraw();
    PassCost cost;
    double total = 0;
    for (int i = 0; i < passes; ++i) {
        if (between)
            between();
        const Clock::time_point start = Clock::now();
        view.DoDraw();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        cost.maxMs = std::max(cost.maxMs, ms);
    }
    cost.meanMs = total / passes;
    return cost;
}

double LongestMs(const CKMCoreWnd& view) {
    return std::chrono::duration<double, std::milli>(view.GetLongestPass()).count();
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: kmViewsBench [--seconds S]\n");
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    CKMAudioEngine engine; // not initialised: the meter only needs one to draw
    CLiveSource source;
    std::this_thread::sleep_for(400ms); // the analysis frame fills with the signal

    std::printf("kmViewsBench: one pass (mean / longest, ms; ratio of the mean to the floor's; a pass that\n"
                "draws its backdrop again, as after a resize or a colour change, mean ms)\n");
    std::printf("%-10s %-11s %10s %10s %12s %8s %10s\n", "view", "size", "mean", "longest", "floor mean",
                "ratio", "backdrop");
    const int passes = 200;
    for (const QSize size : {QSize(1000, 360), QSize(1920, 540)}) {
        CBenchSpectrum spectrum(source);
        CBenchWaveform waveform(source);
        CBenchMeter meter(source);
        meter.SetCore(&engine);
        CFloorView wideFloor(100ms), meterFloor(20ms);
        Prepare(spectrum, size.width(), size.height());
        Prepare(waveform, size.width(), size.height());
        Prepare(meter, 60, size.height());
        Prepare(wideFloor, size.width(), size.height());
        Prepare(meterFloor, 60, size.height());
        const PassCost floorWide = TimePasses(wideFloor, passes);
        const PassCost floorMeter = TimePasses(meterFloor, passes);
        // Between passes the data moves on, as it would between two ticks.
        const auto wait = [] { std::this_thread::sleep_for(2ms); };
        const struct {
            const char* name;
            PassCost cost, floor, backdrop;
            int width;
        } rows[] = {
            {"spectrum", TimePasses(spectrum, passes, wait), floorWide,
             TimePasses(spectrum, 20, [&] { spectrum.InvalidateBackdrop(); }), size.width()},
            {"waveform", TimePasses(waveform, passes, wait), floorWide,
             TimePasses(waveform, 20, [&] { waveform.InvalidateBackdrop(); }), size.width()},
            {"meter", TimePasses(meter, passes, [&] { meter.Swing(); }), floorMeter,
             TimePasses(meter, 20, [&] { meter.InvalidateBackdrop(); }), 60},
            {"floor", floorWide, floorWide, floorWide, size.width()},
        };
        for (const auto& r : rows) {
            const std::string dims = std::to_string(r.width) + "x" + std::to_string(size.height());
            std::printf("%-10s %-11s %10.3f %10.3f %12.3f %8.1f %10.3f\n", r.name, dims.c_str(),
                        r.cost.meanMs, r.cost.maxMs, r.floor.meanMs, r.cost.meanMs / r.floor.meanMs,
                        r.backdrop.meanMs);
        }
    }

    // The studio's layout of 1600 x 900, all three workers at their periods.
    const auto runWorkers = [&](std::vector<CKMCoreWnd*> views, std::vector<CWorkerCpu*> cpus) {
        for (CKMCoreWnd* v : views)
            v->DoStart();
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        while (Clock::now() < end) {
            app.processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
        for (CKMCoreWnd* v : views)
            v->DoStop();
        std::vector<double> shares;
        for (CWorkerCpu* c : cpus)
            shares.push_back(100.0 * c->seconds.load() / seconds);
        return shares;
    };
    CBenchWaveform waveform(source);
    CBenchSpectrum spectrum(source);
    CBenchMeter meter(source);
    meter.SetCore(&engine);
    Prepare(waveform, 1540, 450);
    Prepare(spectrum, 1540, 450);
    Prepare(meter, 60, 900);
    // The first pass of a size draws the backdrop (measured above); the workers
    // are measured from the second on, as the studio runs them between resizes.
    for (CKMCoreWnd* v : {static_cast<CKMCoreWnd*>(&waveform), static_cast<CKMCoreWnd*>(&spectrum),
                          static_cast<CKMCoreWnd*>(&meter)})
        v->DoDraw();
    const std::vector<double> views =
        runWorkers({&waveform, &spectrum, &meter}, {&waveform.cpu, &spectrum.cpu, &meter.cpu});
    CFloorView floorWave(100ms), floorSpectrum(100ms), floorMeter(20ms);
    Prepare(floorWave, 1540, 450);
    Prepare(floorSpectrum, 1540, 450);
    Prepare(floorMeter, 60, 900);
    const std::vector<double> floors = runWorkers({&floorWave, &floorSpectrum, &floorMeter},
                                                  {&floorWave.cpu, &floorSpectrum.cpu, &floorMeter.cpu});

    std::printf("\nkmViewsBench: workers at their periods for %.0f s, 1600 x 900 studio layout "
                "(CPU %% of one core; longest pass in ms: wall clock, and CPU time of the pass)\n",
                seconds);
    std::printf("%-10s %-9s %8s %10s %9s %8s %8s %8s %8s\n", "view", "size", "cpu %", "floor %", "ratio",
                "longest", "cpu max", "cpu p99", "cpu p50");
    const char* names[] = {"waveform", "spectrum", "meter"};
    const char* sizes[] = {"1540x450", "1540x450", "60x900"};
    const CKMCoreWnd* viewObjects[] = {&waveform, &spectrum, &meter};
    CWorkerCpu* viewCpu[] = {&waveform.cpu, &spectrum.cpu, &meter.cpu};
    double longestCpu = 0;
    double total = 0, floorTotal = 0;
    for (int i = 0; i < 3; ++i) {
        total += views[i];
        floorTotal += floors[i];
        const double cpuMs = viewCpu[i]->longestPass.load() * 1000.0;
        longestCpu = std::max(longestCpu, cpuMs);
        CWorkerCpu* cpu = viewCpu[i];
        std::printf("%-10s %-9s %8.3f %10.3f %9.1f %8.2f %8.2f %8.2f %8.2f\n", names[i], sizes[i], views[i],
                    floors[i], views[i] / floors[i], LongestMs(*viewObjects[i]), cpuMs,
                    cpu->PercentileMs(0.99), cpu->PercentileMs(0.5));
    }
    std::printf("%-10s %-9s %8.3f %10.3f %9.1f\n", "all three", "", total, floorTotal, total / floorTotal);
    const double longestWall = std::max({LongestMs(waveform), LongestMs(spectrum), LongestMs(meter)});
    std::printf(
        "target: all three at most 2%% of one core: %s (%.3f %%); every pass at most 5 ms: CPU time %s "
        "(%.2f ms), wall clock %s (%.2f ms, includes waiting for a core)\n",
        total <= 2.0 ? "met" : "NOT met", total, longestCpu <= 5.0 ? "met" : "NOT met", longestCpu,
        longestWall <= 5.0 ? "met" : "NOT met", longestWall);
    return 0;
}
