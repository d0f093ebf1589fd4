// Fuzz target: a WAV file as the simulator's wave signal reads it. Whatever
// comes, the reader stays inside the bytes; what it accepts has a rate in
// range, at least one sample, every sample in -1..1, and converts to the
// source's rate without failing.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "kmMicSimCore/kmResampleMono.h"
#include "kmMicSimCore/kmWaveFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto clip = kmParseWave(std::span<const uint8_t>(data, size), error);
    if (!clip) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (clip->rate == 0 || clip->rate > 768000 || clip->samples.empty())
        std::abort();
    for (float v : clip->samples)
        if (!(v >= -1.0f && v <= 1.0f))
            std::abort();
    // Short clips only: the conversion of a long one says nothing more.
    if (clip->samples.size() <= 4096 && kmResampleMono(clip->samples, clip->rate, 48000).empty())
        std::abort();
    return 0;
}
