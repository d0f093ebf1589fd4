// The waveform view: grids of both scales, column positions in both directions,
// joined columns and envelope heights in the picture.
#include <gtest/gtest.h>

#include "kmSupport/kmMeter.h"
#include "kmViewsTestSupport.h"

namespace {

using namespace kmViewsTest;

const QColor kIn(0xC3, 0xDA, 0xED);
const QColor kBackground(0x36, 0x36, 0x36);

// Whether a column shows the envelope at row y: its centre is the "in" colour at
// full alpha; further out the gradient fades it, so compare against the plot.
bool Lit(const QImage& image, int x, int y, const QImage& empty) {
    return !SameColor(image.pixelColor(x, y), empty.pixelColor(x, y), 6);
}

TEST(WaveformView, LogGridLinesLieAtTheMeterScalesPercentOfTheHalfHeight) {
    CTestWaveform view; // no peaks: grid and shade only
    view.SetModeWave(0);
    const QImage image = DrawOnce(view, 500, 400); // centre 200, half-height 200
    const struct {
        int dB;
        int offset; // pixels from the centre: 75, 50, 30, 15 and 7 % of 200
    } lines[] = {{10, 150}, {20, 100}, {30, 60}, {40, 30}, {50, 14}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.dB);
        EXPECT_NEAR(PPM2Percent(float(-l.dB)) * 2.0f, float(l.offset), 1e-3f);
        for (const int y : {200 - l.offset, 200 + l.offset}) {
            EXPECT_GT(Brightness(image, 250, y), Brightness(image, 250, y - 1) + 6) << y;
            EXPECT_GT(Brightness(image, 250, y), Brightness(image, 250, y + 1) + 6) << y;
            // Labels on both sides, outside the plot.
            EXPECT_GT(InkedPixels(image, QRect(0, y - 6, 20, 10), kBackground), 5) << y;
            EXPECT_GT(InkedPixels(image, QRect(500 - 23, y - 6, 23, 10), kBackground), 5) << y;
        }
    }
    // The centre line (0 dB, -60 dB and below) with minus infinity on both sides.
    EXPECT_GT(Brightness(image, 250, 200), Brightness(image, 250, 199) + 6);
    EXPECT_GT(InkedPixels(image, QRect(5, 194, 15, 10), kBackground), 5);
    EXPECT_GT(InkedPixels(image, QRect(500 - 18, 194, 18, 10), kBackground), 5);
    // No line at 60 dB's 2.8 %... below -50 dB nothing but the centre.
    EXPECT_LE(std::abs(Brightness(image, 250, 194) - Brightness(image, 250, 193)), 6);
}

TEST(WaveformView, LinearGridAtQuartersOfTheHalfHeight) {
    CTestWaveform view;
    view.SetModeWave(1);
    const QImage image = DrawOnce(view, 500, 400);
    for (const int y : {50, 100, 150, 200, 250, 300, 350}) {
        EXPECT_GT(Brightness(image, 250, y), Brightness(image, 250, y - 1) + 6) << y;
        EXPECT_GT(Brightness(image, 250, y), Brightness(image, 250, y + 1) + 6) << y;
    }
    EXPECT_GT(Brightness(image, 250, 0), Brightness(image, 250, 1) + 6); // full scale: the top edge
}

TEST(WaveformView, ColumnsOfBothDirectionsAtWidth500) {
    const struct {
        CKMCoreWaveformWnd::eDrawWaveMode direction;
        int newestX, oldestVisibleX;
    } cases[] = {
        {CKMCoreWaveformWnd::eDrawWaveNewestLeft, 20, 475},
        {CKMCoreWaveformWnd::eDrawWaveNewestRight, 475, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        CTestWaveform empty;
        empty.SetModeWave(0);
        const QImage plot = DrawOnce(empty, 500, 200);

        CTestWaveform view;
        view.SetModeWave(0);
        view.SetDrawWaveMode(c.direction);
        // Entry 0 full scale, 1 to 455 at 0.5 (84.9 %), 456 and beyond (off the plot) full scale.
        std::fill(view.peaks.begin(), view.peaks.end(), 0.5f);
        view.peaks[0] = 1.0f;
        std::fill(view.peaks.begin() + 456, view.peaks.end(), 1.0f);
        const QImage image = DrawOnce(view, 500, 200);
        // Full scale reaches the edges (100 % of the half-height): only entry 0 does.
        EXPECT_TRUE(Lit(image, c.newestX, 1, plot));
        EXPECT_TRUE(Lit(image, c.newestX, 198, plot));
        for (int x = 20; x <= 475; ++x) {
            if (x != c.newestX) {
                ASSERT_FALSE(Lit(image, x, 5, plot)) << x;
            }
        }
        // 0.5 reaches 84.9 % of 100: rows 15 to 184.
        EXPECT_TRUE(Lit(image, c.oldestVisibleX, 100 - 84, plot));
        EXPECT_FALSE(Lit(image, c.oldestVisibleX, 100 - 86, plot));
        // Nothing beyond the plot.
        for (const int x : {19, 476, 499})
            EXPECT_FALSE(Lit(image, x, 100, plot)) << x;
        EXPECT_EQ(view.GetDrawWaveMode(), c.direction);
    }
}

TEST(WaveformView, BelowWaveScale6ColumnsAreJoined) {
    // Entry 0 at 1.0, entry 1 silent, entry 2 at 1.0: newest left, linear scale
    // (x0 = 25), height 200.
    const struct {
        int scale;
        int x;
        bool top, bottom; // lit above and below the centre
    } cases[] = {
        {480, 25, true, true},
        {480, 26, false, false},
        {480, 27, true, true},
        // Joined: a column reaches from the previous entry's top to its own bottom;
        // entry 0 draws none.
        {3, 25, false, false},
        {3, 26, true, false},
        {3, 27, false, true},
        {6, 26, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " at " + std::to_string(c.x));
        CTestWaveform empty;
        empty.SetModeWave(1);
        const QImage plot = DrawOnce(empty, 500, 200);
        CTestWaveform view;
        view.SetModeWave(1);
        view.SetWaveScale(c.scale);
        view.peaks[0] = 1.0f;
        view.peaks[2] = 1.0f;
        const QImage image = DrawOnce(view, 500, 200);
        EXPECT_EQ(Lit(image, c.x, 50, plot), c.top);
        EXPECT_EQ(Lit(image, c.x, 150, plot), c.bottom);
    }
}

TEST(WaveformView, LinearHeightsAndLogHeights) {
    const struct {
        int mode;
        float peak;
        int reach; // rows from the centre (100) that the column covers above it
    } cases[] = {
        {1, 0.5f, 50},  // half-way, on the 0.50 line
        {0, 0.5f, 84},  // -6 dB: 84.9 %
        {0, 0.1f, 50},  // -20 dB: 50 %
        {1, 1.0f, 100}, // full scale
        {0, 1.0f, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.peak));
        CTestWaveform empty;
        empty.SetModeWave(c.mode);
        const QImage plot = DrawOnce(empty, 500, 200);
        CTestWaveform view;
        view.SetModeWave(c.mode);
        view.peaks[10] = c.peak;
        const QImage image = DrawOnce(view, 500, 200);
        const int x = (c.mode == 0 ? 20 : 25) + 10;
        EXPECT_TRUE(Lit(image, x, 100 - c.reach, plot));
        if (c.reach < 100) {
            EXPECT_FALSE(Lit(image, x, 100 - c.reach - 2, plot));
        }
        EXPECT_TRUE(Lit(image, x, 100 + c.reach - 2, plot));
    }
}

// A column less than half a pixel high (its top below its bottom) fills a
// hairline at the centre in both scales, and so do the silent entries of the
// joined style.
TEST(WaveformView, ColumnsUnderHalfAPixelDrawAHairlineAtTheCentre) {
    const struct {
        const char* what;
        int mode;
        int scale;
        float peak; // of entry 10 (the joined case: every entry silent)
    } cases[] = {
        {"linear", 1, 480, 0.002f},
        {"log", 0, 480, 1e-5f},
        {"joined silence", 1, 3, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTestWaveform empty;
        empty.SetModeWave(c.mode);
        const QImage plot = DrawOnce(empty, 500, 200);
        CTestWaveform view;
        view.SetModeWave(c.mode);
        view.SetWaveScale(c.scale);
        view.peaks[10] = c.peak;
        const QImage image = DrawOnce(view, 500, 200);
        const int x = (c.mode == 0 ? 20 : 25) + 10;
        EXPECT_TRUE(Lit(image, x, 99, plot));
        EXPECT_FALSE(Lit(image, x, 97, plot));
        EXPECT_FALSE(Lit(image, x, 101, plot));
    }
}

TEST(WaveformView, OtherModesAndShowValuesDrawOnlyTheBackground) {
    CTestWaveform view;
    view.SetModeWave(2);
    std::fill(view.peaks.begin(), view.peaks.end(), 0.5f);
    const QImage image = DrawOnce(view, 300, 100);
    EXPECT_EQ(InkedPixels(image, image.rect(), kBackground, 0), 0);

    CTestWaveform hidden;
    hidden.SetModeWave(1);
    hidden.SetShowWaveform(0);
    std::fill(hidden.peaks.begin(), hidden.peaks.end(), 0.5f);
    CTestWaveform empty;
    empty.SetModeWave(1);
    EXPECT_EQ(DrawOnce(hidden, 300, 100), DrawOnce(empty, 300, 100));
}

TEST(WaveformView, ResizingRebuildsTheResources) {
    CTestWaveform view;
    view.SetWaveInColor(0x0000FF);
    DrawOnce(view, 300, 100);
    view.peaks[0] = 1.0f;
    view.SetWaveInColor(0x00FF00); // takes effect with the next CreateResource ...
    view.DoDraw();
    EXPECT_TRUE(SameColor(Pixel(view.GetFrame(), 20, 50), QColor(255, 0, 0), 3));
    Resize(view, 301, 100); // ... which a resize runs
    view.DoDraw();
    EXPECT_EQ(view.GetFrame().width(), 301);
    EXPECT_TRUE(SameColor(Pixel(view.GetFrame(), 20, 50), QColor(0, 255, 0), 3));
}

} // namespace
