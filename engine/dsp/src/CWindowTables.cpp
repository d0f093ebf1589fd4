#include "kmAudioEngine/CWindowTables.h"

#include <cmath>
#include <numbers>

namespace {

// The weight table of window function `index` (1 to 9). Angles, cosines and
// exponentials in double precision, constants in single precision, weights kept in
// single precision: the product with each sample is formed in single precision.
void MakeWindow(int index, float* w) {
    constexpr double pi = std::numbers::pi;
    constexpr int N = CWindowTables::kSize;
    for (int n = 0; n < N; ++n) {
        const double c1 = std::cos(2.0 * pi * n / (N - 1));
        const double c2 = std::cos(4.0 * pi * n / (N - 1));
        const double c3 = std::cos(6.0 * pi * n / (N - 1));
        const double x = double(n) / N;
        const double gauss = x * x + 0.25f - x;
        double v = 1.0;
        switch (index) {
        case 1: // Bartlett
            v = n < N / 2 ? n / 2048.0f : 1.0f - (n - 2048.0f) / 2048.0f;
            break;
        case 2: // Hamming
            v = 0.54f - 0.46f * c1;
            break;
        case 3: // Hanning
            v = 0.5f - 0.5f * c1;
            break;
        case 4: // Blackman
            v = 0.42f - 0.5f * c1 + 0.08f * c2;
            break;
        case 5: // Blackman-Harris
            v = 0.35875f - 0.48829f * c1 + 0.14128f * c2 - 0.01168f * c3;
            break;
        case 6: // Welch
            v = (1.0f - x) * (4.0f * x);
            break;
        case 7: // Gaussian, a = 2.5
            v = std::exp(-12.5f * gauss);
            break;
        case 8: // Gaussian, a = 3.5
            v = std::exp(-24.5f * gauss);
            break;
        case 9: // Gaussian, a = 4.5
            v = std::exp(-40.5f * gauss);
            break;
        default:
            break;
        }
        w[n] = static_cast<float>(v);
    }
}

} // namespace

CWindowTables::CWindowTables() : m_tables(new float[(kCount - 1) * kSize]) {
    for (int i = 1; i < kCount; ++i)
        MakeWindow(i, m_tables.get() + (i - 1) * kSize);
}

const float* CWindowTables::Weights(int function) const {
    if (function < 1 || function >= kCount)
        return nullptr;
    return m_tables.get() + (function - 1) * kSize;
}
