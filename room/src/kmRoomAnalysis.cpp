/*
 * Measures a recording and judges its noise, hum, hiss, speech level, clipping and DC offset.
 * kmAnalyseRoom cuts the samples into blocks and sorts them by level: quiet blocks give the noise
 * floor, hiss and hum, loud ones the speech figures. CSpectrumAverage measures wide bands, while
 * SinePower measures single frequencies for the hum search. Mean squares pass through Db, which
 * gives them one reference, so that levels can be subtracted from each other. The verdicts come
 * last, from kmJudge.
 */
#include "kmRoom/kmRoomAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "kmAudioEngine/CRadix2Fft.h"

namespace {

constexpr double kFloorDb = -150.0;
constexpr double kQuietWithinDb = 6.0;
constexpr double kSpeechAboveDb = 15.0;
constexpr double kHarmonicAboveDb = 10.0;
constexpr int kHumHarmonics = 4;
constexpr std::array<int, 2> kMains = {50, 60};
constexpr double kHissLowHz = 5000.0, kHissHighHz = 20000.0;
constexpr double kSpeechLowHz = 300.0, kSpeechHighHz = 3400.0;
constexpr int kFft = CRadix2Fft::kSize;

// dB of a mean square, a full-scale sine at 0 dB.
double Db(double meanSquare) {
    // A full-scale sine has a mean square of 0.5, so the factor 2 brings it to 0 dB. Silence has
    // no logarithm and gets the floor value.
    return meanSquare > 0 ? std::max(kFloorDb, 10.0 * std::log10(2.0 * meanSquare)) : kFloorDb;
}

double Mean(std::span<const float> s) {
    double sum = 0;
    for (float v : s)
        sum += v;
    return s.empty() ? 0.0 : sum / double(s.size());
}

// Averaged power spectra of blocks: bins 0 .. kFft/2 - 1, each scaled so that
// the sum over the bins is the mean square of the block (DC taken out first).
class CSpectrumAverage {
public:
    CSpectrumAverage() : m_window(kFft), m_frame(kFft), m_power(kFft / 2), m_sum(kFft / 2, 0.0) {
        for (int i = 0; i < kFft; ++i)
            m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFft));
        // The window lowers the power of what passes through it; Add divides by this sum to undo
        // that.
        for (float w : m_window)
            m_windowSquares += double(w) * w;
    }
    // Only the first kFft samples of a block are used, and the block must hold at least that many.
    // The mean comes from the same samples, so no offset leaks into the low bins.
    void Add(std::span<const float> block) {
        const double mean = Mean(block.first(kFft));
        for (int i = 0; i < kFft; ++i)
            m_frame[size_t(i)] = float((block[size_t(i)] - mean) * m_window[size_t(i)]);
        m_fft.Power(m_frame.data(), m_power.data());
        // Every bin but 0 stands for its mirror image in the upper half of the spectrum too, hence
        // the factor 2.
        for (size_t k = 0; k < m_sum.size(); ++k)
            m_sum[k] += m_power[k] * (k == 0 ? 1.0 : 2.0) / (double(kFft) * m_windowSquares);
        ++m_count;
    }
    // Mean square between two frequencies, each bin weighted by weight(hz).
    template <typename Weight> double Band(double lowHz, double highHz, Weight weight) const {
        if (m_count == 0)
            return 0.0;
        double sum = 0;
        // Bin 0 is skipped because it holds only what is left of the DC. The upper limit is
        // exclusive, so two adjoining bands never count a bin twice.
        for (size_t k = 1; k < m_sum.size(); ++k) {
            const double hz = double(k) * kRoomRate / kFft;
            if (hz >= lowHz && hz < highHz)
                sum += m_sum[k] * weight(hz);
        }
        return sum / m_count;
    }
    double Band(double lowHz, double highHz) const {
        return Band(lowHz, highHz, [](double) { return 1.0; });
    }

private:
    CRadix2Fft m_fft;
    std::vector<float> m_window, m_frame, m_power;
    std::vector<double> m_sum;
    double m_windowSquares = 0;
    int m_count = 0;
};

// Power of the DFT of a block at hz (a whole number of periods), as the squared
// peak of the sine it holds.
double SinePower(std::span<const float> block, double hz, double mean) {
    std::complex<double> sum = 0;
    // The phase is advanced by one complex multiplication per sample, which saves a sine and
    // cosine for each.
    const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRoomRate);
    std::complex<double> turn = 1.0;
    for (float v : block) {
        sum += (double(v) - mean) * turn;
        turn *= step;
    }
    // Over whole periods, a sine of peak A sums to A times half the block length, so this scaling
    // returns A. With a broken period the result is only approximate.
    const double amplitude = 2.0 * std::abs(sum) / double(block.size());
    return amplitude * amplitude;
}

// True for 50, 100, 150, 200, 60, 120, 180 and 240 Hz; 250 Hz is a fifth harmonic and is not
// counted.
bool IsMainsFrequency(int hz) {
    for (int mains : kMains)
        if (hz % mains == 0 && hz / mains <= kHumHarmonics)
            return true;
    return false;
}

} // namespace

std::string_view kmVerdictName(kmVerdict v) {
    switch (v) {
    case kmVerdict::Good:
        return "good";
    case kmVerdict::Fair:
        return "fair";
    case kmVerdict::Poor:
        return "poor";
    default:
        return "none";
    }
}

// Lower is better and both limits are inclusive. Figures that can err in either direction must be
// passed as absolute values.
kmVerdict kmJudge(double value, const kmRoomLimits& limits) {
    return value <= limits.good ? kmVerdict::Good : value <= limits.fair ? kmVerdict::Fair : kmVerdict::Poor;
}

double kmAWeightPower(double hz) {
    // IEC 61672-1: R_A(f) = 12194² f⁴ / ((f² + 20.6²) sqrt((f² + 107.7²)(f² + 737.9²)) (f² + 12194²)),
    // normalised to 1 at 1 kHz.
    const auto ra = [](double f) {
        const double f2 = f * f;
        return 12194.0 * 12194.0 * f2 * f2 /
               ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                (f2 + 12194.0 * 12194.0));
    };
    // Squared because the weight is applied to powers, not amplitudes.
    const double gain = ra(hz) / ra(1000.0);
    return gain * gain;
}

kmRoomFigures kmAnalyseRoom(std::span<const float> samples, bool quietOnly) {
    kmRoomFigures r;
    r.seconds = double(samples.size()) / kRoomRate;
    // Samples after the last whole block are left out of the block figures but still count towards
    // DC and clipping. A recording shorter than one block returns with only its length set.
    const size_t blocks = samples.size() / kRoomBlock;
    if (blocks == 0)
        return r;
    const auto block = [&](size_t b) { return samples.subspan(b * kRoomBlock, kRoomBlock); };

    // Whole-recording figures: DC and clipping.
    const double mean = Mean(samples);
    r.dcPercent = 100.0 * mean;
    for (float v : samples)
        r.clippedSamples += std::fabs(v) >= kClipLevel;
    r.clippedPercent = 100.0 * double(r.clippedSamples) / double(samples.size());

    // Block levels (DC taken out); the quietest tenth sets the floor.
    std::vector<double> level(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const auto s = block(b);
        const double m = Mean(s);
        double sum = 0;
        for (float v : s)
            sum += (v - m) * (v - m);
        level[b] = Db(sum / double(s.size()));
    }
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    // With 40 blocks this is the fifth quietest, so up to four unusually silent blocks cannot set
    // the floor. With fewer than ten it is the quietest.
    const double floorBlock = sorted[sorted.size() / 10];
    std::vector<size_t> quiet, speech;
    for (size_t b = 0; b < blocks; ++b) {
        // With a floor of -70 dB, blocks up to -64 dB are quiet and those from -55 dB are speech;
        // those between are neither. The floor block always passes the first test, so quiet is
        // never empty and can be divided by below.
        if (quietOnly || level[b] <= floorBlock + kQuietWithinDb)
            quiet.push_back(b);
        else if (level[b] >= floorBlock + kSpeechAboveDb)
            speech.push_back(b);
    }
    r.quietBlocks = int(quiet.size());
    r.speechBlocks = int(speech.size());

    // The quiet: A-weighted floor, hiss, hum.
    CSpectrumAverage quietSpectrum;
    for (size_t b : quiet)
        quietSpectrum.Add(block(b));
    r.noiseFloorDbA = Db(quietSpectrum.Band(1.0, kRoomRate / 2.0, kmAWeightPower));
    r.hissDb = Db(quietSpectrum.Band(kHissLowHz, kHissHighHz));

    double bestHum = 0;
    // Both mains frequencies are tried, and the one whose harmonics hold more power is reported.
    for (int mains : kMains) {
        double sum = 0;
        std::vector<int> present;
        for (int k = 1; k <= kHumHarmonics; ++k) {
            const int hz = mains * k;
            double tone = 0, beside = 0;
            int besideCount = 0;
            for (size_t b : quiet) {
                const auto s = block(b);
                const double m = Mean(s);
                tone += SinePower(s, hz, m);
                // The neighbours show how strong the noise around the tone is. Those that are
                // mains harmonics themselves are skipped, or hum would hide hum: for 120 Hz, 100
                // and 150 drop out, leaving 90 and 140. All tested frequencies are multiples of 10
                // Hz, so blocks of a multiple of 0.1 s hold whole periods of each.
                for (int offset : {-30, -20, 20, 30}) {
                    if (hz + offset <= 0 || IsMainsFrequency(hz + offset))
                        continue;
                    beside += SinePower(s, hz + offset, m);
                    ++besideCount;
                }
            }
            tone /= double(quiet.size());
            beside = besideCount ? beside / besideCount : 0;
            // The tone must have ten times the power of its surroundings. The tiny lower bounds
            // keep the ratio finite in digital silence, where it becomes 0 dB and no harmonic is
            // found.
            if (10.0 * std::log10(std::max(tone, 1e-30) / std::max(beside, 1e-30)) >= kHarmonicAboveDb) {
                present.push_back(hz);
                // A hum of peak 0.01 has a squared peak of 0.0001 and adds 0.00005, which Db turns
                // into -40 dB.
                sum += tone / 2.0; // a sine's mean square
            }
        }
        if (!present.empty() && sum > bestHum) {
            bestHum = sum;
            r.humHz = mains;
            r.humHarmonics = present;
        }
    }
    if (r.humHz != 0) {
        r.humDb = Db(bestHum);
        r.humAboveFloorDb = r.humDb - r.noiseFloorDbA;
    }

    // Speech: level, peaks, the speech band against the hiss.
    if (!speech.empty()) {
        CSpectrumAverage speechSpectrum;
        double sum = 0;
        float peak = 0;
        for (size_t b : speech) {
            const auto s = block(b);
            speechSpectrum.Add(s);
            const double m = Mean(s);
            for (float v : s) {
                sum += (v - m) * (v - m);
                // The peak keeps the DC offset, unlike the level, since the offset uses up
                // headroom as well.
                peak = std::max(peak, std::fabs(v));
            }
        }
        r.speechDb = Db(sum / double(speech.size() * kRoomBlock));
        r.peakDb = peak > 0 ? std::max(kFloorDb, 20.0 * std::log10(peak)) : kFloorDb;
        r.speechBandDb = Db(speechSpectrum.Band(kSpeechLowHz, kSpeechHighHz));
        // The hiss comes from the quiet blocks and the speech band from the speech blocks, so the
        // result is negative when speech is the stronger.
        r.hissToSpeechDb = r.hissDb - r.speechBandDb;
    } else {
        // Without speech blocks the peak covers the whole recording and the speech band is
        // measured in the quiet.
        float peak = 0;
        for (float v : samples)
            peak = std::max(peak, std::fabs(v));
        r.peakDb = peak > 0 ? std::max(kFloorDb, 20.0 * std::log10(peak)) : kFloorDb;
        r.speechBandDb = Db(quietSpectrum.Band(kSpeechLowHz, kSpeechHighHz));
    }

    r.noise = kmJudge(r.noiseFloorDbA, kNoiseFloorLimits);
    // Without hum, humAboveFloorDb was never computed, so it must not be judged.
    r.hum = r.humHz == 0 ? kmVerdict::Good : kmJudge(r.humAboveFloorDb, kHumLimits);
    // With no speech to compare against, hiss is judged by its own level, against separate limits.
    r.hiss = speech.empty() ? kmJudge(r.hissDb, kHissQuietLimits) : kmJudge(r.hissToSpeechDb, kHissLimits);
    // Too loud counts the same as too quiet. Without speech blocks the verdict keeps its default.
    if (!speech.empty())
        r.speech = kmJudge(std::fabs(r.speechDb - kSpeechTargetDb), kSpeechLimits);
    r.clipping = kmJudge(r.clippedPercent, kClippingLimits);
    r.dc = kmJudge(std::fabs(r.dcPercent), kDcLimits);
    return r;
}
