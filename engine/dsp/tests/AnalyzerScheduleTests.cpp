// The analyzer thread's timetable with the time handed in: no test here sleeps.
#include <gtest/gtest.h>

#include <ostream>

#include "kmAudioEngine/CAnalyzerSchedule.h"

using namespace std::chrono_literals;
using Wake = CAnalyzerSchedule::Wake;
using Clock = CAnalyzerSchedule::Clock;

void PrintTo(const Wake& w, std::ostream* os) {
    *os << "{before " << w.decaysBefore << (w.step ? ", step" : "") << (w.resetWithStep ? "+reset" : "")
        << ", after " << w.decaysAfter << (w.resetAlone ? ", reset" : "") << "}";
}

namespace {

const Clock::time_point t0 = Clock::time_point(1s);
constexpr CAnalyzerSchedule::Periods kEngine{10ms, 5ms, 1000ms};

constexpr Wake kNothing{};
constexpr Wake kStepWithReset{0, true, true, 1, false};
constexpr Wake kStep{1, true, false, 1, false};

TEST(AnalyzerSchedule, OnTimeEachWakeStepsOnceWithTheDecayBeforeAndTheOneDueWithIt) {
    CAnalyzerSchedule s(kEngine, t0);
    EXPECT_EQ(s.DecayLimit(), 2);
    EXPECT_EQ(s.NextWake(), t0);
    struct Row {
        Clock::duration at;
        Wake wake;
        Clock::duration nextWake;
        Clock::duration decayDue;
    } rows[] = {
        {-1ms, kNothing, 0ms, 0ms},       // woke early: nothing moves
        {0ms, kStepWithReset, 10ms, 5ms}, // every timer's first expiry
        {10ms, kStep, 20ms, 15ms},        // the decay at 5 ms before the step, 10 ms after it
        {20ms, kStep, 30ms, 25ms},
        {25ms, kNothing, 30ms, 25ms},    // a decay alone does not wake the thread
        {30ms + 2ms, kStep, 40ms, 35ms}, // a little late: the same work
        {65ms, kStep, 70ms, 70ms},       // three steps missed: they fold into one
        {70ms, Wake{0, true, false, 1, false}, 80ms, 75ms},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(r.at).count());
        EXPECT_EQ(s.Take(t0 + r.at), r.wake);
        EXPECT_EQ(s.NextWake(), t0 + r.nextWake);
        EXPECT_EQ(s.DecayDue(), t0 + r.decayDue);
    }
    // Until the peak reset at one second, which goes with that second's step.
    for (auto at = 80ms; at < 1000ms; at += 10ms)
        ASSERT_EQ(s.Take(t0 + at), kStep) << at.count();
    EXPECT_EQ(s.Take(t0 + 1000ms), (Wake{1, true, true, 1, false}));
    EXPECT_EQ(s.NextWake(), t0 + 1010ms);
}

TEST(AnalyzerSchedule, AResetOffTheStepsRunsAloneAfterTheDecaysDue) {
    CAnalyzerSchedule s({10ms, 5ms, 15ms}, t0);
    EXPECT_EQ(s.Take(t0), kStepWithReset);
    EXPECT_EQ(s.Take(t0 + 10ms), kStep);
    EXPECT_EQ(s.NextWake(), t0 + 15ms);
    EXPECT_EQ(s.Take(t0 + 15ms), (Wake{1, false, false, 0, true}));
    EXPECT_EQ(s.NextWake(), t0 + 20ms);
    EXPECT_EQ(s.Take(t0 + 20ms), (Wake{0, true, false, 1, false}));
    EXPECT_EQ(s.Take(t0 + 30ms), (Wake{1, true, true, 1, false})); // 30 ms: both again
}

TEST(AnalyzerSchedule, DecaysPerWakeAreLimitedToWhatFitsInOneStep) {
    struct Row {
        CAnalyzerSchedule::Periods periods;
        int limit;
    } rows[] = {{{10ms, 5ms, 1s}, 2}, {{10ms, 3ms, 1s}, 3}, {{10ms, 20ms, 1s}, 1}, {{10ms, 10ms, 1s}, 1}};
    for (const Row& r : rows) {
        CAnalyzerSchedule s(r.periods, t0);
        EXPECT_EQ(s.DecayLimit(), r.limit);
        s.Take(t0);
        // A wake long after its time applies at most the limit in all.
        const Wake late = s.Take(t0 + 500ms);
        EXPECT_TRUE(late.step);
        EXPECT_LE(late.decaysBefore + late.decaysAfter, r.limit);
        EXPECT_GE(late.decaysBefore + late.decaysAfter, 1);
    }
}

TEST(AnalyzerSchedule, TheLastDecaysAtAStopAreThoseDueAtMostTheLimit) {
    CAnalyzerSchedule s(kEngine, t0);
    s.Take(t0);
    s.Take(t0 + 10ms); // next decay due at 15 ms
    EXPECT_EQ(s.TakeDecays(t0 + 14ms), 0);
    EXPECT_EQ(s.TakeDecays(t0 + 17ms), 1);
    EXPECT_EQ(s.DecayDue(), t0 + 20ms);
    EXPECT_EQ(s.TakeDecays(t0 + 500ms), 2);
}

TEST(AnalyzerSchedule, ReadersApplyTheDecaysDueSinceTheFirstOneNotApplied) {
    struct Row {
        int64_t due, now, period;
        int limit, decays;
    } rows[] = {
        {100, 99, 5, 2, 0},  {100, 100, 5, 2, 1}, {100, 104, 5, 2, 1}, {100, 105, 5, 2, 2},
        {100, 900, 5, 2, 2}, {100, 900, 5, 7, 7}, {100, 102, 0, 5, 3}, // a period of 0 counts as 1
    };
    for (const Row& r : rows)
        EXPECT_EQ(CAnalyzerSchedule::PendingDecays(r.due, r.now, r.period, r.limit), r.decays)
            << r.due << " " << r.now << " " << r.period << " " << r.limit;
}

} // namespace
