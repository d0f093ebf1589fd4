// The spectrum view: its axes as numbers, and the grid, labels, markers and
// curves as they come out in the picture.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStaticText>

#include <cmath>

#include "kmSpectrumScale.h"
#include "kmViewsTestSupport.h"

namespace {

using kmSpectrum::CScale;
using namespace kmViewsTest;

const QColor kBackground(0x36, 0x36, 0x36); // the views' default background 0x363636
const QColor kLabel(160, 160, 160);
const QColor kIn(0xC3, 0xDA, 0xED); // the default "in" colour 0xEDDAC3
const QColor kHoldIn(255, 0, 0);    // the default "in" hold colour 0x0000FF

TEST(SpectrumScale, AxesAtKnownSizes) {
    const CScale scale(1000, 360, 80);
    EXPECT_NEAR(scale.Decade(), 940.0 / (3.0 * std::log(3.0)), 1e-9);
    EXPECT_NEAR(scale.Decade(), 285.2, 0.05);
    EXPECT_DOUBLE_EQ(scale.PixelsPerDb(), 4.0);

    const struct {
        int f;
        double x; // 0: off the axis
        double tolerance;
    } positions[] = {
        {10, 30.0, 1e-9}, {1000, 600.4, 0.05}, {19999, 971.5, 0.1}, {5, 0.0, 0.0},
        {9, 0.0, 0.0},    {20000, 0.0, 0.0},   {25000, 0.0, 0.0},   {-100, 0.0, 0.0},
    };
    for (const auto& p : positions)
        EXPECT_NEAR(scale.FrequencyToPos(p.f), p.x, p.tolerance) << p.f;
    // 11700 Hz (a marker) lies between the 10 kHz and 20 kHz lines.
    EXPECT_GT(scale.FrequencyToPos(11700), scale.GridX(10000));
    EXPECT_LT(scale.FrequencyToPos(11700), scale.GridX(20000));
    // Each decade piece meets the next.
    for (int f : {100, 1000, 10000})
        EXPECT_NEAR(scale.FrequencyToPos(f), scale.FrequencyToPos(f - 1), 2.0) << f;

    const struct {
        int x;
        double f;
        double tolerance;
    } frequencies[] = {
        {29, 0.0, 0.0}, {30, 10.0, 1e-9}, {600, 1000.0, 5.0}, {970, 19760.0, 15.0}, {1171, 0.0, 0.0},
    };
    for (const auto& q : frequencies)
        EXPECT_NEAR(scale.PosToFrequency(q.x), q.f, q.tolerance) << q.x;
    // The axis goes on to 30 + 4D (about 100 kHz), beyond the plot.
    EXPECT_GT(scale.PosToFrequency(1170), 90000.0);

    // Powers on bound 80 and height 360: 4 pixels per dB from y = 10.
    const struct {
        double power, y;
    } levels[] = {{1e4, 10}, {1.0, 170}, {1e-4, 330}, {1e-12, 330}, {1e5, -30}, {0.0, 330}};
    for (const auto& l : levels)
        EXPECT_NEAR(scale.PowerToY(l.power), l.y, 1e-9) << l.power;
}

TEST(SpectrumView, PublicAxisFunctionsFollowTheWidgetsWidth) {
    CKMCoreSpectrumWnd view;
    DrawOnce(view, 1000, 360);
    EXPECT_NEAR(view.FrequencyToPos(1000), 600.4, 0.05);
    EXPECT_EQ(view.FrequencyToPos(20000), 0.0);
    EXPECT_NEAR(view.PosToFrequency(30), 10.0, 1e-9);
    EXPECT_EQ(view.PosToFrequency(20), 0.0);
    Resize(view, 1451, 360);
    EXPECT_NEAR(view.FrequencyToPos(10000), 30 + 3 * (1391 / (3 * std::log(3.0))), 1e-9);
}

TEST(SpectrumView, GridLinesLieAtTheirFrequencies) {
    CKMCoreSpectrumWnd view;
    const QImage image = DrawOnce(view, 1000, 360);
    ASSERT_EQ(image.size(), QSize(1000, 360));
    const CScale scale(1000, 360, 80);
    const int row = 320; // low in the plot, where the shade over the grid is thin
    for (int decade = 10; decade <= 10000; decade *= 10) {
        for (int k = 1; k <= (decade == 10000 ? 2 : 9); ++k) {
            const int f = k * decade;
            const int x = int(scale.GridX(f)); // 1 kHz: 600.4 lights column 600
            SCOPED_TRACE(f);
            EXPECT_GT(Brightness(image, x, row), Brightness(image, x - 1, row) + 30);
            EXPECT_GT(Brightness(image, x, row), Brightness(image, x + 1, row) + 30);
        }
    }
    EXPECT_EQ(int(scale.GridX(1000)), 600);
    // The level grid: every 10 dB (40 pixels) from the top, inside the frame.
    for (int k = 10; k < 80; k += 10) {
        const int y = 10 + 4 * k;
        EXPECT_GT(Brightness(image, 450, y), Brightness(image, 450, y - 1) + 6) << k;
    }
    // Outside the plot: the background.
    EXPECT_TRUE(SameColor(Pixel(image, 15, 200), kBackground));
}

// A label as the view lays it out: the text from the box's top-left corner.
QImage Label(const QString& text, QPointF topLeft, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    QStaticText laidOut(text);
    laidOut.prepare(QTransform(), CKMCoreWnd::LabelFont());
    painter.setFont(CKMCoreWnd::LabelFont());
    painter.setPen(kLabel);
    painter.drawStaticText(topLeft, laidOut);
    return image;
}

// Whether the picture shows that text in the label box at (left, top): the
// pixels where the text alone would ink, and one around them, match.
bool ShowsLabel(const QImage& image, const QString& text, double left, double top, int boxWidth) {
    const QImage expected = Label(text, QPointF(left, top), image.size());
    QRect inked;
    const QRect band = QRect(int(left) - 1, int(top), boxWidth + 2, 14).intersected(image.rect());
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (!SameColor(expected.pixelColor(x, y), kBackground, 8))
                inked |= QRect(x, y, 1, 1);
    if (inked.isEmpty())
        return false;
    const QRect area = inked.adjusted(-1, -1, 1, 1).intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!SameColor(image.pixelColor(x, y), expected.pixelColor(x, y), 8))
                return false;
    return true;
}

TEST(SpectrumView, FrequencyLabelsAreSparseBelow1451AndEveryLineHasOneFrom1451On) {
    const struct {
        int width;
        int f;
        const char* text; // empty: no label there
    } cases[] = {
        {1000, 10, "10"},       {1000, 100, "100"},  {1000, 1000, "1000"}, {1000, 10000, "10000"},
        {1000, 20000, "20000"}, {1000, 2000, ""},    {1000, 500, ""},      {1450, 2000, ""},
        {1451, 20, "20"},       {1451, 500, "500"},  {1451, 1000, "1 K"},  {1451, 2000, "2 K"},
        {1451, 20000, "20 K"},  {1920, 9000, "9 K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.f));
        CKMCoreSpectrumWnd view;
        const QImage image = DrawOnce(view, c.width, 360);
        const double x = CScale(c.width, 360, 80).GridX(c.f);
        const int boxWidth = c.width < 1451 ? 32 : 27;
        if (*c.text)
            EXPECT_TRUE(ShowsLabel(image, QString::fromLatin1(c.text), x - 2, 360 - 26, boxWidth));
        else
            EXPECT_EQ(InkedPixels(image, QRect(int(x) - 2, 360 - 26, 20, 12), kBackground), 0);
    }
}

TEST(SpectrumView, LevelLabelsOnBothSides) {
    CKMCoreSpectrumWnd view;
    view.SetSpectrumBound(40);
    const QImage image = DrawOnce(view, 1000, 360); // 8 pixels per dB
    for (int k : {0, 10, 20, 30}) {
        const QString text = k == 0 ? QStringLiteral("0") : QString::asprintf("-%d", k);
        EXPECT_TRUE(ShowsLabel(image, text, 2, 10 + 8 * k, 25)) << k;
        EXPECT_TRUE(ShowsLabel(image, text, 1000 - 26, 10 + 8 * k, 25)) << k;
    }
    EXPECT_EQ(InkedPixels(image, QRect(2, 10 + 8 * 40, 25, 12), kBackground), 0); // no "-40"
}

TEST(SpectrumView, MarkerGroupsDrawTheirFrequenciesInTheirFamilysColour) {
    const struct {
        unsigned long bit;
        int f;
        QColor color; // the studio's default marker colours
    } groups[] = {
        {0x001, 7000, QColor(255, 255, 0)},  {0x002, 118, QColor(255, 0, 255)},
        {0x004, 450, QColor(0, 255, 255)},   {0x008, 1250, QColor(255, 128, 0)},
        {0x100, 11700, QColor(255, 255, 0)}, {0x200, 153, QColor(255, 0, 255)},
        {0x400, 135, QColor(0, 255, 255)},   {0x800, 3200, QColor(255, 128, 0)},
    };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.f);
        CKMCoreSpectrumWnd view;
        view.ShowSpectrumlabel(g.bit);
        const QImage image = DrawOnce(view, 1000, 360);
        const int x = int(view.FrequencyToPos(g.f));
        EXPECT_TRUE(SameColor(Pixel(image, x, 200), g.color, 1));
        // Off: the same column is not the marker's colour.
        CKMCoreSpectrumWnd plain;
        EXPECT_FALSE(SameColor(Pixel(DrawOnce(plain, 1000, 360), x, 200), g.color, 40));
    }
}

// The lowest row in which the column shows the colour; -1 when none does.
int TopOf(const QImage& image, int x, QColor color) {
    for (int y = 0; y < image.height(); ++y)
        if (SameColor(image.pixelColor(x, y), color, 3))
            return y;
    return -1;
}

TEST(SpectrumView, A1kHzPeakIsTheCurvesHighestPointNearColumn600) {
    CTestSpectrum view;
    std::fill(view.amp.begin(), view.amp.end(), 1e-6f);
    view.amp[85] = 1e4f; // 85 x 11.72 Hz = 996 Hz
    view.peak = view.amp;
    view.peak[85] = 1e5f;
    const QImage image = DrawOnce(view, 1000, 360);
    int best = -1, bestY = 1 << 30;
    for (int x = 30; x <= 970; ++x) {
        const int y = TopOf(image, x, kIn);
        if (y >= 0 && y < bestY) {
            bestY = y;
            best = x;
        }
    }
    EXPECT_NEAR(best, 600, 1);
    EXPECT_EQ(bestY, 10);
    // The hold curve peaks 10 dB higher, above the plot's top.
    EXPECT_TRUE(AnyPixel(image, QRect(599, 0, 3, 3), kHoldIn, 3));
    // Under the curve, the translucent fill; above it, the plot's shade only.
    EXPECT_NE(Pixel(image, 600, 200), Pixel(image, 500, 200));

    view.ShowSpectrumHoldIn(false);
    view.DoDraw();
    EXPECT_FALSE(AnyPixel(view.GetFrame(), QRect(30, 0, 941, 330), kHoldIn, 3));
}

TEST(SpectrumView, BarsModeTurnsTheCurveIntoSteps) {
    CTestSpectrum view;
    view.amp[1] = 1.0f;  // y 170, from x 50
    view.amp[2] = 1e-2f; // y 250, from x 136
    const CScale scale(1000, 360, 80);
    const int middle = 93; // between the first columns of bins 1 and 2
    ASSERT_EQ(scale.BinAt(middle), 1);
    const QImage lines = DrawOnce(view, 1000, 360);
    const int yLines = TopOf(lines, middle, kIn);
    EXPECT_GT(yLines, 180);
    EXPECT_LT(yLines, 240); // on the slope from bin 1 to bin 2

    view.SetSpectrumMode(1);
    view.DoDraw();
    EXPECT_EQ(TopOf(view.GetFrame(), middle, kIn), 250); // the flat step of bin 2
}

TEST(SpectrumView, WithoutAnEngineOnlyTheAxesAreDrawn) {
    CKMCoreSpectrumWnd view;
    const QImage image = DrawOnce(view, 1000, 360);
    EXPECT_FALSE(AnyPixel(image, QRect(30, 10, 941, 321), kIn, 3));
    EXPECT_FALSE(AnyPixel(image, QRect(30, 0, 941, 331), kHoldIn, 3));
}

TEST(SpectrumView, ShownSidesFollowTheSetting) {
    for (const int shown : {0, 1, 2, 3, 4}) {
        CTestSpectrum view;
        view.amp[85] = 1e4f;
        view.ShowSpectrum(shown);
        DrawOnce(view, 1000, 360);
        const int expected = shown >= 1 && shown <= 3 ? (shown == 3 ? 2 : 1) : 0;
        EXPECT_EQ(view.fetches.load(), expected) << shown;
    }
}

} // namespace
