// A listener on the capture side's working stream: what the engine captured,
// after the conversion to 48000 Hz float, as the analysis feeds get it. Set
// with CAudioCapture::SetTap; called on the capture stream thread under the
// buffer lock, so it copies and returns at once (no lock that waits on another
// thread, no allocation, no I/O).
#pragma once

#include <cstdint>

class kmCaptureTap {
public:
    virtual ~kmCaptureTap() = default;
    // frames: interleaved stereo float frames at 48000 Hz (the microphone's
    // first channel on both sides).
    virtual void OnCaptured(const float* frames, uint32_t frameCount) = 0;
};
