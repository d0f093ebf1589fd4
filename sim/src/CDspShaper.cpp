/*
 * Shapes a block of mono samples the way a microphone's DSP settings ask: two high-pass filters,
 * one low-pass, then the volume. SetSettings turns the setting bytes into a gain and three corner
 * frequencies, and Design computes a filter only when its frequency changes. Process then runs the
 * samples in place, and the filter state carries over from one block to the next.
 */
#include "kmMicSimCore/CDspShaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr uint8_t kVolumeNormal = 145; // 0 dB
constexpr uint8_t kVolumeMute = 4;
constexpr double kVolumeStepDb = 0.375;
constexpr std::array<double, 5> kHpf1 = {0.0, 3.7, 14.8, 118.11, 236.8};
// The Q of the two sections of a 4th-order Butterworth filter: 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8)).
constexpr std::array<double, 2> kButterworthQ = {0.54119610014619698, 1.3065629648763766};

uint8_t Setting(const CMicFirmware::Settings& dsp, kmMic::Field f) {
    return dsp[static_cast<size_t>(f)];
}

} // namespace

CDspShaper::CDspShaper(uint32_t rate) : m_rate(rate) {}

// Each step is 0.375 dB around 145: 145 gives 1.0, and 129 is 16 steps lower, -6 dB, a gain of
// about 0.5. Values up to 4 are silence.
double CDspShaper::VolumeGain(uint8_t dspVolume) {
    if (dspVolume <= kVolumeMute)
        return 0.0;
    return std::pow(10.0, (dspVolume - kVolumeNormal) * kVolumeStepDb / 20.0);
}

// Choice 1 is 7000 Hz and choice 10 is 2500 Hz; other values return 0, which means off.
double CDspShaper::LpfHz(uint8_t choice) {
    return choice >= 1 && choice <= 10 ? 7000.0 - 500.0 * (choice - 1) : 0.0;
}

double CDspShaper::Hpf1Hz(uint8_t choice) {
    return choice < kHpf1.size() ? kHpf1[choice] : 0.0;
}

double CDspShaper::Hpf2Hz(uint8_t choice) {
    return choice >= 1 && choice <= 10 ? 50.0 * choice : 0.0;
}

void CDspShaper::Design(Filter& f, double hz, bool highPass) const {
    if (hz == f.hz)
        return; // the same filter: keep its state
    f.hz = hz;
    // A corner at or above half the sample rate cannot be built and counts as off: at 8000 Hz,
    // choice 7 (4000 Hz) is off while choice 8 (3500 Hz) is designed.
    if (hz <= 0.0 || hz >= m_rate / 2.0) {
        f.hz = 0.0;
        return;
    }
    const double w0 = 2.0 * std::numbers::pi * hz / m_rate;
    const double cosW = std::cos(w0), sinW = std::sin(w0);
    for (size_t i = 0; i < f.stages.size(); ++i) {
        const double alpha = sinW / (2.0 * kButterworthQ[i]);
        const double a0 = 1.0 + alpha;
        Biquad& s = f.stages[i];
        if (highPass) {
            s.b0 = (1.0 + cosW) / 2.0 / a0;
            s.b1 = -(1.0 + cosW) / a0;
        } else {
            s.b0 = (1.0 - cosW) / 2.0 / a0;
            s.b1 = (1.0 - cosW) / a0;
        }
        s.b2 = s.b0;
        s.a1 = -2.0 * cosW / a0;
        s.a2 = (1.0 - alpha) / a0;
        s.z1 = s.z2 = 0.0;
    }
}

void CDspShaper::SetSettings(const CMicFirmware::Settings& dsp) {
    m_gain = VolumeGain(Setting(dsp, kmMic::Field::DspVolume));
    Design(m_lpf, LpfHz(Setting(dsp, kmMic::Field::LPF)), false);
    Design(m_hpf1, Hpf1Hz(Setting(dsp, kmMic::Field::HPF_1)), true);
    Design(m_hpf2, Hpf2Hz(Setting(dsp, kmMic::Field::HPF_2)), true);
}

void CDspShaper::Process(std::span<float> samples) {
    for (float& sample : samples) {
        double v = m_hpf1.Run(sample);
        v = m_hpf2.Run(v);
        v = m_lpf.Run(v);
        sample = static_cast<float>(std::clamp(v * m_gain, -1.0, 1.0));
    }
}
