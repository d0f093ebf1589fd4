// The window functions of the analysis, as weight tables over the transform's
// frame (IPowerTransform::kFrameSize samples): 0 none, 1 Bartlett, 2 Hamming,
// 3 Hanning, 4 Blackman, 5 Blackman-Harris, 6 Welch, 7 to 9 Gaussian with
// a = 2.5, 3.5 and 4.5. Made once by the constructor, read-only afterwards (any
// thread).
#pragma once

#include <memory>

#include "kmAudioEngine/IPowerTransform.h"

class CWindowTables {
public:
    static constexpr int kCount = 10; // functions 0 (none) to 9
    static constexpr int kSize = IPowerTransform::kFrameSize;

    CWindowTables();

    // The kSize weights of function 1 to 9; null for 0 (the frame is taken as it
    // is) and for a number outside the list.
    const float* Weights(int function) const;

private:
    std::unique_ptr<float[]> m_tables; // functions 1 to 9, kSize weights each
};
