/*
 * Crossfades two runs of interleaved frames in place: the outgoing buffer fades into the incoming
 * one and holds the result. The format picks the sample type once, then the frames are walked and
 * the channels of a frame are blended with one shared weight.
 */
#include "kmAudioEngine/kmFrameSplice.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

template <typename T> T Mix(T a, T b, double w) {
    const double v = double(a) * (1.0 - w) + double(b) * w;
    if constexpr (std::numeric_limits<T>::is_integer)
        return static_cast<T>(std::lround(v)); // between a and b: always in range
    else
        return static_cast<T>(v);
}

template <typename T>
void Splice(uint8_t* outgoing, const uint8_t* incoming, uint32_t frames, uint32_t channels) {
    for (uint32_t i = 0; i < frames; ++i) {
        // The weight is taken at the middle of the frame: four frames give 0.125, 0.375, 0.625 and
        // 0.875, so the fade is symmetric and no frame is a plain copy of either side.
        const double w = (double(i) + 0.5) / double(frames);
        for (uint32_t c = 0; c < channels; ++c) {
            const size_t at = (size_t(i) * channels + c) * sizeof(T);
            T a, b;
            // Copied bytewise because a byte pointer need not be aligned for T.
            std::memcpy(&a, outgoing + at, sizeof(T));
            std::memcpy(&b, incoming + at, sizeof(T));
            const T v = Mix(a, b, w);
            std::memcpy(outgoing + at, &v, sizeof(T));
        }
    }
}

} // namespace

bool kmSpliceFrames(uint8_t* outgoing, const uint8_t* incoming, uint32_t frames, uint32_t channels,
                    AVSampleFormat format) {
    switch (format) {
    case AV_SAMPLE_FMT_U8:
        Splice<uint8_t>(outgoing, incoming, frames, channels);
        return true;
    case AV_SAMPLE_FMT_S16:
        Splice<int16_t>(outgoing, incoming, frames, channels);
        return true;
    case AV_SAMPLE_FMT_S32:
        Splice<int32_t>(outgoing, incoming, frames, channels);
        return true;
    case AV_SAMPLE_FMT_FLT:
        Splice<float>(outgoing, incoming, frames, channels);
        return true;
    case AV_SAMPLE_FMT_DBL:
        Splice<double>(outgoing, incoming, frames, channels);
        return true;
    // Planar and other formats are refused before a byte of outgoing changes.
    default:
        return false;
    }
}
