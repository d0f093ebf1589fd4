/*
 * Maps the numeric values of FFmpeg's sample formats and channel layouts to fixed log texts. The
 * results are string literals, valid for the whole run and not to be freed.
 */
#include "kmResamplerNames.h"

const wchar_t* kmSampleFormatName(int sampleFormat) {
    switch (sampleFormat) {
    case -1:
        return L"AV_SAMPLE_FMT_NONE";
    case 0:
        return L"AV_SAMPLE_FMT_U8 - unsigned 8 bits";
    case 1:
        // The trailing space is part of the text; the capture tests compare the logged line with
        // it.
        return L"AV_SAMPLE_FMT_S16 - signed 16 bits ";
    case 2:
        return L"AV_SAMPLE_FMT_S32 - signed 32 bits";
    case 3:
        return L"AV_SAMPLE_FMT_FLT - float";
    case 4:
        return L"AV_SAMPLE_FMT_DBL - double";
    case 5:
        return L"AV_SAMPLE_FMT_U8P - unsigned 8 bits, planar";
    case 6:
        return L"AV_SAMPLE_FMT_S16P - signed 16 bits, planar";
    case 7:
        return L"AV_SAMPLE_FMT_S32P - signed 32 bits, planar";
    case 8:
        return L"AV_SAMPLE_FMT_FLTP - float, planar";
    case 9:
        return L"AV_SAMPLE_FMT_DBLP -double, planar";
    case 10:
        return L"AV_SAMPLE_FMT_S64 - signed 64 bits";
    case 11:
        return L"AV_SAMPLE_FMT_S64P - signed 64 bits, planar";
    default:
        return L"";
    }
}

// A layout is a mask with one bit per speaker: 0x33 has four bits set and 0x737 eight. A different
// mask with the same count, such as 0x3F for six, gets the empty name.
const wchar_t* kmChannelLayoutName(int64_t layout) {
    switch (layout) {
    case 4:
        return L"AV_CH_LAYOUT_MONO - 1 channel";
    case 3:
        return L"AV_CH_LAYOUT_STEREO - 2 channels";
    case 0x33:
        return L"AV_CH_LAYOUT_QUAD - 4 channels";
    case 0x137:
        return L"AV_CH_LAYOUT_HEXAGONAL - 6 channels";
    case 0x737:
        return L"AV_CH_LAYOUT_OCTAGONAL - 8 channels";
    default:
        return L"";
    }
}
