#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmTestKit/kmTestWait.h"

namespace {

using namespace std::chrono_literals;

constexpr float kFloor = 1e-12f;

bool WaitFor(const std::function<bool()>& condition) {
    return kmtest::WaitUntil(condition, 20s);
}

// The switches and the two feeds an analyzer reads; each test's analyzer is
// made after them and so goes (and joins its thread) before them.
class AnalyzerThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(in.CreateBuffer());
        ASSERT_TRUE(out.CreateBuffer());
    }
    // Feeds and a schedule whose first tick comes 1 ms after the start.
    void Prepare(CAudioAnalyzer& analyzer, std::chrono::milliseconds analysis,
                 std::chrono::milliseconds decay, std::chrono::milliseconds peakReset) {
        CAudioAnalyzer::Timing timing;
        timing.first = 1ms;
        timing.analysis = analysis;
        timing.decay = decay;
        timing.peakReset = peakReset;
        analyzer.SetFeeds(&in, &out);
        analyzer.SetTiming(timing);
    }

    _KM_ENGINE_SWITCHES sw;
    CAudioSharedMem in, out;
};

// The analyzer's own thread with a "capture" thread feeding it, two "view" threads
// reading every getter and the "studio" flipping switches, all at once (run under
// ThreadSanitizer in the sanitizer build). The timers are shortened so that decay and
// peak reset show within a fraction of a second.
TEST_F(AnalyzerThread, RunsStepsDecayAndResetWhileViewsRead) {
    {
        CAudioAnalyzer analyzer(&sw);
        Prepare(analyzer, 10ms, 1ms, 20ms);
        ASSERT_TRUE(analyzer.Start());
        EXPECT_TRUE(analyzer.IsRunning());
        EXPECT_TRUE(analyzer.Start()) << "a running analyzer counts as started";

        std::atomic<bool> feeding{true}, done{false};
        std::thread capture([&] {
            // a faint constant: bin 0 holds about 1.2, which decays to 0 in ~300 steps
            std::vector<float> frames(2 * 480, 0.0005f);
            while (feeding) {
                in.WriteFrames(frames.data(), 480);
                out.WriteFrames(frames.data(), 480);
                std::this_thread::sleep_for(5ms);
            }
        });
        std::atomic<double> sink{0};
        std::vector<std::thread> views;
        for (int v = 0; v < 2; ++v) {
            views.emplace_back([&] {
                double sum = 0;
                while (!done) {
                    for (int k = 0; k < 4096; k += 7)
                        sum += analyzer.GetSpectrumAmpIn(k) + analyzer.GetSpectrumAmpOut(k) +
                               analyzer.GetSpectrumAmpPeakIn(k) + analyzer.GetSpectrumAmpPeakOut(k);
                    for (int e = 0; e < 4800; e += 5)
                        sum += analyzer.GetDataPeakIn(e, 0) + analyzer.GetDataPeakOut(e, 0);
                }
                sink = sum;
            });
        }
        std::thread studio([&] {
            int i = 0;
            while (!done) {
                sw.bypass = (i & 1) != 0;
                sw.waveScale = (i % 3 == 0) ? 1 : 480;
                ++i;
                std::this_thread::sleep_for(1ms);
            }
        });

        EXPECT_TRUE(WaitFor([&] { return analyzer.GetDataPeakIn(0, 0) == 0.0005f; })) << "steps run";
        EXPECT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpIn(0) > 0.5f; }));
        EXPECT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpPeakIn(0) > 0.5f; }));
        feeding = false;
        capture.join();
        // silence: the held value decays to 0, then a reset clears the peak as well
        EXPECT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpIn(0) == kFloor; })) << "decay runs";
        EXPECT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpPeakIn(0) == kFloor; })) << "reset runs";
        EXPECT_TRUE(WaitFor([&] { return analyzer.GetDataPeakIn(0, 0) == 0.0f; }));

        analyzer.Stop();
        EXPECT_FALSE(analyzer.IsRunning());
        // stopped: nothing moves any more
        std::vector<float> frames(2 * 480, 0.25f);
        in.WriteFrames(frames.data(), 480);
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(analyzer.GetDataPeakIn(0, 0), 0.0f);
        // and it starts again
        ASSERT_TRUE(analyzer.Start());
        EXPECT_TRUE(WaitFor([&] {
            for (int e = 0; e < 4800; ++e) {
                if (analyzer.GetDataPeakIn(e, 0) == 0.25f)
                    return true;
            }
            return false;
        }));
        done = true;
        for (auto& v : views)
            v.join();
        studio.join();
    }
}

// A view reading the peak spectrum of a steady sound must never find it empty: the
// peak reset falls due together with a step and is published only with that step's
// peaks. Reading without pause over many resets would catch an empty spectrum
// between a reset and the next step.
TEST_F(AnalyzerThread, PeakSpectrumOfASteadySoundIsNeverReadEmptyAcrossResets) {
    CAudioAnalyzer analyzer(&sw);
    Prepare(analyzer, 10ms, 5ms, 20ms); // a reset every second step

    std::atomic<bool> feeding{true};
    std::thread capture([&] {
        std::vector<float> frames(2 * 480, 0.25f); // a constant: all its power is in bin 0
        while (feeding) {
            in.WriteFrames(frames.data(), 480);
            out.WriteFrames(frames.data(), 480);
            std::this_thread::sleep_for(5ms);
        }
    });
    ASSERT_TRUE(analyzer.Start());
    EXPECT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpPeakIn(0) > 1.0f; }));
    int reads = 0, empty = 0;
    const auto end = std::chrono::steady_clock::now() + 600ms; // about 30 resets
    while (std::chrono::steady_clock::now() < end) {
        ++reads;
        if (analyzer.GetSpectrumAmpPeakIn(0) == kFloor || analyzer.GetSpectrumAmpPeakOut(0) == kFloor)
            ++empty;
    }
    feeding = false;
    capture.join();
    analyzer.Stop();
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
}

// The held spectrum decays every decay period even while no step runs for a long
// time: what a view reads walks down the decay chain one value per period, in
// order, and stopping keeps what was shown last.
TEST_F(AnalyzerThread, HeldSpectrumDecaysBetweenStepsAndStopKeepsWhatWasShown) {
    CAudioAnalyzer analyzer(&sw);
    Prepare(analyzer, 2000ms, 40ms, 1000ms);      // one step, then none for two seconds
    std::vector<float> frames(2 * 4800, 0.0005f); // a whole frame: bin 0 holds about 1.2
    in.WriteFrames(frames.data(), 4800);
    out.WriteFrames(frames.data(), 4800);
    ASSERT_TRUE(analyzer.Start());
    ASSERT_TRUE(WaitFor([&] { return analyzer.GetSpectrumAmpIn(0) > 1.0f; }));

    // Read for 600 ms (about 15 decay periods); note each new value.
    std::vector<float> seen{analyzer.GetSpectrumAmpIn(0)};
    const auto end = std::chrono::steady_clock::now() + 600ms;
    while (std::chrono::steady_clock::now() < end) {
        const float v = analyzer.GetSpectrumAmpIn(0);
        if (v != seen.back())
            seen.push_back(v);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(seen.size(), 8u) << "the held value decays between steps";
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], CAudioAnalyzer::DecayValue(seen[i - 1])) << "one decay at a time, at " << i;

    const float shown = analyzer.GetSpectrumAmpIn(0);
    analyzer.Stop();
    const float kept = analyzer.GetSpectrumAmpIn(0);
    EXPECT_TRUE(kept == shown || kept == CAudioAnalyzer::DecayValue(shown)) << shown << " then " << kept;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(analyzer.GetSpectrumAmpIn(0), kept) << "stopped: nothing decays any more";
}

TEST_F(AnalyzerThread, StopWithoutStartAndDestroyWhileRunning) {
    {
        CAudioAnalyzer analyzer(&sw);
        analyzer.Stop(); // nothing runs: harmless
        EXPECT_FALSE(analyzer.IsRunning());
    }
    {
        CAudioAnalyzer analyzer(&sw); // the destructor joins the running thread
        ASSERT_TRUE(analyzer.Start());
    }
}

} // namespace
