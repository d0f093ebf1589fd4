// What a simulated microphone's DSP does to the signal it records: the volume
// on scale A (145 = 0 dB, 0.375 dB a step, 4 = mute) and the three filters at
// their labelled frequencies, each a 4th-order Butterworth filter (two
// biquads, bilinear transform with the corner frequency prewarped):
//   LPF   1..10: low-pass 7000, 6500, ... 2500 Hz; 0 off
//   HPF_1 1..4:  high-pass 3.7, 14.8, 118.11, 236.8 Hz; 0 off
//   HPF_2 1..10: high-pass 50, 100, ... 500 Hz; 0 off
// The other settings (equaliser, ALC, direction) do not shape the signal.
//
// Not thread-safe: one feeder owns it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "kmMicSimCore/CMicFirmware.h"

class CDspShaper {
public:
    explicit CDspShaper(uint32_t rate = 48000);

    // Takes new settings; filter states carry over when a filter stays the same.
    void SetSettings(const CMicFirmware::Settings& dsp);
    // Shapes samples in place; the result is clipped to -1..1.
    void Process(std::span<float> samples);

    // Linear gain of a DspVolume value (0 for mute, and for values below it).
    static double VolumeGain(uint8_t dspVolume);
    // Corner frequency of a filter choice, 0 for off or an unknown choice.
    static double LpfHz(uint8_t choice);
    static double Hpf1Hz(uint8_t choice);
    static double Hpf2Hz(uint8_t choice);

private:
    struct Biquad {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
        double Run(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    struct Filter {
        double hz = 0.0; // 0: off
        std::array<Biquad, 2> stages;
        double Run(double x) {
            if (hz <= 0.0)
                return x;
            return stages[1].Run(stages[0].Run(x));
        }
    };
    void Design(Filter& f, double hz, bool highPass) const;

    uint32_t m_rate;
    double m_gain = 1.0;
    Filter m_lpf, m_hpf1, m_hpf2;
};
