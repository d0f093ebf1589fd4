/*
 * Converts in both directions between wave-format records and the server's sample spec and channel
 * map. One function describes a device to clients, the other checks a client's record and
 * translates it for a stream. Both rest on the same speaker table, where the position in the table
 * is the bit number in the channel mask, so reordering it would change both directions.
 */
#include "kmPulseFormat.h"

#include <bit>

namespace {

// Speaker bits of a channel mask, in bit order.
constexpr pa_channel_position_t kSpeakers[] = {
    PA_CHANNEL_POSITION_FRONT_LEFT,
    PA_CHANNEL_POSITION_FRONT_RIGHT,
    PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_LFE,
    PA_CHANNEL_POSITION_REAR_LEFT,
    PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PA_CHANNEL_POSITION_REAR_CENTER,
    PA_CHANNEL_POSITION_SIDE_LEFT,
    PA_CHANNEL_POSITION_SIDE_RIGHT,
    PA_CHANNEL_POSITION_TOP_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_LEFT,
    PA_CHANNEL_POSITION_TOP_FRONT_CENTER,
    PA_CHANNEL_POSITION_TOP_FRONT_RIGHT,
    PA_CHANNEL_POSITION_TOP_REAR_LEFT,
    PA_CHANNEL_POSITION_TOP_REAR_CENTER,
    PA_CHANNEL_POSITION_TOP_REAR_RIGHT,
};

uint32_t SpeakerBit(pa_channel_position_t position) {
    // Mono has no speaker bit of its own and is counted as front center, bit 2, so a mono device
    // gets the mask 4.
    if (position == PA_CHANNEL_POSITION_MONO)
        position = PA_CHANNEL_POSITION_FRONT_CENTER;
    for (uint32_t bit = 0; bit < std::size(kSpeakers); ++bit) {
        if (kSpeakers[bit] == position)
            return 1u << bit;
    }
    // Zero marks a position without a speaker bit, such as an auxiliary channel.
    return 0;
}

} // namespace

WAVEFORMATEXTENSIBLE kmPulseMixFormat(const pa_sample_spec& sampleSpec, const pa_channel_map& map) {
    // Float is the starting value, kept by every sample format the switch does not name.
    uint16_t tag = WAVE_FORMAT_IEEE_FLOAT;
    uint16_t bits = 32;
    switch (sampleSpec.format) {
    case PA_SAMPLE_S16LE:
        tag = WAVE_FORMAT_PCM;
        bits = 16;
        break;
    case PA_SAMPLE_S32LE:
        tag = WAVE_FORMAT_PCM;
        bits = 32;
        break;
    default:
        break;
    }
    WAVEFORMATEXTENSIBLE w = kmMakeWaveFormat(tag, sampleSpec.channels, sampleSpec.rate, bits, true);
    // The mask names the device's channels when each has its own speaker bit;
    // a stream opened with it gets them in bit order, the server maps them.
    uint32_t mask = 0;
    bool usable = map.channels == sampleSpec.channels;
    for (unsigned i = 0; usable && i < map.channels; ++i) {
        const uint32_t bit = SpeakerBit(map.map[i]);
        // A position without a bit, or one seen before, makes the whole mask unusable, and it is
        // reported as 0. Left and right give 1 | 2 = 3; left twice gives 0.
        usable = bit != 0 && (mask & bit) == 0;
        mask |= bit;
    }
    w.dwChannelMask = usable ? mask : 0;
    return w;
}

HRESULT kmPulseSpecOf(const WAVEFORMATEX* format, pa_sample_spec& sampleSpec, pa_channel_map& map) {
    if (format == nullptr)
        return E_INVALIDARG;
    bool isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    bool isPcm = format->wFormatTag == WAVE_FORMAT_PCM;
    uint32_t mask = 0;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // The size is checked before the cast, so the longer record is read only if the caller
        // says it is there.
        if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
            return KM_AUDIO_E_UNSUPPORTED_FORMAT;
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        isFloat = ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        isPcm = ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
        mask = ext->dwChannelMask;
    }
    // Stays invalid unless a case below matches, which turns every other tag and bit depth into
    // one error further down.
    sampleSpec.format = PA_SAMPLE_INVALID;
    if (isFloat && format->wBitsPerSample == 32)
        sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    if (isPcm) {
        switch (format->wBitsPerSample) {
        case 8:
            sampleSpec.format = PA_SAMPLE_U8;
            break;
        case 16:
            sampleSpec.format = PA_SAMPLE_S16LE;
            break;
        case 24:
            sampleSpec.format = PA_SAMPLE_S24LE;
            break;
        case 32: // also 24 valid bits in the upper part of 32
            sampleSpec.format = PA_SAMPLE_S32LE;
            break;
        default:
            break;
        }
    }
    sampleSpec.channels = static_cast<uint8_t>(format->nChannels);
    sampleSpec.rate = format->nSamplesPerSec;
    // The channel count is checked in its original width, as the cast to 8 bits would turn 258
    // into 2. The block size must equal a packed frame: 24-bit stereo needs 2 * 3 = 6 bytes. On
    // failure the spec may already be overwritten, but the map is untouched.
    if (sampleSpec.format == PA_SAMPLE_INVALID || format->nChannels == 0 ||
        format->nChannels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sampleSpec) ||
        format->nBlockAlign != pa_frame_size(&sampleSpec))
        return KM_AUDIO_E_UNSUPPORTED_FORMAT;

    // The mask is used only if it has exactly one known bit per channel. 0x60F with 6 channels
    // gives front left, front right, center, LFE, side left and side right; with 2 channels it is
    // ignored.
    if (mask != 0 && std::popcount(mask) == format->nChannels && (mask >> std::size(kSpeakers)) == 0) {
        pa_channel_map_init(&map);
        map.channels = sampleSpec.channels;
        unsigned channel = 0;
        for (uint32_t bit = 0; bit < std::size(kSpeakers); ++bit) {
            if ((mask & (1u << bit)) != 0)
                map.map[channel++] = kSpeakers[bit];
        }
        // A single channel is plain mono, whichever speaker its mask names.
        if (sampleSpec.channels == 1)
            map.map[0] = PA_CHANNEL_POSITION_MONO;
    } else {
        // With no usable mask the standard order for the channel count applies; the extending
        // variant also covers counts that have no standard layout.
        pa_channel_map_init_extend(&map, sampleSpec.channels, PA_CHANNEL_MAP_WAVEEX);
    }
    return S_OK;
}
