// The render queue hold's decisions for sequences of what the ring held after
// each top-up, on a clock the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmAudioEngine/CRenderQueueHold.h"

namespace {

struct Step {
    int ms;           // since the first top-up
    uint64_t left;    // frames left in the ring after the top-up
    uint64_t drop;    // expected: frames to drop
    int stretch;      // expected: the stretch's delta (0: none)
    int distance = 0; // expected: over how many frames
};

struct HoldCase {
    std::string name;
    std::vector<Step> steps;
};

TEST(RenderQueueHold, DecisionTable) {
    // 48000 Hz: 10 ms = 480 frames; a drop needs more than 576 standing
    // through 40 ms and leaves 144; a stretch needs more than 240 standing
    // through a second and leaves 96.
    const HoldCase cases[] = {
        {"a period waiting for the output's next request is no backlog",
         {{0, 2400, 0, 0},
          {10, 0, 0, 0},
          {20, 2400, 0, 0},
          {30, 0, 0, 0},
          {60, 2400, 0, 0},
          {70, 0, 0, 0},
          {130, 2400, 0, 0},
          {1000, 0, 0, 0}}},
        {"a batch that stands through a drop window is dropped to 3 ms",
         {{0, 0, 0, 0},
          {10, 9600, 0, 0},
          {40, 9600, 0, 0},
          {60, 9600, 0, 0},
          {80, 9600, 9456, 0},
          {90, 144, 0, 0},
          {130, 144, 0, 0}}},
        {"just above the drop level through one window: dropped once, then not again",
         {{0, 577, 0, 0}, {40, 577, 433, 0}, {50, 144, 0, 0}, {90, 144, 0, 0}, {130, 144, 0, 0}}},
        {"30 ms standing is dropped within a drop window, not stretched at the second's end",
         {{0, 1440, 0, 0}, {40, 1440, 1296, 0}, {500, 144, 0, 0}, {1000, 144, 0, 0}}},
        {"after a drop the long window starts from what it leaves: the dropped part is not played away too",
         {{0, 9600, 0, 0}, {40, 9600, 9456, 0}, {1000, 400, 0, 0}, {2000, 400, 0, -304, 48000}}},
        {"12 ms standing for a second, at the drop level, is stretched away at 2 %",
         {{0, 576, 0, 0}, {40, 576, 0, 0}, {1000, 576, 0, -480, 48000}}},
        {"10 ms standing for a second is stretched away at 2 %",
         {{0, 480, 0, 0}, {1000, 480, 0, -384, 48000}}},
        {"4 ms standing is left alone", {{0, 192, 0, 0}, {1000, 192, 0, 0}, {2000, 192, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRenderQueueHold hold(48000);
        const auto start = CRenderQueueHold::Clock::time_point{} + std::chrono::hours(1);
        for (const auto& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.ms) + " ms");
            const auto d = hold.Note(step.left, start + std::chrono::milliseconds(step.ms));
            EXPECT_EQ(d.drop, step.drop);
            EXPECT_EQ(d.stretch.has_value(), step.stretch != 0);
            if (d.stretch && step.stretch != 0) {
                EXPECT_EQ(d.stretch->delta, step.stretch);
                EXPECT_EQ(d.stretch->distance, step.distance);
            }
        }
    }
}

} // namespace
