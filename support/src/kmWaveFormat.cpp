/*
 * Builds wave format records and translates them into FFmpeg sample formats and channel layouts.
 * Both format functions branch on the tag and, for extensible records, read the sub-format through
 * SubFormatOf. They differ in what they accept, so they are not interchangeable: GetSampleFormat
 * takes A-law and mu-law, CA2SWR_format takes 8-bit PCM and 64-bit float. Unsupported input gives
 * AV_SAMPLE_FMT_NONE, or -1 for a layout.
 */
#include "kmSupport/kmWaveFormat.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

// The format records are packed (the system's byte layout), so a record may
// sit at any address: the sub-format is copied out, never referenced in place.
std::optional<GUID> SubFormatOf(const WAVEFORMATEX* f) {
    // cbSize counts the bytes that follow the basic header. With fewer than the extension needs,
    // reading the sub-format would go past the record.
    if (f->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return std::nullopt;
    GUID sub;
    std::memcpy(&sub, reinterpret_cast<const unsigned char*>(f) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                sizeof sub);
    return sub;
}

} // namespace

// In the extensible form the given tag moves into the sub-format: IEEE float keeps its own, and
// any other tag is marked PCM.
WAVEFORMATEXTENSIBLE kmMakeWaveFormat(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits,
                                      bool extensible) {
    WAVEFORMATEXTENSIBLE w;
    w.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : formatTag;
    w.Format.nChannels = channels;
    w.Format.nSamplesPerSec = rate;
    w.Format.wBitsPerSample = bits;
    // In 32 bits: two 16-bit factors overflow int (65535 channels of 65535 bits).
    w.Format.nBlockAlign = static_cast<uint16_t>(uint32_t{channels} * bits / 8);
    // Uses the block size just set: 16-bit stereo at 48000 Hz has 4-byte blocks, giving 192000
    // bytes per second.
    w.Format.nAvgBytesPerSec = rate * w.Format.nBlockAlign;
    if (extensible) {
        w.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        // The valid bits equal the container size, so 24-bit samples are described as packed in
        // three bytes.
        w.wValidBitsPerSample = bits;
        // Mono is front centre (0x4), stereo is front left plus front right (0x1 | 0x2); for other
        // counts 0 assigns no speakers.
        w.dwChannelMask = channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0;
        w.SubFormat =
            formatTag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return w;
}

AVSampleFormat GetSampleFormat(const WAVEFORMATEX* f) {
    if (f == nullptr)
        return AV_SAMPLE_FMT_NONE;
    switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
        return f->wBitsPerSample == 16   ? AV_SAMPLE_FMT_S16
               : f->wBitsPerSample == 32 ? AV_SAMPLE_FMT_S32
                                         : AV_SAMPLE_FMT_NONE;
    case WAVE_FORMAT_IEEE_FLOAT:
        // The float cases here do not look at the bit width, unlike those of CA2SWR_format.
        return AV_SAMPLE_FMT_FLT;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return AV_SAMPLE_FMT_U8;
    case WAVE_FORMAT_EXTENSIBLE: {
        const std::optional<GUID> sub = SubFormatOf(f);
        if (!sub)
            return AV_SAMPLE_FMT_NONE;
        if (*sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            return AV_SAMPLE_FMT_FLT;
        if (*sub == KSDATAFORMAT_SUBTYPE_PCM) {
            if (f->wBitsPerSample == 16)
                return AV_SAMPLE_FMT_S16;
            // FFmpeg has no 24-bit sample format, so 24 shares the 32-bit one. The result alone
            // does not tell a caller which width the input has.
            if (f->wBitsPerSample == 24 || f->wBitsPerSample == 32)
                return AV_SAMPLE_FMT_S32;
        }
        return AV_SAMPLE_FMT_NONE;
    }
    default:
        return AV_SAMPLE_FMT_NONE;
    }
}

AVSampleFormat CA2SWR_format(WAVEFORMATEX* f) {
    if (f == nullptr)
        return AV_SAMPLE_FMT_NONE;
    // 24-bit samples are accepted only for extensible PCM; a plain PCM tag passes false and gets
    // AV_SAMPLE_FMT_NONE.
    auto pcm = [](uint16_t bits, bool allow24) {
        switch (bits) {
        case 8:
            return AV_SAMPLE_FMT_U8;
        case 16:
            return AV_SAMPLE_FMT_S16;
        case 24:
            return allow24 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_NONE;
        case 32:
            return AV_SAMPLE_FMT_S32;
        default:
            return AV_SAMPLE_FMT_NONE;
        }
    };
    auto flt = [](uint16_t bits) {
        return bits == 32 ? AV_SAMPLE_FMT_FLT : bits == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_NONE;
    };
    switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
        return pcm(f->wBitsPerSample, false);
    case WAVE_FORMAT_IEEE_FLOAT:
        return flt(f->wBitsPerSample);
    case WAVE_FORMAT_EXTENSIBLE: {
        const std::optional<GUID> sub = SubFormatOf(f);
        if (sub && *sub == KSDATAFORMAT_SUBTYPE_PCM)
            return pcm(f->wBitsPerSample, true);
        return flt(f->wBitsPerSample);
    }
    default:
        std::fputs("\n format is not supported.", stderr);
        return AV_SAMPLE_FMT_NONE;
    }
}

// Six and eight channels give the hexagonal and octagonal layouts, not 5.1 or 7.1. Counts without
// a case, such as 3, give -1, which the caller must check before using the value as a mask.
int64_t CA2SWR_chlayout(int channels) {
    switch (channels) {
    case 1:
        return AV_CH_LAYOUT_MONO;
    case 2:
        return AV_CH_LAYOUT_STEREO;
    case 4:
        return AV_CH_LAYOUT_QUAD;
    case 6:
        return AV_CH_LAYOUT_HEXAGONAL;
    case 8:
        return AV_CH_LAYOUT_OCTAGONAL;
    default:
        return -1;
    }
}
