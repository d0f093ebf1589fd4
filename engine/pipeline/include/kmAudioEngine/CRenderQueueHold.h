// Keeps the monitoring queue at its target: the render ring is meant to hold
// only what the output's buffer has no room for yet. Sound that stands in the
// ring for a whole window (the least the ring held after each top-up of the
// output) is latency that would otherwise stay for good: it builds up when the
// microphone's clock runs faster than the output's, and after every stall of
// the output or burst of the microphone. Once a window, when that standing
// part exceeds the margin, the hold asks for it to be played away by stretching
// (the render resampler makes fewer frames over the next stretch of sound, at
// most 2 % faster, or 5 % while more than 20 ms stand), which leaves no gap and
// no jump in the sound.
//
// A large backlog is not played away but dropped: a sound server that hands
// the captured sound over in batches (PipeWire's pulse server does, now and
// then up to 300 ms at once) would otherwise keep the monitoring seconds behind
// after each batch. When more than 40 ms stood in the ring through a short
// window (so that it is not a packet waiting for the output's next request),
// the hold asks for all but 10 ms of it to be dropped; the render side splices
// the sound on both sides of the cut with a short crossfade.
//
// A short queue needs nothing from here: the server plays silence while the
// output's buffer is dry and resumes with the first frame written, and what
// piles up behind such a gap is standing sound in the next window.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class CRenderQueueHold {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{1000};
    static constexpr uint32_t kMarginMs = 5;            // standing sound left alone
    static constexpr uint32_t kTargetMs = 2;            // what a correction leaves standing
    static constexpr uint32_t kMaxStretchDivisor = 50;  // 1/50: at most 2 % faster
    static constexpr uint32_t kFastFromMs = 20;         // more standing than this:
    static constexpr uint32_t kFastStretchDivisor = 20; // at most 5 % faster
    static constexpr std::chrono::milliseconds kDropWindow{60};
    static constexpr uint32_t kDropFromMs = 40; // more standing through a drop window:
    static constexpr uint32_t kDropToMs = 10;   // drop all but this much

    // A change of the frame count the render resampler makes: `delta` frames
    // (negative: fewer) spread over `distance` output frames.
    struct Correction {
        int delta;
        int distance;
    };
    // What to do after a top-up: frames to drop from the ring's front now, or
    // a stretch to start (never both).
    struct Decision {
        uint64_t drop = 0;
        std::optional<Correction> stretch;
    };

    explicit CRenderQueueHold(uint32_t rate = 48000) { Reset(rate); }
    // A new stream (its rate): the windows start afresh.
    void Reset(uint32_t rate);
    // After each top-up of the output: the whole frames left in the ring. At a
    // window's end, what to do, if anything. A drop asked for is taken as done:
    // the windows go on from what it leaves.
    Decision Note(uint64_t leftFrames, Clock::time_point now);

private:
    uint64_t Frames(uint32_t ms) const { return uint64_t(m_rate) * ms / 1000; }

    uint32_t m_rate = 48000;
    bool m_started = false;
    Clock::time_point m_windowStart{};
    uint64_t m_least = 0;
    Clock::time_point m_dropWindowStart{};
    uint64_t m_dropLeast = 0;
};
