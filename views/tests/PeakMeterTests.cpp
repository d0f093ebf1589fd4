// The peak meter: the level rule and the bars, segments, zones and marks in the picture.
#include <gtest/gtest.h>

#include <cmath>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSupport/kmMeter.h"
#include "kmViewsTestSupport.h"

namespace {

using namespace kmViewsTest;

const QColor kBackground(24, 24, 24);
const QColor kUnlit(35, 35, 35); // 44, 44, 44 at alpha 140 over the background
const QColor kMin(0xC3, 0xDA, 0xED);
const QColor kMid(255, 255, 0);
const QColor kMax(255, 0, 0);

// The linear peak that the meter scale shows at `percent` (on its -20 to 0 dB piece).
float PeakFor(float percent) {
    return std::pow(10.0f, (percent * 0.4f - 40.0f) / 20.0f);
}

TEST(PeakMeter, LevelsRiseAtOnceAndFallByHalfAPointPerStep) {
    CTestPeakMeter meter;
    const float half = PPM2Percent(20.0f * std::log10(0.5f)); // 84.9
    const struct {
        float peak;
        float level; // capture level after the step
    } steps[] = {
        {0.5f, half},
        {0.0f, half - 0.5f}, // silence counts as 0.0001 (-80 dB): the floor, so the level falls
        {0.0f, half - 1.0f},
        {-0.5f, half},       // the magnitude counts
        {0.1f, half - 0.5f}, // 50 % is lower: a fall, not a jump down
        {1.0f, 96.0f},       // full scale: full deflection, capped at 96
        {1.5f, 96.0f},       // above full scale too
        {0.0f, 95.5f},
    };
    for (const auto& s : steps) {
        meter.ApplyPeaks(0.0f, s.peak);
        EXPECT_NEAR(meter.GetCaptureLevel(), s.level, 1e-4) << s.peak;
    }
    // The output bar only ever saw silence: it rose to the floor and stays there.
    EXPECT_NEAR(meter.GetRenderLevel(), 0.1f, 1e-6);

    // A small level falls to 0, never below, and then rises to the floor again.
    CTestPeakMeter small;
    small.ApplyPeaks(0.0f, std::pow(10.0f, -61.0f / 20.0f)); // 3.15 %
    for (int i = 0; i < 6; ++i)
        small.ApplyPeaks(0.0f, 0.0f);
    EXPECT_NEAR(small.GetCaptureLevel(), 0.15f, 1e-4);
    small.ApplyPeaks(0.0f, 0.0f);
    EXPECT_EQ(small.GetCaptureLevel(), 0.0f);
    small.ApplyPeaks(0.0f, 0.0f);
    EXPECT_NEAR(small.GetCaptureLevel(), 0.1f, 1e-6);

    // After silence the bar falls at 12.5 points per second: 170 steps of 40 ms
    // (6.8 s) from a peak of 0.5, then it rests on the floor.
    CTestPeakMeter falling;
    falling.ApplyPeaks(0.5f, 0.5f);
    int steps40ms = 0;
    while (falling.GetCaptureLevel() > 0.1f && steps40ms < 1000) {
        falling.ApplyPeaks(0.0f, 0.0f);
        ++steps40ms;
    }
    EXPECT_EQ(steps40ms, 170);
    falling.ApplyPeaks(0.0f, 0.0f);
    falling.ApplyPeaks(0.0f, 0.0f);
    EXPECT_NEAR(falling.GetCaptureLevel(), 0.1f, 1e-6);
}

// Column inside each bar for a 60-pixel meter: capture on the left, output on the right.
constexpr int kCaptureX = 60 - 50;
constexpr int kRenderX = 60 - 10;

TEST(PeakMeter, SegmentRowsZonesAndMarksForAHeightOf200) {
    CKMAudioEngine engine; // not initialised: its levels read 0
    CTestPeakMeter meter;
    meter.SetCore(&engine);
    meter.ApplyPeaks(PeakFor(50.0f), 1.0f); // output 50 %, microphone full scale (96 %)
    const QImage image = DrawOnce(meter, 60, 200);
    ASSERT_EQ(image.size(), QSize(60, 200));
    // f = 160, e = 150: 96 % at y 16, 50 % at y 85 (odd: lit from 84), the zone
    // limits at y 47.5 (75 %) and 28.75 (87.5 %).
    const struct {
        int x, y;
        QColor color;
    } pixels[] = {
        {kCaptureX, 12, kUnlit},       {kCaptureX, 13, kBackground},  {kCaptureX, 14, kUnlit},
        {kCaptureX, 15, kMax}, // the hold mark: rows 15 and 16
        {kCaptureX, 16, kMax},         {kCaptureX, 17, kBackground},  {kCaptureX, 28, kMax},
        {kCaptureX, 30, kMid},         {kCaptureX, 46, kMid},         {kCaptureX, 48, kMin},
        {kCaptureX, 158, kMin},        {kCaptureX, 157, kBackground}, {kCaptureX, 159, kMin},
        {kCaptureX, 160, kMin}, // the base line
        {kCaptureX, 161, kBackground}, {kRenderX, 82, kUnlit},        {kRenderX, 84, kMin},
        {kRenderX, 86, kMin},          {kRenderX, 87, kBackground},   {kRenderX, 10, kUnlit},
        {kRenderX, 8, kBackground},
    };
    for (const auto& p : pixels)
        EXPECT_TRUE(SameColor(Pixel(image, p.x, p.y), p.color, 3))
            << p.x << "," << p.y << ": " << Pixel(image, p.x, p.y).name().toStdString();
    // Bars span 13 columns: R - 55 .. R - 43 and R - 16 .. R - 4.
    EXPECT_TRUE(SameColor(Pixel(image, 5, 100), kMin, 3));
    EXPECT_TRUE(SameColor(Pixel(image, 17, 100), kMin, 3));
    EXPECT_TRUE(SameColor(Pixel(image, 18, 100), kBackground, 3));
    EXPECT_TRUE(SameColor(Pixel(image, 44, 100), kMin, 3));
    EXPECT_TRUE(SameColor(Pixel(image, 56, 100), kMin, 3));
    EXPECT_TRUE(SameColor(Pixel(image, 57, 100), kBackground, 3));
    // Holds follow the levels up in the pass.
    EXPECT_NEAR(meter.GetCaptureHold(), 96.0f, 1e-4);
    EXPECT_NEAR(meter.GetRenderHold(), 50.0f, 1e-3);
    // The icons under the bars, the labels between them.
    EXPECT_GT(InkedPixels(image, QRect(0, 166, 28, 32), kBackground), 50);
    EXPECT_GT(InkedPixels(image, QRect(30, 166, 28, 32), kBackground), 50);
    EXPECT_GT(InkedPixels(image, QRect(22, 41, 16, 10), kBackground), 5); // "-10" at y(75) - 6 = 41.5
}

TEST(PeakMeter, HoldMarkStaysUntilItsResetAndTheNextPassDrawsItAtTheLevel) {
    CKMAudioEngine engine;
    CTestPeakMeter meter;
    meter.SetCore(&engine);
    meter.ApplyPeaks(0.0f, PeakFor(90.0f));
    DrawOnce(meter, 60, 200);
    for (int i = 0; i < 40; ++i) // 20 points lower
        meter.ApplyPeaks(0.0f, 0.0f);
    meter.DoDraw();
    EXPECT_NEAR(meter.GetCaptureHold(), 90.0f, 1e-3);
    // y(90) = 25: the mark (rows 24 and 25) in the maximum colour above a bar
    // that now starts at y(70) = 55.
    EXPECT_TRUE(SameColor(Pixel(meter.GetFrame(), kCaptureX, 24), kMax, 3));
    EXPECT_TRUE(SameColor(Pixel(meter.GetFrame(), kCaptureX, 50), kUnlit, 3));
    meter.PeakHoldDBFS();
    EXPECT_EQ(meter.GetCaptureHold(), 0.0f);
    meter.DoDraw();
    EXPECT_NEAR(meter.GetCaptureHold(), 70.0f, 1e-3);
    EXPECT_TRUE(SameColor(Pixel(meter.GetFrame(), kCaptureX, 24), kUnlit, 3));
}

TEST(PeakMeter, APassWithNothingNewKeepsThePicture) {
    CKMAudioEngine engine;
    CTestPeakMeter meter;
    meter.SetCore(&engine);
    meter.ApplyPeaks(0.5f, 0.5f);
    DrawOnce(meter, 60, 200);
    ASSERT_EQ(meter.GetPassCount(), 1u);
    meter.DoDraw(); // levels, holds and size as drawn: nothing to do
    EXPECT_EQ(meter.GetPassCount(), 1u);
    meter.ApplyPeaks(0.0f, 0.5f); // the output bar falls
    meter.DoDraw();
    EXPECT_EQ(meter.GetPassCount(), 2u);
    meter.PeakHoldDBFS(); // the output hold comes down to its level
    meter.DoDraw();
    EXPECT_EQ(meter.GetPassCount(), 3u);
    Resize(meter, 60, 210);
    meter.DoDraw();
    EXPECT_EQ(meter.GetPassCount(), 4u);
    EXPECT_EQ(meter.GetFrame().height(), 210);
}

TEST(PeakMeter, NothingIsDrawnWithoutAnEngineOrWithAnUnknownIconResource) {
    CTestPeakMeter noEngine;
    EXPECT_TRUE(DrawOnce(noEngine, 60, 200).isNull());

    CKMAudioEngine engine;
    CTestPeakMeter badIcons;
    badIcons.SetCore(&engine);
    badIcons.InitRest(101);
    EXPECT_TRUE(DrawOnce(badIcons, 60, 200).isNull());
    EXPECT_FALSE(badIcons.IsReady());
    badIcons.InitRest(CKMCorePeakWnd::kIconResource);
    EXPECT_TRUE(badIcons.CreateResource());
    badIcons.DoDraw();
    EXPECT_FALSE(badIcons.GetFrame().isNull());
}

TEST(PeakMeter, TheNewestMeterIsTheGlobalOne) {
    auto first = std::make_unique<CKMCorePeakWnd>();
    EXPECT_EQ(g_pCoreWndPeak, first.get());
    {
        CKMCorePeakWnd second;
        EXPECT_EQ(g_pCoreWndPeak, &second);
    }
    EXPECT_EQ(g_pCoreWndPeak, nullptr);
    EXPECT_EQ(g_pCoreWndSpectrum, nullptr);
    EXPECT_EQ(g_pCoreWndWaveform, nullptr);
}

} // namespace
