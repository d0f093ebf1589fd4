// The transform step of the analysis: 4096 windowed samples in, the power of the
// unscaled forward transform (re² + im²) of bins 0 to 2047 out. The analyzer uses
// CRadix2Fft; another implementation can be handed to it (the benchmark compares
// against a reference library this way).
#pragma once

class IPowerTransform {
public:
    static constexpr int kFrameSize = 4096;
    static constexpr int kBins = kFrameSize / 2; // bins 0 to 2047 carry power

    virtual ~IPowerTransform() = default;
    // frame: kFrameSize samples; power: writes entries 0 to kBins - 1 only.
    virtual void Power(const float* frame, float* power) = 0;
};
