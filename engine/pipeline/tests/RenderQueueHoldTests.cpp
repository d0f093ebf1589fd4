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
    // 48000 Hz: 10 ms = 480 frames; a drop needs more than 1920 standing
    // through 60 ms and leaves 480; a stretch needs more than 240 standing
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
        {"a batch that stands through a drop window is dropped to 10 ms",
         {{0, 0, 0, 0},
          {10, 9600, 0, 0},
          {60, 9600, 0, 0},
          {90, 9600, 0, 0},
          {120, 9600, 9120, 0},
          {130, 480, 0, 0},
          {190, 480, 0, 0}}},
        {"what a drop leaves is played away at the long window's end, not the dropped part",
         {{0, 0, 0, 0},
          {10, 9600, 0, 0},
          {60, 9600, 0, 0},
          {120, 9600, 9120, 0},
          {500, 480, 0, 0},
          {1000, 480, 0, -384, 48000}}},
        {"a queue just above the drop level through one window only: dropped once, then not again",
         {{0, 1921, 0, 0}, {60, 1921, 1441, 0}, {70, 480, 0, 0}, {130, 480, 0, 0}, {190, 480, 0, 0}}},
        {"30 ms standing for a second is stretched away at 5 %, never dropped",
         {{0, 1440, 0, 0}, {60, 1440, 0, 0}, {500, 1440, 0, 0}, {1000, 1440, 0, -1344, 48000}}},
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
