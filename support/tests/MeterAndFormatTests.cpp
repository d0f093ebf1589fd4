/*
 * Pins down how a level becomes a meter percentage, and how wave format records and channel counts
 * map to FFmpeg sample formats and channel masks. Tables pair each input with its expected result.
 * The mapping tests take their records from kmMakeWaveFormat, directly or through Ext, so a wrong
 * field there can surface as a wrong mapping; the last test checks the builder's derived fields on
 * their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kmSupport/kmMeter.h"
#include "kmSupport/kmWaveFormat.h"

namespace {

// The rows trace a piecewise linear curve: -0.5 gives 100 - 0.5/0.4 = 98.75, and -40 gives (-40 +
// 50)/0.6666667 = 15. At -62 the result drops to the 0.1 floor instead of following the last slope
// to (-62 + 70)/2.857143 = 2.8, and NaN lands on that floor too.
TEST(PPM2Percent, Table) {
    struct Case {
        float in, out;
    } cases[] = {
        // Full scale and above is full deflection (a clipping microphone must not read as silence).
        {0.0f, 100.0f},
        {-0.0f, 100.0f},
        {3.0f, 100.0f},
        {std::numeric_limits<float>::infinity(), 100.0f},
        {-0.5f, 98.75f},
        {-1e-6f, 100.0f - 1e-6f / 0.4f},
        {-20.0f, 50.0f},
        {-25.0f, 40.0f},
        {-30.0f, 30.0f},
        {-40.0f, 15.0f},
        {-45.0f, 11.0f},
        {-50.0f, 7.0f},
        {-61.0f, 3.15f},
        {-62.0f, 0.1f},
        {-100.0f, 0.1f},
        {-std::numeric_limits<float>::infinity(), 0.1f},
        {std::numeric_limits<float>::quiet_NaN(), 0.1f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(PPM2Percent(c.in), c.out) << c.in;
    // single precision with the divisors as written
    EXPECT_EQ(PPM2Percent(-61.0f), (-61.0f + 70.0f) / 2.857143f);
    EXPECT_EQ(PPM2Percent(-35.0f), (-35.0f + 50.0f) / 0.6666667f);
}

// Replaces only the sub-format GUID, so the outer tag stays extensible while the GUID and the bit
// depth vary.
WAVEFORMATEXTENSIBLE Ext(const GUID& sub, uint16_t bits) {
    WAVEFORMATEXTENSIBLE w = kmMakeWaveFormat(WAVE_FORMAT_PCM, 2, 48000, bits, true);
    w.SubFormat = sub;
    return w;
}

// Where the two columns differ, the functions are not interchangeable: 64-bit float is FLT for one
// and DBL for the other, and an unknown sub-format at 32 bits is NONE or FLT.
TEST(WaveFormat, MappingsTable) {
    const GUID other = {0x12345678, 0, 0, {}};
    struct Case {
        WAVEFORMATEXTENSIBLE w;
        AVSampleFormat get, swr;
    } cases[] = {
        {kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 48000, 8, false), AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_U8},
        {kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 48000, 16, false), AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16},
        {kmMakeWaveFormat(WAVE_FORMAT_PCM, 1, 48000, 24, false), AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_NONE},
        {kmMakeWaveFormat(WAVE_FORMAT_PCM, 2, 48000, 32, false), AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32},
        {kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, false), AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLT},
        {kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64, false), AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_DBL},
        {kmMakeWaveFormat(WAVE_FORMAT_ALAW, 1, 8000, 8, false), AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_NONE},
        {kmMakeWaveFormat(WAVE_FORMAT_MULAW, 1, 8000, 8, false), AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_NONE},
        {Ext(KSDATAFORMAT_SUBTYPE_PCM, 16), AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16},
        {Ext(KSDATAFORMAT_SUBTYPE_PCM, 24), AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32},
        {Ext(KSDATAFORMAT_SUBTYPE_PCM, 32), AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32},
        {Ext(KSDATAFORMAT_SUBTYPE_PCM, 8), AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_U8},
        {Ext(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 32), AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLT},
        {Ext(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 64), AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_DBL},
        {Ext(other, 32), AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_FLT},
        {Ext(other, 16), AV_SAMPLE_FMT_NONE, AV_SAMPLE_FMT_NONE},
    };
    int row = 0;
    for (auto& c : cases) {
        EXPECT_EQ(GetSampleFormat(&c.w.Format), c.get) << "row " << row;
        EXPECT_EQ(CA2SWR_format(&c.w.Format), c.swr) << "row " << row;
        ++row;
    }
    WAVEFORMATEX unknown = kmMakeWaveFormat(0x55, 2, 44100, 16, false).Format;
    EXPECT_EQ(GetSampleFormat(&unknown), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(CA2SWR_format(&unknown), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(GetSampleFormat(nullptr), AV_SAMPLE_FMT_NONE);
}

TEST(WaveFormat, ExtensibleTagWithoutExtensionIsNotRead) {
    // Only the WAVEFORMATEX part is copied, so a read of SubFormat through its address would run
    // past the object.
    WAVEFORMATEX bare = kmMakeWaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16, false).Format;
    bare.wFormatTag = WAVE_FORMAT_EXTENSIBLE; // cbSize 0: there is no sub-format to read
    EXPECT_EQ(GetSampleFormat(&bare), AV_SAMPLE_FMT_NONE);
}

// Each valid mask has as many bits set as there are channels: 0x137 has 1 + 2 + 3 = 6.
TEST(WaveFormat, ChannelLayouts) {
    struct Case {
        int channels;
        int64_t mask;
    } cases[] = {{1, 0x4}, {2, 0x3}, {4, 0x33}, {6, 0x137}, {8, 0x737}, {3, -1}, {0, -1}, {5, -1}, {16, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CA2SWR_chlayout(c.channels), c.mask) << c.channels;
}

TEST(WaveFormat, MadeRecordIsConsistent) {
    WAVEFORMATEXTENSIBLE w = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, true);
    EXPECT_EQ(w.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(w.Format.nBlockAlign, 8);
    // 2 channels of 4 bytes make an 8-byte frame, and 48000 frames a second make 384000 bytes.
    EXPECT_EQ(w.Format.nAvgBytesPerSec, 384000u);
    EXPECT_EQ(w.Format.cbSize, 22);
    EXPECT_EQ(w.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

} // namespace
