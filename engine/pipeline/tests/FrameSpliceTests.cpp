// The crossfade over a cut, in every sample format the render ring can hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kmAudioEngine/kmFrameSplice.h"

namespace {

// Four stereo frames of `a` fading into four of `b`: frame i ends at
// a + (b - a) * (i + 0.5) / 4 on both channels, rounded for integer formats.
template <typename T> void ExpectSplice(AVSampleFormat format, T a, T b, double tolerance) {
    // Eight samples are four interleaved stereo frames. Each side holds one constant value, so the
    // expected result depends on the frame index alone.
    std::vector<T> outgoing(8, a), incoming(8, b);
    ASSERT_TRUE(kmSpliceFrames(reinterpret_cast<uint8_t*>(outgoing.data()),
                               reinterpret_cast<const uint8_t*>(incoming.data()), 4, 2, format));
    for (int i = 0; i < 4; ++i) {
        // The weights are 0.125, 0.375, 0.625 and 0.875. For u8 from 0 to 255 this gives 31.875,
        // 95.625, 159.375 and 223.125, and rounding to the nearest integer stays within the
        // tolerance of 0.5.
        const double w = (i + 0.5) / 4.0;
        // Both values become double before the subtraction: the full s32 range spans 4294967295,
        // which would overflow a 32-bit difference.
        const double expected = double(a) + (double(b) - double(a)) * w;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(double(outgoing[size_t(i) * 2 + c]), expected, tolerance)
                << "frame " << i << " channel " << c;
    }
    EXPECT_EQ(incoming, std::vector<T>(8, b)) << "the incoming frames are only read";
}

TEST(FrameSplice, EachFormatFadesFromTheOutgoingToTheIncomingFramesAcrossItsWholeRange) {
    {
        SCOPED_TRACE("u8, offset binary");
        ExpectSplice<uint8_t>(AV_SAMPLE_FMT_U8, 0, 255, 0.5);
    }
    {
        SCOPED_TRACE("s16 from the lowest to the highest value");
        ExpectSplice<int16_t>(AV_SAMPLE_FMT_S16, std::numeric_limits<int16_t>::min(),
                              std::numeric_limits<int16_t>::max(), 0.5);
    }
    {
        SCOPED_TRACE("s32 from the highest to the lowest value");
        ExpectSplice<int32_t>(AV_SAMPLE_FMT_S32, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(), 0.5);
    }
    {
        SCOPED_TRACE("float");
        // The exact results are -0.8125, -0.4375, -0.0625 and 0.3125, so the fade also crosses
        // zero.
        ExpectSplice<float>(AV_SAMPLE_FMT_FLT, -1.0f, 0.5f, 1e-6);
    }
    {
        SCOPED_TRACE("double");
        ExpectSplice<double>(AV_SAMPLE_FMT_DBL, 0.25, -0.75, 1e-12);
    }
}

TEST(FrameSplice, AFormatItCannotMixIsRefusedAndLeftAsItWas) {
    std::vector<int16_t> outgoing(8, 100), incoming(8, -100);
    // Planar formats keep each channel in a buffer of its own, which the single pointer per side
    // cannot describe.
    for (const AVSampleFormat format : {AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_NONE}) {
        EXPECT_FALSE(kmSpliceFrames(reinterpret_cast<uint8_t*>(outgoing.data()),
                                    reinterpret_cast<const uint8_t*>(incoming.data()), 4, 2, format));
        // The two sides hold different values, so even one mixed sample would show here. The
        // vector is reused for each format.
        EXPECT_EQ(outgoing, std::vector<int16_t>(8, 100));
    }
}

} // namespace
