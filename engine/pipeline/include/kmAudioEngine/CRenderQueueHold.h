// Keeps the monitoring queue at its target: the render ring is meant to hold
// only what the output's buffer has no room for yet. Sound that stands in the
// ring through a window (the least the ring held after each top-up of the
// output, so that a packet waiting for the output's next request does not
// count) is latency that would otherwise stay for good.
//
// More than 12 ms standing through 40 ms is dropped, all but 3 ms of it; the
// render side splices the sound on both sides of the cut with a short
// crossfade. Such a backlog piles up at once: a sound server that hands the
// captured sound over in batches (PipeWire's pulse server does, often by a
// few periods, now and then by up to 300 ms), a stall of the output, a burst
// of the microphone.
//
// Less than that, but more than 5 ms standing through a whole second, is
// played away by stretching: the render resampler makes fewer frames over the
// next second of sound (at most 2 % faster), which leaves no gap and no jump.
// That is where a microphone clock faster than the output's goes: a real
// one's drift (a few hundredths of a percent) never reaches the drop level;
// a clock a whole percent fast does between two looks and is cut instead.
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
    static constexpr uint32_t kMarginMs = 5;           // standing sound left alone
    static constexpr uint32_t kTargetMs = 2;           // what a correction leaves standing
    static constexpr uint32_t kMaxStretchDivisor = 50; // 1/50: at most 2 % faster
    static constexpr std::chrono::milliseconds kDropWindow{40};
    static constexpr uint32_t kDropFromMs = 12; // more standing through a drop window:
    static constexpr uint32_t kDropToMs = 3;    // drop all but this much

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
