// Live analysis of the captured signal for the views: per-pixel waveform peaks,
// power spectra with hold and peak hold, for two feeds ("in" and "out") that the
// capture stream thread fills with the same mono 48000 Hz samples.
//
// One thread, started by Start and joined by Stop (or the destructor), runs three
// periodic timers on a drift-free steady-clock schedule (CAnalyzerSchedule holds its
// rules apart from the clock), first expiry 100 ms after
// the start: every 10 ms one analysis Step of both sides, every 5 ms the Decay of the
// held spectra, every 1000 ms ResetPeaks. When the stop request and several timers
// are due at once, the stop request wins, then the 10 ms, 5 ms and 1000 ms timers in
// this order; ticks missed while the thread was busy fold into one.
// The thread wakes for steps and resets only: a decay tick that falls between two
// steps is applied by the getters of the held spectra to what they read, from the
// moment it is due, and by the next wake to the held spectra themselves, before that
// wake's step. A view reads the same values either way, and the thread wakes half
// as often (each wake of a thread costs far more than a decay).
// A peak reset that falls due together with a step runs with it (ResetPeaksAndStep):
// the cleared peaks are refilled by that step before they are published, so a view
// never reads an empty peak spectrum between the reset and the next step (a view
// whose passes fell into that gap would show the peak line on the floor once a
// second).
// Step, Decay and ResetPeaks each hold the analyzer's lock for their whole run and
// may also be called directly (tests drive the analysis this way, without the thread).
//
// Getters never block and take no lock: every published value (waveform peaks, held
// and peak spectra) is a 32-bit float stored and loaded whole with relaxed atomics,
// so a view reading while a step runs may see a mix of two consecutive steps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "kmAudioEngine/CWindowTables.h"
#include "kmAudioEngine/IPeakSource.h"
#include "kmAudioEngine/IPowerTransform.h"
#include "kmAudioEngine/kmEngineSwitches.h"
#include "kmSupport/kmThreadCheck.h"

class CAudioSharedMem;

class CAudioAnalyzer {
public:
    static constexpr int kBlock = 480;       // samples per step (10 ms at 48000 Hz)
    static constexpr int kHistory = 4800;    // samples and waveform peaks kept (100 ms)
    static constexpr int kFrame = 4096;      // transform size
    static constexpr int kBins = 4096;       // spectrum entries; 2048 to 4095 stay 0
    static constexpr int kSpectraSlots = 10; // power spectra kept for the min/max modes

    static constexpr int kWindowCount = CWindowTables::kCount; // window functions 0 (none) to 9

    // Timer schedule of the thread; the engine keeps the defaults.
    struct Timing {
        std::chrono::milliseconds first{100};
        std::chrono::milliseconds analysis{10};
        std::chrono::milliseconds decay{5};
        std::chrono::milliseconds peakReset{1000};
    };

    // switches: owned by the engine, read on every step and by the "out" getters; it
    // must outlive the analyzer. transform: null for CRadix2Fft.
    explicit CAudioAnalyzer(const _KM_ENGINE_SWITCHES* switches,
                            std::unique_ptr<IPowerTransform> transform = nullptr);
    // Stops and joins the thread.
    ~CAudioAnalyzer();
    CAudioAnalyzer(const CAudioAnalyzer&) = delete;
    CAudioAnalyzer& operator=(const CAudioAnalyzer&) = delete;

    // The two feeds of the capture pipeline; both null (the start state) means there
    // is no capture pipeline and a step does nothing. Takes the analyzer's lock, so
    // once it returns no step reads the previous feeds any more: the engine clears
    // them before it destroys the capture engine.
    void SetFeeds(CAudioSharedMem* in, CAudioSharedMem* out) KM_EXCLUDES(m_lock);
    // Takes effect at the next Start. Periods below 1 ms count as 1 ms.
    void SetTiming(const Timing& timing);

    // Starts the thread; true when it runs (also when it already ran). On failure the
    // text "Unable to create analizer thread: %x." goes to the debug output (stderr).
    bool Start();
    // Signals the stop request and joins the thread; nothing when none runs.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // One analysis step: the "in" side, then the "out" side.
    void Step() KM_EXCLUDES(m_lock);
    // Decay of the "in" and "out" held spectra (not the peak spectra).
    void Decay() KM_EXCLUDES(m_lock);
    // Both peak spectra back to 0.
    void ResetPeaks() KM_EXCLUDES(m_lock);
    // Both peak spectra back to 0 and one analysis step, under one hold of the lock;
    // the peaks are published once, after the step.
    void ResetPeaksAndStep() KM_EXCLUDES(m_lock);

    // Getters, callable from any thread at any time.
    // Waveform peak history, entry 0 the newest; (pos + shift) wraps around the 4800
    // entries.
    float GetDataPeakIn(int pos, int shift) const;
    float GetDataPeakOut(int pos, int shift) const;
    // Held and peak spectra in power units, an exact 0 returned as 1e-12; the "out"
    // ones answer with the "in" arrays while bypass is set. 0.0 for a bin outside
    // 0 to 4095.
    float GetSpectrumAmpIn(int bin) const;
    float GetSpectrumAmpOut(int bin) const;
    float GetSpectrumAmpPeakIn(int bin) const;
    float GetSpectrumAmpPeakOut(int bin) const;
    // Whole arrays in one call, for readers that draw every entry: entries 0 to
    // count - 1 of a side's waveform peak history (0 the newest; count is limited
    // to 0 .. kHistory), the number copied ...
    int CopyDataPeaks(bool outSide, float* destination, int count) const;
    // ... and a side's held and peak spectra, kBins values each (either pointer may
    // be null), with the getters' floor and bypass rule.
    void CopySpectrum(bool outSide, float* amp, float* peak) const;
    // Copy of a side's last windowed analysis frame (kFrame samples), under the lock.
    void GetAnalysisFrame(bool outSide, float* destination) const KM_EXCLUDES(m_lock);

    // The level getters of the engine, which read endpoint meters, not the analyzer.
    // Meter deflection in percent: PPM2Percent(20 log10 |p|), with a peak of exactly
    // 0 or a missing meter taken as 0.00001; 0.0 without the pipeline.
    static float GetPeakPercent(bool pipelineExists, IPeakSource* meter);
    // The meter's linear peak; 0.0 unless both streams run and the meter exists.
    static float GetPeakLinear(bool bothStreamsRunning, IPeakSource* meter);
    // One 5 ms decay of a held value: about a tenth of its decade, never below 0.
    static float DecayValue(float held);
    // `decays` decays of a held value, one after the other.
    static float DecayedHeld(float held, int decays);

private:
    struct Side;

    void StepSide(Side& side, CAudioSharedMem* feed, bool outSide) KM_REQUIRES(m_lock);

    void TakeBlock(Side& s, const float* block) KM_REQUIRES(m_lock); // history and waveform peaks

    void Analyse(Side& s, bool outSide) KM_REQUIRES(m_lock); // frame, transform, spectra
    void ThreadMain();
    void DecayTimes(int times) KM_EXCLUDES(m_lock); // `times` decays under one hold of the lock
    // Decay ticks that are due now but not yet applied to the held spectra (0 while
    // no thread runs).
    int PendingDecays() const;

    const _KM_ENGINE_SWITCHES* m_switches;
    std::unique_ptr<IPowerTransform> m_transform;
    CWindowTables m_windows;
    std::unique_ptr<Side> m_in;
    std::unique_ptr<Side> m_out;
    mutable CKmMutex m_lock; // held for each Step, Decay, ResetPeaks
    CAudioSharedMem* m_feedIn KM_GUARDED_BY(m_lock) = nullptr;
    CAudioSharedMem* m_feedOut KM_GUARDED_BY(m_lock) = nullptr;

    std::thread m_thread;
    std::mutex m_stopLock;
    std::condition_variable m_stopEvent;
    bool m_stopRequested = false; // guarded by m_stopLock
    Timing m_timing;              // guarded by m_stopLock
    // The first decay tick not yet applied to the held spectra (steady clock, ns),
    // or kNoDecayDue; with the decay period and the most decays a getter applies.
    static constexpr int64_t kNoDecayDue = INT64_MAX;
    std::atomic<int64_t> m_decayDueNs{kNoDecayDue};
    std::atomic<int64_t> m_decayPeriodNs{5000000};
    std::atomic<int> m_decayLimit{1};
};
