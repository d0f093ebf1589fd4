#include "kmAudioEngine/CAudioAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "kmAudioEngine/CAnalyzerSchedule.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmAudioEngine/CRadix2Fft.h"
#include "kmSupport/kmMeter.h"
#include "kmVec4.h"

namespace {

using kmVec::Load;
using kmVec::Select;
using kmVec::Splat;
using kmVec::Store;
using kmVec::v4;

constexpr float kFloor = 0.000000000001f;          // what an exact 0 of a spectrum reads as
constexpr int kPowerBins = IPowerTransform::kBins; // bins 0 to 2047 carry power
constexpr int kModeSteps = 7;                      // the min/max modes recompute after 8 steps
constexpr int kModeSpectra = 8;

static_assert(CAudioAnalyzer::kFrame == IPowerTransform::kFrameSize);

inline float Floored(float v) {
    return v == 0.0f ? kFloor : v;
}

} // namespace

struct CAudioAnalyzer::Side {
    // The last 4800 samples in time order, the oldest first.
    float history[kHistory];
    // Waveform peaks in a ring: entry i (0 the newest) lives at (waveHead + i) % 4800.
    std::atomic<float> wave[kHistory];
    std::atomic<int32_t> waveHead{0};
    alignas(64) float frame[kFrame];
    alignas(64) float power[kBins];
    // Each step's power spectrum; the newest is in slot (spectraNext + 9) % 10.
    float spectra[kSpectraSlots][kBins];
    int32_t spectraNext = 0;
    // Held and peak spectra as the analysis works on them (under the lock) ...
    alignas(64) float held[kBins];
    alignas(64) float peak[kBins];
    // ... and as the getters read them: copied value by value after each change.
    std::atomic<float> shownHeld[kBins];
    std::atomic<float> shownPeak[kBins];
    int32_t modeCounter = 0;
    int32_t frameFunction = -1; // the window function of the newest frame (-1: none yet)

    Side() {
        std::fill(std::begin(history), std::end(history), 0.0f);
        std::fill(std::begin(frame), std::end(frame), 0.0f);
        std::fill(std::begin(power), std::end(power), 0.0f);
        for (auto& s : spectra)
            std::fill(std::begin(s), std::end(s), 0.0f);
        std::fill(std::begin(held), std::end(held), 0.0f);
        std::fill(std::begin(peak), std::end(peak), 0.0f);
        for (auto& v : wave)
            v.store(0.0f, std::memory_order_relaxed);
        for (int k = 0; k < kBins; ++k) {
            shownHeld[k].store(0.0f, std::memory_order_relaxed);
            shownPeak[k].store(0.0f, std::memory_order_relaxed);
        }
    }

    // Only bins 0 to 2047 ever change (see StepSide).
    void PublishHeld() {
        for (int k = 0; k < kPowerBins; ++k)
            shownHeld[k].store(held[k], std::memory_order_relaxed);
    }
    void PublishPeak() {
        for (int k = 0; k < kPowerBins; ++k)
            shownPeak[k].store(peak[k], std::memory_order_relaxed);
    }

    float WaveAt(int pos, int shift) const {
        int64_t i = (int64_t(pos) + shift) % kHistory;
        if (i < 0)
            i += kHistory;
        const int32_t head = waveHead.load(std::memory_order_acquire);
        return wave[(head + i) % kHistory].load(std::memory_order_relaxed);
    }
};

CAudioAnalyzer::CAudioAnalyzer(const _KM_ENGINE_SWITCHES* switches,
                               std::unique_ptr<IPowerTransform> transform)
    : m_switches(switches), m_transform(std::move(transform)), m_in(std::make_unique<Side>()),
      m_out(std::make_unique<Side>()) {
    if (!m_transform)
        m_transform = std::make_unique<CRadix2Fft>();
}

CAudioAnalyzer::~CAudioAnalyzer() {
    Stop();
}

void CAudioAnalyzer::SetFeeds(CAudioSharedMem* in, CAudioSharedMem* out) {
    CKmLockGuard guard(m_lock);
    m_feedIn = in;
    m_feedOut = out;
}

void CAudioAnalyzer::SetTiming(const Timing& timing) {
    using std::chrono::milliseconds;
    std::lock_guard<std::mutex> guard(m_stopLock);
    m_timing.first = std::max(timing.first, milliseconds(0));
    m_timing.analysis = std::max(timing.analysis, milliseconds(1));
    m_timing.decay = std::max(timing.decay, milliseconds(1));
    m_timing.peakReset = std::max(timing.peakReset, milliseconds(1));
}

bool CAudioAnalyzer::Start() {
    if (m_thread.joinable())
        return true;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopRequested = false;
    }
    try {
        m_thread = std::thread(&CAudioAnalyzer::ThreadMain, this);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Unable to create analizer thread: %x.\n",
                     static_cast<unsigned>(e.code().value()));
        return false;
    }
    return true;
}

void CAudioAnalyzer::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopRequested = true;
    }
    m_stopEvent.notify_all();
    m_thread.join();
}

void CAudioAnalyzer::ThreadMain() {
    using Clock = CAnalyzerSchedule::Clock;
    std::unique_lock<std::mutex> lock(m_stopLock);
    CAnalyzerSchedule schedule({m_timing.analysis, m_timing.decay, m_timing.peakReset},
                               Clock::now() + m_timing.first);
    m_decayPeriodNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(m_timing.decay).count(),
                          std::memory_order_relaxed);
    m_decayLimit.store(schedule.DecayLimit(), std::memory_order_relaxed);
    auto publishDecayDue = [&] {
        m_decayDueNs.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(schedule.DecayDue().time_since_epoch())
                .count(),
            std::memory_order_release);
    };
    publishDecayDue();
    for (;;) {
        if (m_stopEvent.wait_until(lock, schedule.NextWake(), [this] { return m_stopRequested; }))
            break;
        const CAnalyzerSchedule::Wake wake = schedule.Take(Clock::now());
        if (!wake.Any())
            continue;
        // While the held spectra change, the getters read them as they stand.
        m_decayDueNs.store(kNoDecayDue, std::memory_order_release);
        lock.unlock();
        DecayTimes(wake.decaysBefore);
        if (wake.resetWithStep)
            ResetPeaksAndStep();
        else if (wake.step)
            Step();
        DecayTimes(wake.decaysAfter);
        if (wake.resetAlone)
            ResetPeaks();
        lock.lock();
        publishDecayDue();
    }
    // The decays the getters have shown so far become the held spectra's own.
    m_decayDueNs.store(kNoDecayDue, std::memory_order_release);
    lock.unlock();
    DecayTimes(schedule.TakeDecays(Clock::now()));
}

int CAudioAnalyzer::PendingDecays() const {
    const int64_t due = m_decayDueNs.load(std::memory_order_acquire);
    if (due == kNoDecayDue)
        return 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    return CAnalyzerSchedule::PendingDecays(due, now, m_decayPeriodNs.load(std::memory_order_relaxed),
                                            m_decayLimit.load(std::memory_order_relaxed));
}

float CAudioAnalyzer::DecayedHeld(float held, int decays) {
    for (int i = 0; i < decays; ++i)
        held = DecayValue(held);
    return held;
}

void CAudioAnalyzer::Step() {
    CKmLockGuard guard(m_lock);
    if (m_feedIn == nullptr && m_feedOut == nullptr)
        return; // no capture pipeline
    StepSide(*m_in, m_feedIn, false);
    StepSide(*m_out, m_feedOut, true);
}

void CAudioAnalyzer::StepSide(Side& s, CAudioSharedMem* feed, bool outSide) {
    KM_ASSERT_HELD(m_lock);
    // 0. A backlog (late packets, missed ticks, a device clock faster than the
    //    system's) is taken up now, block by block into the history and the
    //    waveform, so that what this step analyses is at most two blocks behind
    //    the live signal, however long monitoring runs.
    float block[kBlock] = {};
    if (feed != nullptr && feed->GetFifo() != nullptr) {
        const uint64_t blockBytes = sizeof block;
        const uint64_t queued = feed->GetFifo()->GetState().fill / blockBytes;
        for (uint64_t extra = queued > 2 ? queued - 2 : 0; extra > 0; --extra) {
            if (feed->Read(block, blockBytes) != blockBytes)
                break;
            TakeBlock(s, block);
        }
        std::memset(block, 0, sizeof block);
    }

    // 1. The newest block; samples that are not delivered stay 0.
    if (feed != nullptr)
        feed->Read(block, sizeof block);

    // 2. and 3. Sample history and waveform peaks.
    TakeBlock(s, block);

    // 4. to 6.
    Analyse(s, outSide);
}

void CAudioAnalyzer::TakeBlock(Side& s, const float* block) {
    KM_ASSERT_HELD(m_lock);
    // 2. Sample history.
    std::memmove(s.history, s.history + kBlock, (kHistory - kBlock) * sizeof(float));
    std::memcpy(s.history + kHistory - kBlock, block, kBlock * sizeof(float));

    // 3. Per-pixel peaks: the largest positive sample of each group of `scale`
    //    samples (0 when none is positive); a trailing short group is dropped. The
    //    peaks go to the front of the history, the newest group at entry 0.
    const int32_t scale = m_switches->waveScale.load(std::memory_order_relaxed);
    if (scale >= 1 && scale <= kBlock) {
        const int32_t m = kBlock / scale;
        const int32_t head = (s.waveHead.load(std::memory_order_relaxed) - m + kHistory) % kHistory;
        for (int32_t g = 0; g < m; ++g) {
            float top = 0.0f;
            for (const float* p = block + g * scale; p < block + (g + 1) * scale; ++p) {
                if (*p > top)
                    top = *p;
            }
            s.wave[(head + (m - 1 - g)) % kHistory].store(top, std::memory_order_relaxed);
        }
        s.waveHead.store(head, std::memory_order_release);
    }
}

void CAudioAnalyzer::Analyse(Side& s, bool outSide) {
    KM_ASSERT_HELD(m_lock);
    // 4. Analysis frame: the newest 4096 samples in time order, windowed.
    const float* newest = s.history + kHistory - kFrame;
    const int32_t function = m_switches->whichFunction.load(std::memory_order_relaxed);
    s.frameFunction = function;
    // Both feeds carry the same samples while nothing processes the "out" side
    // (kmvox, the studio without a plugin): the "in" side of this step has then
    // windowed and transformed the very same frame, and its frame and power are
    // taken over bit for bit instead of a second transform.
    const Side& in = *m_in;
    if (outSide && in.frameFunction == function &&
        std::memcmp(newest, in.history + kHistory - kFrame, kFrame * sizeof(float)) == 0) {
        std::memcpy(s.frame, in.frame, sizeof s.frame);
        std::memcpy(s.power, in.power, sizeof s.power);
    } else {
        if (const float* w = m_windows.Weights(function)) {
            for (int n = 0; n < kFrame; n += 4)
                Store(s.frame + n, Load(newest + n) * Load(w + n));
        } else {
            std::memcpy(s.frame, newest, kFrame * sizeof(float));
        }

        // 5. Transform and power of bins 0 to 2047; 2048 to 4095 stay 0 from the start,
        //    and so do the held, peak and recorded values there, whatever the mode.
        m_transform->Power(s.frame, s.power);
    }
    std::memcpy(s.spectra[s.spectraNext], s.power, kPowerBins * sizeof(float));
    s.spectraNext = (s.spectraNext + 1) % kSpectraSlots;

    // 6. Held and peak spectra.
    const uint32_t view = m_switches->spectrumView.load(std::memory_order_relaxed);
    if (view & 1u) {
        // Real time: the held value follows the power up and falls only by decay; the
        // peak follows the held value. The "out" curve shows the power itself.
        for (int k = 0; k < kPowerBins; k += 4) {
            const v4 p = Load(s.power + k);
            v4 h = Load(s.held + k);
            h = Select(p > h, p, h);
            const v4 pk = Load(s.peak + k);
            Store(s.peak + k, Select(h > pk, h, pk));
            Store(s.held + k, outSide ? p : h);
        }
        s.PublishHeld();
        s.PublishPeak();
        return;
    }
    if (s.modeCounter < kModeSteps) {
        ++s.modeCounter;
        return;
    }
    s.modeCounter = 0;
    if ((view & (2u | 4u | 8u)) == 0)
        return;
    const float* recent[kModeSpectra];
    for (int i = 0; i < kModeSpectra; ++i)
        recent[i] = s.spectra[(s.spectraNext + kSpectraSlots - 1 - i) % kSpectraSlots];
    for (int k = 0; k < kPowerBins; k += 4) {
        v4 top = Splat(-3.4e38f);
        v4 bottom = Splat(3.4e38f);
        for (const float* spectrum : recent) {
            const v4 v = Load(spectrum + k);
            top = Select(v > top, v, top);
            bottom = Select(v < bottom, v, bottom);
        }
        v4 h;
        if (view & 2u)
            h = (top + bottom) * Splat(0.5f); // middle of the range
        else if (view & 4u)
            h = bottom;
        else
            h = top;
        Store(s.held + k, h);
    }
    s.PublishHeld();
}

float CAudioAnalyzer::DecayValue(float v) {
    float d;
    if (v >= 1000.0f)
        d = 100.0f;
    else if (v >= 100.0f)
        d = 10.0f;
    else if (v >= 10.0f)
        d = 1.0f;
    else if (v >= 1.0f)
        d = 0.1f;
    else if (v >= 0.1f)
        d = 0.01f;
    else if (v >= 0.01f)
        d = 0.001f;
    else
        d = 0.0001f;
    v -= d;
    return v < 0.0f ? 0.0f : v;
}

void CAudioAnalyzer::Decay() {
    DecayTimes(1);
}

void CAudioAnalyzer::DecayTimes(int times) {
    if (times <= 0)
        return;
    CKmLockGuard guard(m_lock);
    // DecayValue, four bins at a time.
    const v4 zero = Splat(0.0f);
    for (Side* s : {m_in.get(), m_out.get()}) {
        for (int t = 0; t < times; ++t)
            for (int k = 0; k < kPowerBins; k += 4) {
                const v4 v = Load(s->held + k);
                v4 d = Splat(0.0001f);
                d = Select(v >= Splat(0.01f), Splat(0.001f), d);
                d = Select(v >= Splat(0.1f), Splat(0.01f), d);
                d = Select(v >= Splat(1.0f), Splat(0.1f), d);
                d = Select(v >= Splat(10.0f), Splat(1.0f), d);
                d = Select(v >= Splat(100.0f), Splat(10.0f), d);
                d = Select(v >= Splat(1000.0f), Splat(100.0f), d);
                const v4 r = v - d;
                Store(s->held + k, Select(r < zero, zero, r));
            }
        s->PublishHeld();
    }
}

void CAudioAnalyzer::ResetPeaks() {
    CKmLockGuard guard(m_lock);
    for (Side* s : {m_in.get(), m_out.get()}) {
        std::fill(std::begin(s->peak), std::end(s->peak), 0.0f);
        s->PublishPeak();
    }
}

void CAudioAnalyzer::ResetPeaksAndStep() {
    CKmLockGuard guard(m_lock);
    for (Side* s : {m_in.get(), m_out.get()})
        std::fill(std::begin(s->peak), std::end(s->peak), 0.0f);
    if (m_feedIn != nullptr || m_feedOut != nullptr) {
        StepSide(*m_in, m_feedIn, false);
        StepSide(*m_out, m_feedOut, true);
    }
    // In real time the step has published the peaks it built; in the other modes
    // (and without a pipeline) a step leaves them, so the reset publishes here.
    for (Side* s : {m_in.get(), m_out.get()})
        s->PublishPeak();
}

float CAudioAnalyzer::GetDataPeakIn(int pos, int shift) const {
    return m_in->WaveAt(pos, shift);
}

float CAudioAnalyzer::GetDataPeakOut(int pos, int shift) const {
    return m_out->WaveAt(pos, shift);
}

float CAudioAnalyzer::GetSpectrumAmpIn(int bin) const {
    if (static_cast<unsigned>(bin) >= unsigned(kBins))
        return 0.0f;
    return Floored(DecayedHeld(m_in->shownHeld[bin].load(std::memory_order_relaxed), PendingDecays()));
}

float CAudioAnalyzer::GetSpectrumAmpOut(int bin) const {
    if (m_switches->bypass.load(std::memory_order_relaxed))
        return GetSpectrumAmpIn(bin);
    if (static_cast<unsigned>(bin) >= unsigned(kBins))
        return 0.0f;
    return Floored(DecayedHeld(m_out->shownHeld[bin].load(std::memory_order_relaxed), PendingDecays()));
}

float CAudioAnalyzer::GetSpectrumAmpPeakIn(int bin) const {
    if (static_cast<unsigned>(bin) >= unsigned(kBins))
        return 0.0f;
    return Floored(m_in->shownPeak[bin].load(std::memory_order_relaxed));
}

float CAudioAnalyzer::GetSpectrumAmpPeakOut(int bin) const {
    if (m_switches->bypass.load(std::memory_order_relaxed))
        return GetSpectrumAmpPeakIn(bin);
    if (static_cast<unsigned>(bin) >= unsigned(kBins))
        return 0.0f;
    return Floored(m_out->shownPeak[bin].load(std::memory_order_relaxed));
}

int CAudioAnalyzer::CopyDataPeaks(bool outSide, float* destination, int count) const {
    const Side& s = outSide ? *m_out : *m_in;
    count = std::clamp(count, 0, int(kHistory));
    const int32_t head = s.waveHead.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        destination[i] = s.wave[(head + i) % kHistory].load(std::memory_order_relaxed);
    return count;
}

void CAudioAnalyzer::CopySpectrum(bool outSide, float* amp, float* peak) const {
    const bool useOut = outSide && !m_switches->bypass.load(std::memory_order_relaxed);
    const Side& s = useOut ? *m_out : *m_in;
    const int decays = amp != nullptr ? PendingDecays() : 0;
    for (int k = 0; k < kBins; ++k) {
        if (amp != nullptr)
            amp[k] = Floored(DecayedHeld(s.shownHeld[k].load(std::memory_order_relaxed), decays));
        if (peak != nullptr)
            peak[k] = Floored(s.shownPeak[k].load(std::memory_order_relaxed));
    }
}

void CAudioAnalyzer::GetAnalysisFrame(bool outSide, float* destination) const {
    CKmLockGuard guard(m_lock);
    std::memcpy(destination, (outSide ? m_out : m_in)->frame, kFrame * sizeof(float));
}

float CAudioAnalyzer::GetPeakPercent(bool pipelineExists, IPeakSource* meter) {
    if (!pipelineExists)
        return 0.0f;
    float p = meter != nullptr ? meter->GetPeak() : 0.0f;
    if (p == 0.0f)
        p = 0.00001f;
    return PPM2Percent(20.0f * std::log10(std::fabs(p)));
}

float CAudioAnalyzer::GetPeakLinear(bool bothStreamsRunning, IPeakSource* meter) {
    if (!bothStreamsRunning || meter == nullptr)
        return 0.0f;
    return meter->GetPeak();
}
