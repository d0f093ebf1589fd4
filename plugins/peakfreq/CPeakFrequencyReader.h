// What the peak-frequency window shows, read from the studio's live analysis
// (_KM_PLUGIN_HOST): the strongest bin of the held input spectrum with its
// frequency refined between bins, its level, and the input meter.
#pragma once

#include "kmAudioEngine/kmPlugin.h"

struct kmPeakReading {
    bool analysis = false;   // the studio offers its analysis
    bool monitoring = false; // a microphone is monitored
    bool signal = false;     // the strongest bin stands above the floor
    double hz = 0.0;         // dominant frequency
    double db = 0.0;         // its level on the spectrum view's scale
    float inputLevel = 0.0f; // input meter, percent
};

class CPeakFrequencyReader {
public:
    // Bins whose level is at or below this count as silence.
    static constexpr double kFloorDb = -90.0;

    explicit CPeakFrequencyReader(const _KM_PLUGIN_HOST* host) : m_host(host) {}

    kmPeakReading Read() const;

    // The peak between bins: a parabola through the decibel levels of the
    // strongest bin and its two neighbours; `bin` alone at the edges.
    static double RefineBin(int bin, const float* power, int count);

private:
    const _KM_PLUGIN_HOST* m_host;
};
