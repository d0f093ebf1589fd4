/*
 * Checks the FFT against a transform computed straight from its definition in long double.
 * Signals() builds the inputs, DirectTransform() gives the reference bins, and the test compares
 * the results of Forward() and Power() with them, keeping only the worst deviation per signal.
 * Errors are divided by a bound taken from the signal's energy, so quiet and loud inputs meet the
 * same limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "kmAudioEngine/CRadix2Fft.h"

namespace {

constexpr int N = CRadix2Fft::kSize;

// Direct transform in long double: X[k] = sum x[n] e^(-2πikn/N), k = 0 .. N/2.
void DirectTransform(const std::vector<float>& x, std::vector<long double>& re,
                     std::vector<long double>& im) {
    // The exponential repeats whenever k·n grows by N, so one period of cosines and sines serves
    // all bins.
    std::vector<long double> c(N), s(N);
    for (int i = 0; i < N; ++i) {
        c[i] = std::cos(2.0L * std::numbers::pi_v<long double> * i / N);
        s[i] = std::sin(2.0L * std::numbers::pi_v<long double> * i / N);
    }
    re.assign(N / 2 + 1, 0.0L);
    im.assign(N / 2 + 1, 0.0L);
    for (int k = 0; k <= N / 2; ++k) {
        long double r = 0, m = 0;
        for (int n = 0; n < N; ++n) {
            // Widened to 64 bits before multiplying so the product cannot overflow an int. For k =
            // 2 and n = N - 1 the product 2N - 2 picks entry N - 2.
            const int i = int((int64_t(k) * n) % N);
            r += x[n] * c[i];
            m -= x[n] * s[i];
        }
        re[k] = r;
        im[k] = m;
    }
}

struct Signal {
    const char* name;
    std::vector<float> samples;
};

std::vector<Signal> Signals() {
    std::vector<Signal> out;
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(N), tone(N), impulse(N, 0.0f), mixed(N);
    for (int n = 0; n < N; ++n) {
        noise[n] = u(rng);
        tone[n] = float(std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
        mixed[n] = 0.5f * tone[n] + 0.001f * noise[n] + 0.25f;
    }
    // An impulse has magnitude 1 in each bin and only its phase turns with k, so a phase error
    // shows in whichever bin it occurs.
    impulse[17] = 1.0f;
    out.push_back({"uniform noise", noise});
    out.push_back({"1000 Hz tone", tone});
    out.push_back({"impulse at 17", impulse});
    out.push_back({"tone, faint noise and offset", mixed});
    return out;
}

// Single-precision butterflies over 12 levels: every bin within 5e-7 of the largest
// magnitude the signal could reach, and its power within the same relative bound
// (measured: below 1e-7).
TEST(Radix2Fft, MatchesTheDirectTransform) {
    auto fft = std::make_unique<CRadix2Fft>();
    std::vector<float> re(N / 2 + 1), im(N / 2 + 1), power(N / 2);
    for (const auto& sig : Signals()) {
        SCOPED_TRACE(sig.name);
        std::vector<long double> dre, dim;
        DirectTransform(sig.samples, dre, dim);
        long double energy = 0;
        for (float v : sig.samples)
            energy += v * v;
        // |X| is at most sqrt(N · energy)
        const long double scale = std::sqrt(N * energy);
        fft->Forward(sig.samples.data(), re.data(), im.data());
        fft->Power(sig.samples.data(), power.data());
        long double worst = 0, worstPower = 0;
        for (int k = 0; k <= N / 2; ++k) {
            worst = std::max(worst, std::fabs(re[k] - dre[k]));
            worst = std::max(worst, std::fabs(im[k] - dim[k]));
            if (k < N / 2) {
                const long double p = dre[k] * dre[k] + dim[k] * dim[k];
                worstPower = std::max(worstPower, std::fabs(power[k] - p));
            }
        }
        EXPECT_LT(worst / scale, 5e-7L);
        // Power is a squared magnitude, so its error is measured against the squared bound.
        EXPECT_LT(worstPower / (scale * scale), 5e-7L);
        // For real input the sine terms vanish in the first and last bin, so exact zeros are
        // expected here, not small values.
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[N / 2], 0.0f);
    }
}

} // namespace
