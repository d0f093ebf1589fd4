// Keeps the monitoring queue at its target. The queue is everything between
// the capture side and the output's clock: the render ring plus what the
// output stream holds (the layer's ring and the server's queue). It is the
// latency the monitoring path adds, and it must not run dry: a server cycle
// that finds less than its quantum queued plays silence.
//
// Filtered: the least the queue held through a window (after each top-up of
// the output), so that a packet that just came and waits for the output's
// next requests does not count; what stands through a whole window is
// latency. One control step per window:
// - the correction: the render resampler makes fewer (or more) frames than it
//   is fed, at most 1 % off the base rate: the drift estimate plus the error
//   (filtered less target) spread over a settling time;
// - the drift estimate (how much faster the microphone's clock runs than the
//   output's): what the filtered queue grew by over two seconds, plus what the
//   correction and cuts took away, followed slowly. A window whose queue moved
//   by more than three times the largest correction (a batch that came at
//   once, a gap) is a passing backlog: it changes the error, never the estimate;
// - the target: raised after repeated underruns, lowered again slowly after
//   a long calm, never below where it started.
// Far above the target (through a short cut window), the sound is cut back to
// the target at once: the render side splices both sides of the cut with a
// short crossfade. Such a backlog piles up at once: a sound server that hands
// the captured sound over in batches (PipeWire's pulse server did, by up to
// 300 ms), a stall of the output, a burst of the microphone; played away at
// 1 % it would stand for seconds.
//
// No thread, no clock of its own: the caller gives the time with each call.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

class CRenderQueueHold {
public:
    using Clock = std::chrono::steady_clock;
    // The filter's and the control step's window.
    static constexpr std::chrono::milliseconds kWindow{250};
    // Where the target starts (the least the queue should hold: two server
    // quanta); the render side keeps one capture fragment more than that at
    // the server (QueueCap), the rest waits in the ring where a cut can reach it.
    static constexpr uint32_t kStartTargetMs = 10;
    static constexpr uint32_t kFragmentMs = 10;
    static constexpr uint32_t kMaxTargetMs = 60;
    static constexpr int kMaxCorrectionPpm = 10000; // 1 % off the base rate
    // The error is played away over this long, or slower where the limit says.
    static constexpr std::chrono::milliseconds kSettle{2000};
    // The drift estimate follows by 1/2 a reading taken over this much of
    // windows (held within the correction's limit), leaving out each window
    // that read more than 3 %: no clock drifts that far, a batch or a gap
    // moves that much. A clock a little beyond the limit is still learnt (as
    // the limit), so the correction stays there and the cut takes the rest.
    static constexpr std::chrono::seconds kDriftBase{2};
    static constexpr int kDriftFollowDivisor = 2;
    static constexpr int kMaxDriftReadingPpm = 3 * kMaxCorrectionPpm;
    // More than this above the target through a cut window: cut to the target.
    static constexpr std::chrono::milliseconds kCutWindow{40};
    static constexpr uint32_t kCutAboveMs = 15;
    // Underruns: this many within the span raise the target by a step; a calm
    // this long lowers it by a smaller one. Underruns closer together than the
    // merge time are one (the output's dry spell and the server's report of it).
    static constexpr int kUnderrunsToRaise = 3;
    static constexpr std::chrono::seconds kUnderrunSpan{10};
    static constexpr std::chrono::milliseconds kUnderrunMerge{50};
    static constexpr uint32_t kRaiseMs = 5;
    static constexpr std::chrono::seconds kCalmToLower{30};
    static constexpr uint32_t kLowerMs = 1;

    // A rate change of the render resampler: `delta` frames (negative: fewer)
    // spread over `distance` output frames, until the next one replaces it.
    struct Correction {
        int delta;
        int distance;
    };
    // What to do after a top-up: frames to cut from the ring's front now, or a
    // new correction to set (never both).
    struct Decision {
        uint64_t drop = 0;
        std::optional<Correction> correction;
    };

    explicit CRenderQueueHold(uint32_t rate = 48000) { Reset(rate); }
    // A new stream (its rate): windows, estimate and target start afresh.
    void Reset(uint32_t rate);
    // After each top-up of the output: the whole frames queued (ring plus the
    // output stream's queue). A cut asked for is taken as done: the windows go
    // on from what it leaves.
    Decision Note(uint64_t queuedFrames, Clock::time_point now);
    // The output played silence for want of sound (either kind of underrun).
    void NoteUnderrun(Clock::time_point now);

    // What the render side keeps queued at the server at most: the target
    // plus one capture fragment.
    uint64_t QueueCap() const { return m_target + Frames(kFragmentMs); }
    uint64_t TargetFrames() const { return m_target; }
    // The filtered queue of the last window ended.
    uint64_t FilteredFrames() const { return m_filtered; }
    int DriftPpm() const { return static_cast<int>(m_driftPpm); }
    // The correction in force: + plays faster (fewer frames), - slower.
    int CorrectionPpm() const { return m_correctionPpm; }
    uint64_t Corrections() const { return m_corrections; } // changes of the correction
    uint64_t Cuts() const { return m_cuts; }
    uint64_t TargetRaises() const { return m_raises; }

private:
    uint64_t Frames(uint32_t ms) const { return uint64_t(m_rate) * ms / 1000; }
    void EndWindow(Clock::time_point now, Decision& decision);

    uint32_t m_rate = 48000;
    uint64_t m_startTarget = 0;
    uint64_t m_target = 0;
    bool m_started = false;
    Clock::time_point m_windowStart{};
    uint64_t m_least = 0;
    Clock::time_point m_cutWindowStart{};
    uint64_t m_cutLeast = 0;
    uint64_t m_filtered = 0;
    bool m_havePrevious = false; // m_filtered is a reading to take the next step from
    double m_windowCut = 0;      // frames cut in the window running
    double m_driftPpm = 0;
    // The drift reading's base: frames played in the windows taken, and what
    // the queue grew by in them with what correction and cuts took away.
    double m_baseFrames = 0, m_baseGrowth = 0;
    int m_correctionPpm = 0;
    uint64_t m_corrections = 0;
    uint64_t m_cuts = 0;
    uint64_t m_raises = 0;
    // The latest underruns (a ring of kUnderrunsToRaise times) and the calm.
    std::array<Clock::time_point, kUnderrunsToRaise> m_underruns{};
    int m_underrunCount = 0; // entries held in m_underruns
    int m_underrunNext = 0;
    Clock::time_point m_lastUnderrun{};
    bool m_anyUnderrun = false;
    Clock::time_point m_calmSince{};
};
