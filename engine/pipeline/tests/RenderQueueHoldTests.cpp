// The render queue hold against a model of the monitoring queue, on a clock
// the test sets: every 10 ms the output takes 10 ms of frames, the hold looks
// at what is left, the microphone's 10 ms come (as many frames as its clock
// makes, through the render resampler's correction) and the hold looks again.
// Events put a batch in at once or report an underrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kmAudioEngine/CRenderQueueHold.h"

namespace {

constexpr double kRate = 48000;
constexpr double kPerMs = kRate / 1000;
constexpr int kTickMs = 10;

struct Event {
    double at;      // seconds
    double batchMs; // comes at once with the microphone's packet (0: none)
    bool underrun;  // the output reports an underrun
};

// What the run must show. A negative figure is not checked.
struct Expect {
    int minCuts = 0, maxCuts = 0;
    double endNearTargetMs = -1; // the queue's low point this close to the target at the end
    double driftPpm = 0;         // the estimate at the end within driftTolPpm of this
    double driftTolPpm = -1;
    double driftNeverBeyondPpm = -1;                   // |estimate| throughout
    std::vector<std::pair<double, double>> targetMsAt; // (second, target)
};

struct Scenario {
    std::string name;
    double drift; // the microphone's clock against the output's, in ppm
    double seconds;
    double startQueueMs;
    std::vector<Event> events;
    Expect expect;
};

struct Trace {
    int cuts = 0;
    double maxCorrectionPpm = 0;
    double maxDriftPpm = 0;
    double endLowMs = 0;
    double endTargetMs = 0;
    int endDriftPpm = 0;
    std::vector<std::pair<double, double>> targetMs; // at each checked second
};

Trace Simulate(const Scenario& s) {
    CRenderQueueHold hold(48000);
    const auto start = CRenderQueueHold::Clock::time_point{} + std::chrono::hours(1);
    // Frames, fractions kept; startQueueMs is the low point, after the output took its part.
    double queue = (s.startQueueMs + kTickMs) * kPerMs;
    double correctionPpm = 0;
    Trace run;
    auto apply = [&](const CRenderQueueHold::Decision& d) {
        if (d.drop > 0) {
            ++run.cuts;
            queue -= std::min(queue, double(d.drop));
        }
        if (d.correction)
            correctionPpm = -double(d.correction->delta) * 1e6 / double(d.correction->distance);
        run.maxCorrectionPpm = std::max(run.maxCorrectionPpm, std::fabs(correctionPpm));
        run.maxDriftPpm = std::max(run.maxDriftPpm, std::fabs(double(hold.DriftPpm())));
    };
    auto whole = [](double frames) { return static_cast<uint64_t>(std::max(0.0, frames)); };
    const int ticks = static_cast<int>(s.seconds * 1000 / kTickMs);
    size_t checked = 0;
    for (int tick = 1; tick <= ticks; ++tick) {
        const double t = tick * kTickMs / 1000.0;
        const auto now = start + std::chrono::milliseconds(tick * kTickMs);
        queue = std::max(0.0, queue - kTickMs * kPerMs);
        apply(hold.Note(whole(queue), now));
        run.endLowMs = queue / kPerMs;
        double in = kTickMs * kPerMs * (1 + s.drift / 1e6);
        for (const Event& e : s.events) {
            if (e.at > t - kTickMs / 1000.0 + 1e-9 && e.at <= t + 1e-9) {
                in += e.batchMs * kPerMs;
                if (e.underrun)
                    hold.NoteUnderrun(now);
            }
        }
        queue += in * (1 - correctionPpm / 1e6);
        apply(hold.Note(whole(queue), now + std::chrono::microseconds(100)));
        while (checked < s.expect.targetMsAt.size() && s.expect.targetMsAt[checked].first <= t + 1e-9) {
            run.targetMs.emplace_back(s.expect.targetMsAt[checked].first, hold.TargetFrames() / kPerMs);
            ++checked;
        }
    }
    run.endTargetMs = hold.TargetFrames() / kPerMs;
    run.endDriftPpm = hold.DriftPpm();
    return run;
}

TEST(RenderQueueHold, FollowsSyntheticQueues) {
    const double target = CRenderQueueHold::kStartTargetMs;
    const Scenario scenarios[] = {
        // The drift estimate takes over what the error term alone would leave
        // standing (0.3 % over a 2 s settling time is 6 ms above the target).
        {"a microphone 0.3 % fast converges to the target",
         3000,
         60,
         target,
         {},
         {.endNearTargetMs = 0.5, .driftPpm = 3000, .driftTolPpm = 100, .targetMsAt = {}}},
        {"a microphone 0.5 % slow converges to the target",
         -5000,
         60,
         target,
         {},
         {.endNearTargetMs = 0.5, .driftPpm = -5000, .driftTolPpm = 100, .targetMsAt = {}}},
        {"a queue that starts 8 ms high settles without a cut",
         0,
         30,
         target + 8,
         {},
         {.endNearTargetMs = 0.5, .driftTolPpm = 50, .targetMsAt = {}}},
        // Beyond what 1 % can take, the correction stays at its limit (checked
        // for every run), the estimate learns the limit and cuts take the rest.
        {"a microphone 1.5 % fast is corrected at 1 % and cut",
         15000,
         30,
         target,
         {},
         {.minCuts = 2, .maxCuts = 100, .driftPpm = 10000, .driftTolPpm = 500, .targetMsAt = {}}},
        // A batch under the cut level is played away; the estimate must not
        // take it for drift (it would then stand below the target after).
        {"a passing batch of 12 ms is played away, not taken for drift",
         0,
         40,
         target,
         {{20.0, 12, false}},
         {.endNearTargetMs = 0.5, .driftTolPpm = 50, .driftNeverBeyondPpm = 200, .targetMsAt = {}}},
        {"a batch of 12 ms on a microphone 0.2 % fast leaves the estimate at the drift",
         2000,
         60,
         target,
         {{30.0, 12, false}},
         {.endNearTargetMs = 0.5, .driftPpm = 2000, .driftTolPpm = 100, .targetMsAt = {}}},
        {"a batch of 100 ms is cut to the target at once",
         0,
         25,
         target,
         {{20.0, 100, false}},
         {.minCuts = 1,
          .maxCuts = 1,
          .endNearTargetMs = 0.5,
          .driftTolPpm = 50,
          .driftNeverBeyondPpm = 200,
          .targetMsAt = {}}},
        // Underruns: three within 10 s raise the target by 5 ms, and a calm of
        // 30 s lowers it by 1 ms at a time, never below where it started.
        {"three underruns within ten seconds raise the target, a long calm lowers it",
         0,
         200,
         target,
         {{5.0, 0, true}, {6.0, 0, true}, {7.0, 0, true}},
         {.endNearTargetMs = 0.5,
          .driftTolPpm = 50,
          .targetMsAt = {{6.5, 10}, {8, 15}, {30, 15}, {38, 14}, {68, 13}, {160, 10}, {200, 10}}}},
        {"the queue follows a raised target up",
         0,
         30,
         target,
         {{1.0, 0, true}, {2.0, 0, true}, {3.0, 0, true}},
         {.endNearTargetMs = 0.5, .driftTolPpm = 50, .targetMsAt = {{4, 15}, {30, 15}}}},
        {"two reports of one dry spell are one underrun",
         0,
         20,
         target,
         {{5.0, 0, true}, {5.02, 0, true}, {6.0, 0, true}},
         {.endNearTargetMs = 0.5, .driftTolPpm = 50, .targetMsAt = {{20, 10}}}},
        {"three underruns spread over more than ten seconds raise nothing",
         0,
         30,
         target,
         {{1.0, 0, true}, {8.0, 0, true}, {15.0, 0, true}},
         {.endNearTargetMs = 0.5, .driftTolPpm = 50, .targetMsAt = {{30, 10}}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        const Trace run = Simulate(s);
        const Expect& e = s.expect;
        EXPECT_LE(run.maxCorrectionPpm, double(CRenderQueueHold::kMaxCorrectionPpm) + 1e-6);
        EXPECT_GE(run.cuts, e.minCuts);
        EXPECT_LE(run.cuts, e.maxCuts);
        if (e.endNearTargetMs >= 0) {
            EXPECT_NEAR(run.endLowMs, run.endTargetMs, e.endNearTargetMs);
        }
        if (e.driftTolPpm >= 0) {
            EXPECT_NEAR(run.endDriftPpm, e.driftPpm, e.driftTolPpm);
        }
        if (e.driftNeverBeyondPpm >= 0) {
            EXPECT_LE(run.maxDriftPpm, e.driftNeverBeyondPpm);
        }
        ASSERT_EQ(run.targetMs.size(), e.targetMsAt.size());
        for (size_t i = 0; i < e.targetMsAt.size(); ++i)
            EXPECT_NEAR(run.targetMs[i].second, e.targetMsAt[i].second, 0.01)
                << "target at " << e.targetMsAt[i].first << " s";
    }
}

// The server keeps the target plus one capture fragment queued; the rest of a
// batch waits in the ring, where a cut reaches it.
TEST(RenderQueueHold, TheOutputKeepsTheTargetAndOneFragmentQueued) {
    CRenderQueueHold hold(48000);
    EXPECT_EQ(hold.QueueCap(), 48u * (CRenderQueueHold::kStartTargetMs + CRenderQueueHold::kFragmentMs));
    const auto start = CRenderQueueHold::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < CRenderQueueHold::kUnderrunsToRaise; ++i)
        hold.NoteUnderrun(start + std::chrono::seconds(i));
    EXPECT_EQ(hold.QueueCap(), 48u * (CRenderQueueHold::kStartTargetMs + CRenderQueueHold::kRaiseMs +
                                      CRenderQueueHold::kFragmentMs))
        << "a raised target raises what the output keeps";
}

} // namespace
