// Fuzz target: the wave-format record as an endpoint reports it (bytes straight
// into the packed record) and the mappings the resamplers use.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kmSupport/kmWaveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WAVEFORMATEXTENSIBLE format{};
    std::memcpy(&format, data, std::min(size, sizeof format));
    (void)GetSampleFormat(&format.Format);
    (void)CA2SWR_format(&format.Format);
    (void)CA2SWR_chlayout(static_cast<int16_t>(format.Format.nChannels));
    const WAVEFORMATEXTENSIBLE made =
        kmMakeWaveFormat(format.Format.wFormatTag, format.Format.nChannels, format.Format.nSamplesPerSec,
                         format.Format.wBitsPerSample, (format.Format.cbSize & 1) != 0);
    (void)GetSampleFormat(&made.Format);
    return 0;
}
