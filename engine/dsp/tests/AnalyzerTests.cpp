#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmSupport/kmMeter.h"

namespace {

constexpr int kBlock = CAudioAnalyzer::kBlock;
constexpr float kFloor = 1e-12f;
constexpr double kBinHz = 48000.0 / 4096.0; // 11.71875

using Block = std::vector<float>;
using Generator = std::function<float(int64_t)>; // sample value at time t

Block Make(const Generator& g, int64_t first = 0) {
    Block b(kBlock);
    for (int i = 0; i < kBlock; ++i)
        b[i] = g(first + i);
    return b;
}

Generator Sine(double hz, double amplitude = 1.0) {
    return [=](int64_t t) {
        return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(t) / 48000.0));
    };
}

Generator Constant(float v) {
    return [=](int64_t) { return v; };
}

// The engine's switches, the two feeds as the capture engine holds them, and the
// analyzer driven step by step without its thread.
class Rig {
public:
    Rig() {
        EXPECT_TRUE(in.CreateBuffer());
        EXPECT_TRUE(out.CreateBuffer());
        analyzer->SetFeeds(&in, &out);
    }

    // Pushes a block into a feed as the capture thread does (left channel of frames).
    static void Push(CAudioSharedMem& feed, const Block& block) {
        std::vector<float> frames(2 * block.size());
        for (size_t i = 0; i < block.size(); ++i)
            frames[2 * i] = frames[2 * i + 1] = block[i];
        feed.WriteFrames(frames.data(), uint32_t(block.size()));
    }

    // One step with the same block in both feeds, or different ones.
    void Step(const Block& inBlock) { Step(inBlock, inBlock); }
    void Step(const Block& inBlock, const Block& outBlock) {
        Push(in, inBlock);
        Push(out, outBlock);
        analyzer->Step();
    }
    // `steps` consecutive blocks of a signal, continuing its time.
    void Run(const Generator& g, int steps) {
        for (int s = 0; s < steps; ++s, t += kBlock)
            Step(Make(g, t));
    }

    std::vector<float> Frame(bool outSide = false) const {
        std::vector<float> f(CAudioAnalyzer::kFrame);
        analyzer->GetAnalysisFrame(outSide, f.data());
        return f;
    }

    _KM_ENGINE_SWITCHES sw;
    CAudioSharedMem in, out;
    std::unique_ptr<CAudioAnalyzer> analyzer = std::make_unique<CAudioAnalyzer>(&sw);
    int64_t t = 0;
};

int ArgMax(const std::function<float(int)>& get) {
    int best = 0;
    for (int k = 1; k < CAudioAnalyzer::kBins; ++k) {
        if (get(k) > get(best))
            best = k;
    }
    return best;
}

TEST(Analyzer, FullScaleSineAt1000HzPeaksNearBin85) {
    Rig rig; // Hamming, real time, bypass set: the defaults
    rig.Run(Sine(1000.0), 10);
    const auto& a = *rig.analyzer;
    EXPECT_EQ(ArgMax([&](int k) { return a.GetSpectrumAmpIn(k); }), 85);
    EXPECT_EQ(ArgMax([&](int k) { return a.GetSpectrumAmpPeakIn(k); }), 85);
    EXPECT_GT(a.GetSpectrumAmpIn(85), 1e5f);
    for (int k = 2048; k < 4096; ++k) {
        ASSERT_EQ(a.GetSpectrumAmpIn(k), kFloor) << k;
        ASSERT_EQ(a.GetSpectrumAmpOut(k), kFloor) << k;
        ASSERT_EQ(a.GetSpectrumAmpPeakIn(k), kFloor) << k;
        ASSERT_EQ(a.GetSpectrumAmpPeakOut(k), kFloor) << k;
    }
}

// The frame is the newest 4096 samples in time order: a tone shows as one peak at its
// own frequency, also when 10 ms is not a whole number of its periods.
TEST(Analyzer, ToneShowsAsOnePeakAtItsFrequency) {
    for (double hz : {1000.0, 1025.0, 1234.0, 3000.0, 17000.0}) {
        SCOPED_TRACE(std::to_string(hz) + " Hz");
        Rig rig;
        rig.sw.bypass = false; // the "out" held spectrum is the last step's power
        rig.Run(Sine(hz), 10);
        const auto& a = *rig.analyzer;
        const auto get = [&](int k) { return a.GetSpectrumAmpOut(k); };
        const double centre = hz / kBinHz;
        const int top = ArgMax(get);
        EXPECT_LE(std::fabs(top - centre), 1.0);
        for (int k = 0; k < 2048; ++k) {
            if (std::fabs(k - centre) > 3.0) {
                ASSERT_LT(get(k), 1e-3f * get(top)) << "bin " << k;
            }
        }
    }
}

TEST(Analyzer, ConstantOneWithoutWindowGivesN2InBin0) {
    for (int function : {0, 10, -1, 1000}) { // 0 and every value outside 1 to 9: no window
        SCOPED_TRACE("window " + std::to_string(function));
        Rig rig;
        rig.sw.whichFunction = function;
        rig.Run(Constant(1.0f), 9); // 4320 samples: the whole frame
        EXPECT_EQ(rig.analyzer->GetSpectrumAmpIn(0), 16777216.0f);
        for (float v : rig.Frame())
            ASSERT_EQ(v, 1.0f);
    }
}

// Window weights from the textbook formulas in long double, written independently of
// the analyzer's form; the analyzer's single-precision weights must match within
// float rounding, which also tells the denominators (4095, 4096, 2048) apart.
TEST(Analyzer, WindowFunctionsMatchTheirFormulas) {
    using LD = long double;
    const LD pi = std::numbers::pi_v<LD>;
    const auto cosine = [&](std::vector<LD> a) {
        return [=](int n) {
            LD w = 0;
            for (size_t i = 0; i < a.size(); ++i)
                w += a[i] * std::cos(2 * pi * LD(i) * n / 4095);
            return w;
        };
    };
    const auto gauss = [&](LD a) {
        return [=](int n) {
            const LD x = LD(n) / 4096 - 0.5L;
            return std::exp(-2 * a * a * x * x);
        };
    };
    struct Case {
        int index;
        const char* label;
        std::function<LD(int)> w;
    } cases[] = {
        {0, "Rectangular", [](int) { return 1.0L; }},
        {1, "Bartlett", [](int n) { return 1.0L - std::fabs(LD(n) - 2048) / 2048; }},
        {2, "Hamming", cosine({0.54L, -0.46L})},
        {3, "Hanning", cosine({0.5L, -0.5L})},
        {4, "Blackman", cosine({0.42L, -0.5L, 0.08L})},
        {5, "Blackman-Harris", cosine({0.35875L, -0.48829L, 0.14128L, -0.01168L})},
        {6, "Welch", [](int n) { return (1 - LD(n) / 4096) * (4 * LD(n) / 4096); }},
        {7, "Gaussian (a=2.5)", gauss(2.5L)},
        {8, "Gaussian (a=3.5)", gauss(3.5L)},
        {9, "Gaussian (a=4.5)", gauss(4.5L)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.sw.whichFunction = c.index;
        rig.Run(Constant(1.0f), 9);
        const auto frame = rig.Frame();
        LD worst = 0;
        for (int n = 0; n < 4096; ++n)
            worst = std::max(worst, std::fabs(frame[n] - c.w(n)));
        EXPECT_LT(worst, 2e-7L);
        // a sample other than 1 is multiplied by the same weight
        Rig half;
        half.sw.whichFunction = c.index;
        half.Run(Constant(-0.75f), 9);
        const auto scaled = half.Frame();
        for (int n = 0; n < 4096; n += 97)
            ASSERT_NEAR(scaled[n], -0.75L * c.w(n), 2e-7L) << n;
    }
}

TEST(Analyzer, WaveScaleSetsPeaksPerStep) {
    struct Case {
        int32_t scale;
        int peaks;
        bool negative;
    } cases[] = {
        {480, 1, false}, {240, 2, false}, {7, 68, false}, {1, 480, false}, {481, 0, false},
        {0, 0, false},   {480, 1, true},  {7, 68, true},  {1, 480, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.negative ? ", negative block" : ""));
        Rig rig;
        rig.sw.waveScale = 1;
        rig.Step(Make(Constant(0.9f))); // entries 0 to 479: 0.9
        rig.sw.waveScale = c.scale;
        const float sign = c.negative ? -1.0f : 1.0f;
        const Block ramp = Make([&](int64_t i) { return sign * float(i + 1) / 1000.0f; });
        rig.Step(ramp);
        const auto& a = *rig.analyzer;
        for (int e = 0; e < c.peaks; ++e) {
            // entry 0 is the newest group; a group's peak is its largest positive sample
            const float expected = c.negative ? 0.0f : float((c.peaks - e) * c.scale) / 1000.0f;
            ASSERT_EQ(a.GetDataPeakIn(e, 0), expected) << "entry " << e;
            ASSERT_EQ(a.GetDataPeakOut(e, 0), expected) << "entry " << e;
        }
        EXPECT_EQ(a.GetDataPeakIn(c.peaks, 0), 0.9f) << "exactly " << c.peaks << " new entries";
        EXPECT_EQ(a.GetDataPeakIn(c.peaks + 479, 0), 0.9f);
        EXPECT_EQ(a.GetDataPeakIn(c.peaks + 480, 0), 0.0f);
    }
}

TEST(Analyzer, WaveformHistoryRunsFromNewestToOldestAndWraps) {
    Rig rig;
    rig.sw.waveScale = 1;
    const auto v = [](int64_t t) { return float(t + 1) / 100000.0f; };
    rig.Run(v, 10); // 4800 samples, one peak each
    const auto& a = *rig.analyzer;
    for (int e = 0; e < 4800; ++e)
        ASSERT_EQ(a.GetDataPeakIn(e, 0), v(4799 - e)) << e;
    EXPECT_EQ(a.GetDataPeakIn(0, 0), v(4799));    // the newest
    EXPECT_EQ(a.GetDataPeakIn(4799, 0), v(0));    // the oldest
    EXPECT_EQ(a.GetDataPeakIn(0, 1), v(4798));    // shift offsets the index
    EXPECT_EQ(a.GetDataPeakIn(4799, 1), v(4799)); // and wraps at both ends
    EXPECT_EQ(a.GetDataPeakIn(0, -1), v(0));
    EXPECT_EQ(a.GetDataPeakOut(4800, 0), v(4799));
    rig.Run(v, 1); // one more block: the oldest 480 fall off
    EXPECT_EQ(a.GetDataPeakIn(4799, 0), v(480));
}

TEST(Analyzer, DecayRule) {
    struct Case {
        float from, to;
    } cases[] = {
        {5000.0f, 4900.0f}, {1000.0f, 900.0f}, {999.0f, 989.0f}, {100.0f, 90.0f},
        {10.0f, 9.0f},      {1.0f, 0.9f},      {0.1f, 0.09f},    {0.01f, 0.009f},
        {0.005f, 0.0049f},  {0.00005f, 0.0f},  {0.0f, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(CAudioAnalyzer::DecayValue(c.from), c.to) << c.from;

    float v = 5000.0f;
    int steps = 0;
    for (; v > 0.0f && steps < 10000; ++steps) {
        if (steps == 41) {
            EXPECT_EQ(v, 900.0f); // 100 per step down to 900, then by 10
        }
        v = CAudioAnalyzer::DecayValue(v);
    }
    EXPECT_EQ(steps, 537);
}

// Decay applies the rule to every bin of both held spectra: the "in" held values and
// the "out" power of a noisy tone without window span every decade of the rule.
TEST(Analyzer, DecayAppliesTheRuleToEveryBin) {
    Rig rig;
    rig.sw.whichFunction = 0;
    rig.sw.bypass = false;
    uint32_t seed = 1;
    rig.Run(
        [&](int64_t t) {
            seed = seed * 1664525u + 1013904223u;
            return 0.3f * float(std::sin(0.05 * double(t))) +
                   0.01f * (float(seed >> 8) / float(1 << 24) - 0.5f);
        },
        9);
    auto& a = *rig.analyzer;
    for (int round = 0; round < 3; ++round) {
        std::vector<float> in(2048), out(2048);
        int decades[8] = {};
        for (int k = 0; k < 2048; ++k) {
            in[k] = a.GetSpectrumAmpIn(k) == kFloor ? 0.0f : a.GetSpectrumAmpIn(k);
            out[k] = a.GetSpectrumAmpOut(k) == kFloor ? 0.0f : a.GetSpectrumAmpOut(k);
            for (float v : {in[k], out[k]})
                ++decades[std::clamp(int(std::floor(std::log10(std::max(v, 1e-9f)))) + 4, 0, 7)];
        }
        for (int d = 0; d < 8; ++d)
            EXPECT_GT(decades[d], 0) << "no held value in decade 1e" << d - 4;
        a.Decay();
        for (int k = 0; k < 2048; ++k) {
            const float expectIn = CAudioAnalyzer::DecayValue(in[k]);
            const float expectOut = CAudioAnalyzer::DecayValue(out[k]);
            ASSERT_EQ(a.GetSpectrumAmpIn(k), expectIn == 0.0f ? kFloor : expectIn) << "bin " << k;
            ASSERT_EQ(a.GetSpectrumAmpOut(k), expectOut == 0.0f ? kFloor : expectOut) << "bin " << k;
        }
    }
}

// A held value of exactly 100 (a constant of 10/4096 without window) decays through
// the decade boundaries 100, 10 and 1 exactly as the rule says, down to 0.
TEST(Analyzer, DecayCrossesDecadeBoundariesAsTheRuleSays) {
    Rig rig;
    rig.sw.whichFunction = 0;
    rig.Run(Constant(10.0f / 4096.0f), 9);
    auto& a = *rig.analyzer;
    ASSERT_EQ(a.GetSpectrumAmpIn(0), 100.0f);
    float expected = 100.0f;
    int steps = 0;
    while (expected > 0.0f) {
        a.Decay();
        expected = CAudioAnalyzer::DecayValue(expected);
        ++steps;
        ASSERT_EQ(a.GetSpectrumAmpIn(0), expected == 0.0f ? kFloor : expected) << "after " << steps;
    }
}

TEST(Analyzer, DecayLowersHeldSpectraAndResetClearsPeaks) {
    Rig rig;
    rig.sw.whichFunction = 0;
    rig.sw.bypass = false;
    rig.Run(Constant(1.0f), 9);
    auto& a = *rig.analyzer;
    a.Decay();
    EXPECT_EQ(a.GetSpectrumAmpIn(0), 16777216.0f - 100.0f);
    EXPECT_EQ(a.GetSpectrumAmpOut(0), 16777216.0f - 100.0f);
    EXPECT_EQ(a.GetSpectrumAmpPeakIn(0), 16777216.0f);
    EXPECT_EQ(a.GetSpectrumAmpPeakOut(0), 16777216.0f);
    a.ResetPeaks();
    EXPECT_EQ(a.GetSpectrumAmpPeakIn(0), kFloor);
    EXPECT_EQ(a.GetSpectrumAmpPeakOut(0), kFloor);
    EXPECT_EQ(a.GetSpectrumAmpIn(0), 16777216.0f - 100.0f);
    // silence: the "in" curve holds (and only decays), the "out" curve follows the power
    rig.Run(Constant(0.0f), 9);
    EXPECT_EQ(a.GetSpectrumAmpIn(0), 16777216.0f - 100.0f);
    EXPECT_EQ(a.GetSpectrumAmpOut(0), kFloor);
}

// Spectrum views 2, 4 and 8 form the held spectrum every 8th step from the last 8
// power spectra (middle, minimum, maximum) and leave the peaks alone. The powers of
// each step come from a second analyzer whose "out" curve shows the power itself.
TEST(Analyzer, MinMaxModesUpdateEveryEighthStep) {
    struct Case {
        uint32_t view;
        std::function<float(float, float)> held; // (maximum, minimum)
    } cases[] = {
        {2, [](float mx, float mn) { return (mx + mn) * 0.5f; }},
        {4, [](float, float mn) { return mn; }},
        {8, [](float mx, float) { return mx; }},
        {2 | 4 | 8, [](float mx, float mn) { return (mx + mn) * 0.5f; }},
        {4 | 8, [](float, float mn) { return mn; }},
    };
    const std::vector<int> bins = {0, 1, 7, 85, 400, 2047};
    for (const auto& c : cases) {
        SCOPED_TRACE("view " + std::to_string(c.view));
        Rig rig, reference;
        rig.sw.spectrumView = c.view;
        rig.sw.bypass = reference.sw.bypass = false;
        std::vector<std::vector<float>> powers; // per step, per bin of `bins`
        for (int step = 1; step <= 24; ++step) {
            const float level = 0.1f + 0.03f * float((step * 5) % 11); // changes every step
            const Block b =
                Make([&](int64_t t) { return level * float(std::sin(0.07 * double(t))) + level; }, rig.t);
            rig.t += kBlock;
            rig.Step(b);
            reference.Step(b);
            std::vector<float> p;
            for (int k : bins)
                p.push_back(reference.analyzer->GetSpectrumAmpOut(k));
            powers.push_back(p);
            for (size_t i = 0; i < bins.size(); ++i) {
                float expected = kFloor; // before the 8th step nothing was formed
                if (step >= 8) {
                    const int last = step - step % 8; // the step that formed it
                    float mx = -3.4e38f, mn = 3.4e38f;
                    for (int s = last - 8; s < last; ++s) {
                        mx = std::max(mx, powers[s][i]);
                        mn = std::min(mn, powers[s][i]);
                    }
                    expected = c.held(mx, mn);
                }
                ASSERT_EQ(rig.analyzer->GetSpectrumAmpIn(bins[i]), expected)
                    << "step " << step << " bin " << bins[i];
                ASSERT_EQ(rig.analyzer->GetSpectrumAmpOut(bins[i]), expected) << "step " << step;
                ASSERT_EQ(rig.analyzer->GetSpectrumAmpPeakIn(bins[i]), kFloor);
            }
        }
    }
}

TEST(Analyzer, ModeWithoutMinMaxBitsLeavesHeldAlone) {
    Rig rig;
    rig.sw.whichFunction = 0;
    rig.Run(Constant(1.0f), 9); // real time: bin 0 held at N²
    rig.sw.spectrumView = 0;
    rig.Run(Constant(0.5f), 16);
    EXPECT_EQ(rig.analyzer->GetSpectrumAmpIn(0), 16777216.0f);
}

TEST(Analyzer, OutGettersFollowBypass) {
    Rig rig;
    for (int s = 0; s < 10; ++s, rig.t += kBlock)
        rig.Step(Make(Sine(1000.0), rig.t), Make(Sine(3000.0, 0.5), rig.t));
    const auto& a = *rig.analyzer;
    for (int k = 0; k < 4096; ++k) {
        ASSERT_EQ(a.GetSpectrumAmpOut(k), a.GetSpectrumAmpIn(k)) << k;
        ASSERT_EQ(a.GetSpectrumAmpPeakOut(k), a.GetSpectrumAmpPeakIn(k)) << k;
    }
    rig.sw.bypass = false;
    EXPECT_EQ(ArgMax([&](int k) { return a.GetSpectrumAmpIn(k); }), 85);
    EXPECT_EQ(ArgMax([&](int k) { return a.GetSpectrumAmpOut(k); }), 256); // 3000 Hz
    EXPECT_EQ(ArgMax([&](int k) { return a.GetSpectrumAmpPeakOut(k); }), 256);
    EXPECT_NE(a.GetSpectrumAmpOut(85), a.GetSpectrumAmpIn(85));
}

TEST(Analyzer, WholeArrayCopiesMatchTheGettersOfEachEntry) {
    Rig rig;
    rig.sw.waveScale = 7; // 68 peaks per step, so the ring's head moves off 0
    for (int s = 0; s < 13; ++s, rig.t += kBlock)
        rig.Step(Make(Sine(1000.0), rig.t), Make(Sine(3000.0, 0.5), rig.t));
    const auto& a = *rig.analyzer;
    for (const bool bypass : {true, false}) {
        rig.sw.bypass = bypass;
        for (const bool outSide : {false, true}) {
            SCOPED_TRACE(std::string(bypass ? "bypass " : "") + (outSide ? "out" : "in"));
            std::vector<float> peaks(4800, -1.0f), amp(4096, -1.0f), peak(4096, -1.0f);
            EXPECT_EQ(a.CopyDataPeaks(outSide, peaks.data(), 4800), 4800);
            a.CopySpectrum(outSide, amp.data(), peak.data());
            for (int e = 0; e < 4800; ++e)
                ASSERT_EQ(peaks[e], outSide ? a.GetDataPeakOut(e, 0) : a.GetDataPeakIn(e, 0)) << e;
            for (int k = 0; k < 4096; ++k) {
                ASSERT_EQ(amp[k], outSide ? a.GetSpectrumAmpOut(k) : a.GetSpectrumAmpIn(k)) << k;
                ASSERT_EQ(peak[k], outSide ? a.GetSpectrumAmpPeakOut(k) : a.GetSpectrumAmpPeakIn(k)) << k;
            }
        }
    }
    // Counts are limited to the history; either spectrum may be left out.
    std::vector<float> few(10, -1.0f);
    EXPECT_EQ(a.CopyDataPeaks(false, few.data(), 3), 3);
    EXPECT_EQ(few[3], -1.0f);
    EXPECT_EQ(a.CopyDataPeaks(false, few.data(), -5), 0);
    std::vector<float> all(5000, -1.0f);
    EXPECT_EQ(a.CopyDataPeaks(false, all.data(), 5000), 4800);
    EXPECT_EQ(all[4800], -1.0f);
    std::vector<float> amp(4096);
    a.CopySpectrum(false, amp.data(), nullptr);
    EXPECT_EQ(amp[2048], kFloor);
}

TEST(Analyzer, FeedsDecideWhatAStepDoes) {
    Rig rig;
    rig.sw.waveScale = 480;
    rig.Step(Make(Constant(0.5f)));
    ASSERT_EQ(rig.analyzer->GetDataPeakIn(0, 0), 0.5f);

    // no capture pipeline: a step does nothing at all
    rig.analyzer->SetFeeds(nullptr, nullptr);
    rig.analyzer->Step();
    EXPECT_EQ(rig.analyzer->GetDataPeakIn(0, 0), 0.5f);

    // a feed without a FIFO delivers zeros; the other side goes on with its feed
    CAudioSharedMem empty;
    rig.analyzer->SetFeeds(&empty, &rig.out);
    Rig::Push(rig.out, Make(Constant(0.25f)));
    rig.analyzer->Step();
    EXPECT_EQ(rig.analyzer->GetDataPeakIn(0, 0), 0.0f);
    EXPECT_EQ(rig.analyzer->GetDataPeakIn(1, 0), 0.5f);
    EXPECT_EQ(rig.analyzer->GetDataPeakOut(0, 0), 0.25f);

    // a short FIFO: the missing samples count as 0 (the newest end of the block)
    rig.analyzer->SetFeeds(&rig.in, &rig.out);
    rig.sw.waveScale = 1;
    Rig::Push(rig.in, Block(100, 0.75f));
    rig.analyzer->Step();
    for (int e = 0; e < 380; ++e)
        ASSERT_EQ(rig.analyzer->GetDataPeakIn(e, 0), 0.0f) << e;
    for (int e = 380; e < 480; ++e)
        ASSERT_EQ(rig.analyzer->GetDataPeakIn(e, 0), 0.75f) << e;
}

TEST(Analyzer, BinsOutsideTheArrayReadZero) {
    Rig rig;
    const auto& a = *rig.analyzer;
    for (int bin : {-1, 4096, 1 << 30}) {
        EXPECT_EQ(a.GetSpectrumAmpIn(bin), 0.0f);
        EXPECT_EQ(a.GetSpectrumAmpOut(bin), 0.0f);
        EXPECT_EQ(a.GetSpectrumAmpPeakIn(bin), 0.0f);
        EXPECT_EQ(a.GetSpectrumAmpPeakOut(bin), 0.0f);
    }
    EXPECT_EQ(a.GetSpectrumAmpIn(4095), kFloor);
}

class FixedPeak : public IPeakSource {
public:
    explicit FixedPeak(float p) : peak(p) {}
    float GetPeak() override { return peak; }
    float peak;
};

TEST(Analyzer, LevelGetters) {
    FixedPeak full(1.0f), half(0.5f), minusHalf(-0.5f), tenth(0.1f), zero(0.0f);
    struct Case {
        bool pipeline;
        IPeakSource* meter;
        float percent;
    } percent[] = {
        {false, &half, 0.0f},
        {true, nullptr, PPM2Percent(-100.0f)}, // missing meter: 0.00001
        {true, &zero, PPM2Percent(-100.0f)},
        {true, &full, 100.0f}, // 0 dB: full deflection
        {true, &tenth, 50.0f},
        {true, &half, PPM2Percent(20.0f * std::log10(0.5f))},
        {true, &minusHalf, PPM2Percent(20.0f * std::log10(0.5f))},
    };
    for (const auto& c : percent)
        EXPECT_FLOAT_EQ(CAudioAnalyzer::GetPeakPercent(c.pipeline, c.meter), c.percent);
    EXPECT_NEAR(CAudioAnalyzer::GetPeakPercent(true, &half), 84.95f, 0.01f);

    EXPECT_EQ(CAudioAnalyzer::GetPeakLinear(true, &half), 0.5f);
    EXPECT_EQ(CAudioAnalyzer::GetPeakLinear(false, &half), 0.0f);
    EXPECT_EQ(CAudioAnalyzer::GetPeakLinear(true, nullptr), 0.0f);
}

} // namespace

namespace {

// A backlog in a feed (late packets, missed ticks, a device clock faster than
// the system's) is taken up in one step: what the step analyses is at most two
// blocks behind the newest sample, and the waveform keeps every block in order.
TEST(Analyzer, ABacklogIsTakenUpSoTheViewsStayNearTheLiveSignal) {
    Rig rig;
    rig.sw.waveScale = kBlock; // one waveform peak per block
    rig.sw.whichFunction = 0;  // the frame as it is, no window
    constexpr int kBlocks = 20;
    for (int b = 1; b <= kBlocks; ++b) {
        Rig::Push(rig.in, Make(Constant(0.01f * float(b))));
        Rig::Push(rig.out, Make(Constant(0.01f * float(b))));
    }
    rig.analyzer->Step();
    for (CAudioSharedMem* feed : {&rig.in, &rig.out})
        EXPECT_LT(feed->GetFifo()->GetState().fill, 2u * kBlock * sizeof(float));
    // The newest analysed sample comes from one of the two newest blocks.
    const std::vector<float> frame = rig.Frame();
    EXPECT_GE(frame.back(), 0.01f * float(kBlocks - 2) - 1e-6f);
    // The waveform, newest first: the blocks taken, one after the other.
    const float newest = rig.analyzer->GetDataPeakIn(0, 0);
    for (int e = 1; e < 5; ++e)
        EXPECT_NEAR(rig.analyzer->GetDataPeakIn(e, 0), newest - 0.01f * float(e), 1e-6f) << e;
}

} // namespace
