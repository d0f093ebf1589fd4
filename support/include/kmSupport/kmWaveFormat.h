// The wave-format record that describes an endpoint's mix format, and its
// mapping onto FFmpeg sample formats and channel layouts.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "kmExport.h"
#include "kmTypes.h"

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr uint16_t WAVE_FORMAT_ALAW = 6;
inline constexpr uint16_t WAVE_FORMAT_MULAW = 7;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// 00000001-0000-0010-8000-00aa00389b71
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// 00000003-0000-0010-8000-00aa00389b71
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Packed as the records are on the wire of every audio stack: 18 and 40 bytes.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0; // bytes of extension after this record (22 for the extensible form)
};

// The extensible form: a WAVEFORMATEX with wFormatTag 0xFFFE and cbSize 22 at
// its head. A pointer to Format may be read as the whole record.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample = 0;
    uint32_t dwChannelMask = 0;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

// Builds a complete record for the common cases (PCM or float, interleaved).
KMSUPPORT_API WAVEFORMATEXTENSIBLE kmMakeWaveFormat(uint16_t formatTag, uint16_t channels, uint32_t rate,
                                                    uint16_t bits, bool extensible);

// Sample format of an endpoint's mix format (the mapping the resamplers use).
KMSUPPORT_API AVSampleFormat GetSampleFormat(const WAVEFORMATEX* format);
// The second, wider mapping (8-bit PCM and 64-bit float included).
KMSUPPORT_API AVSampleFormat CA2SWR_format(WAVEFORMATEX* format);
// FFmpeg channel-layout mask for a channel count; -1 when there is none.
KMSUPPORT_API int64_t CA2SWR_chlayout(int channels);
