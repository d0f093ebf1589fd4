/*
 * Paints the whole spectrum view anew on each pass: grid, markers, then the input curve and the
 * output curve over it. Setters only store into atomics; BuildResources converts the colours, so
 * it must have run before painting, while bound, mode, marker mask and visibility are loaded
 * during the pass itself. DrawContent builds one CScale from size and bound and hands it to the
 * drawing methods, which keeps grid, markers and curves aligned. DrawCurve fetches its bins from
 * the engine into two buffers that both sides reuse in turn.
 */
#include "kmAnalyzerViews/CKMCoreSpectrumWnd.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <array>
#include <initializer_list>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSpectrumScale.h"
#include "kmViewPaint.h"

namespace {

using namespace std::chrono_literals;
using kmSpectrum::CScale;
using kmViewPaint::LineH;
using kmViewPaint::LineV;
using kmViewPaint::RectOutline;

const QColor kLabel(160, 160, 160);
const QColor kPlotShade(61, 48, 64);

// Used as indexes into the marker colour arrays, so the values must stay consecutive from 0 and
// within the four entries BuildResources converts.
enum Family { kLPF = 0, kHPF1 = 1, kHPF2 = 2, kEQ = 3 };

// Marker groups: the filter settings the editor offers (first set) and a second
// set of filter and equaliser frequencies, in hertz.
struct MarkerGroup {
    // One bit per group in the ShowSpectrumlabel mask. 0x101 shows both kLPF lists, in the same
    // colour because they share a family.
    unsigned long bit;
    Family family;
    // Refers to numbers stored elsewhere, which live on because the table is a namespace-scope
    // constant. Do not return a group built from a local braced list.
    std::initializer_list<int> frequencies;
};
// The order decides what lies on top. 500 Hz appears for kHPF2 and kEQ, and with both shown the
// kEQ line covers the other.
const std::array<MarkerGroup, 8> kMarkerGroups = {{
    {0x001, kLPF, {7000, 6500, 6000, 5500, 5000, 4500, 4000, 3500, 3000, 2500}},
    {0x002, kHPF1, {14, 118, 236}},
    {0x004, kHPF2, {50, 100, 150, 200, 250, 300, 350, 400, 450, 500}},
    {0x008, kEQ, {500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500}},
    {0x100, kLPF, {5300, 6900, 9000, 11700}},
    {0x200, kHPF1, {122, 153, 156, 245, 306, 392, 490, 612}},
    {0x400, kHPF2, {80, 105, 135, 175}},
    {0x800, kEQ, {230, 300, 385, 500, 650, 850, 1100, 1400, 1800, 2400, 3200, 4100}},
}};

// The grid's frequencies: 10 to 90, 100 to 900, 1000 to 9000, 10000 and 20000.
std::vector<int> GridFrequencies() {
    std::vector<int> f;
    // The decade takes the values 10, 100 and 1000, giving 27 numbers; 10000 and 20000 are added
    // by hand because the lines between them are not wanted.
    for (int decade = 10; decade <= 1000; decade *= 10)
        for (int k = 1; k <= 9; ++k)
            f.push_back(k * decade);
    f.push_back(10000);
    f.push_back(20000);
    return f;
}
// Built once at start-up and only read afterwards, so painting does not allocate it again.
const std::vector<int> kGrid = GridFrequencies();
constexpr std::array<int, 5> kSparseLabels = {10, 100, 1000, 10000, 20000};
constexpr int kDenseLabelsFrom = 1451; // width from which every grid line has a label

} // namespace

// Both buffers are sized once here, to kBins, and DrawCurve relies on that size when it indexes
// them.
CKMCoreSpectrumWnd::CKMCoreSpectrumWnd(QWidget* parent)
    : CKMCoreWnd({100ms}, parent), m_amp(kBins), m_peak(kBins) {}

CKMCoreSpectrumWnd::~CKMCoreSpectrumWnd() {
    // Has to happen in this destructor, while the buffers and the overrides of this class still
    // exist.
    DoStop();
}

// Stores a value for the next BuildResources; the painting code reads the converted m_axis and not
// this atomic. The other colour setters work the same way.
void CKMCoreSpectrumWnd::SetAxisColor(unsigned long color) {
    m_axisRef.store(color);
}
void CKMCoreSpectrumWnd::SetBackgroundColor(unsigned long color) {
    m_backgroundRef.store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_LPF(unsigned long color) {
    m_markerRef[kLPF].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_HPF_1(unsigned long color) {
    m_markerRef[kHPF1].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_HPF_2(unsigned long color) {
    m_markerRef[kHPF2].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_EQ(unsigned long color) {
    m_markerRef[kEQ].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrumIn(unsigned long color) {
    m_inRef.store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrumOut(unsigned long color) {
    m_outRef.store(color);
}
void CKMCoreSpectrumWnd::SetSpectrumHoldIn(unsigned long color) {
    m_holdInRef.store(color);
}
void CKMCoreSpectrumWnd::SetSpectrumHoldOut(unsigned long color) {
    m_holdOutRef.store(color);
}
// In percent, for the fill only: 25 becomes an alpha of 0.25 when BuildResources runs.
void CKMCoreSpectrumWnd::SetOpacityIn(int percent) {
    m_opacityIn.store(percent);
}
void CKMCoreSpectrumWnd::SetOpacityOut(int percent) {
    m_opacityOut.store(percent);
}
// Only the value 1 selects steps; anything else gives a joined line. DrawCurve reads it on each
// call, so no conversion is needed.
void CKMCoreSpectrumWnd::SetSpectrumMode(int mode) {
    m_mode.store(mode);
}
void CKMCoreSpectrumWnd::SetSpectrumBound(int bound) {
    m_bound.store(bound);
}
// 1 shows the input, 2 the output and 3 both; with any other value only grid and markers are
// drawn.
void CKMCoreSpectrumWnd::ShowSpectrum(int which) {
    m_shown.store(which);
}
void CKMCoreSpectrumWnd::ShowSpectrumlabel(unsigned long groups) {
    m_groups.store(groups);
}
void CKMCoreSpectrumWnd::ShowSpectrumHoldIn(bool show) {
    m_holdInShown.store(show);
}
void CKMCoreSpectrumWnd::ShowSpectrumHoldOut(bool show) {
    m_holdOutShown.store(show);
}

// Builds the scale from the current size and bound, just as the drawing does, so the answer agrees
// with the picture.
double CKMCoreSpectrumWnd::PosToFrequency(int x) {
    const QSize size = DrawSize();
    return CScale(size.width(), size.height(), m_bound.load()).PosToFrequency(x);
}

double CKMCoreSpectrumWnd::FrequencyToPos(int f) {
    const QSize size = DrawSize();
    return CScale(size.width(), size.height(), m_bound.load()).FrequencyToPos(f);
}

// For callers that do not hold Lock(). The mutex is not recursive, so code already holding it has
// to use the Locked variant.
long CKMCoreSpectrumWnd::ReCreateGradient() {
    std::lock_guard<std::mutex> guard(Lock());
    ReCreateGradientLocked(DrawSize().height());
    return 0;
}

// Must be called with Lock() held. The height is remembered because the brush has fixed end points
// and fits only the height it was made for.
void CKMCoreSpectrumWnd::ReCreateGradientLocked(int h) {
    // Equal x at both ends gives a vertical run. For h = 330 it goes from opaque at y = 10 to a
    // quarter alpha at y = 300; the pad spread continues the end colours beyond that.
    QLinearGradient gradient(100, 10, 100, h - 30);
    QColor top = kPlotShade, bottom = kPlotShade;
    bottom.setAlphaF(0.25f);
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    gradient.setSpread(QGradient::PadSpread);
    m_plotGradient = QBrush(gradient);
    m_gradientHeight = h;
}

void CKMCoreSpectrumWnd::OnResized() {
    ReCreateGradientLocked(DrawSize().height());
}

// False means the buffers hold nothing usable, either because there is no engine or because the
// engine's copy reported failure.
bool CKMCoreSpectrumWnd::FetchSpectrum(bool outSide, float* amp, float* peak) {
    CKMAudioEngine* engine = Engine();
    if (engine == nullptr)
        return false;
    return outSide ? engine->CopySpectrumOut(amp, peak) : engine->CopySpectrumIn(amp, peak);
}

bool CKMCoreSpectrumWnd::BuildResources() {
    m_axis = ColorFromRef(m_axisRef.load());
    m_background = ColorFromRef(m_backgroundRef.load());
    m_label = kLabel;
    for (int i = 0; i < 4; ++i)
        m_marker[i] = ColorFromRef(m_markerRef[i].load());
    // Line, fill and hold colour, in that order. Line and fill come from the same stored colour
    // and differ only in the opacity applied.
    m_side[0] = {ColorFromRef(m_inRef.load()), ColorFromRef(m_inRef.load(), m_opacityIn.load() / 100.0),
                 ColorFromRef(m_holdInRef.load())};
    m_side[1] = {ColorFromRef(m_outRef.load()), ColorFromRef(m_outRef.load(), m_opacityOut.load() / 100.0),
                 ColorFromRef(m_holdOutRef.load())};
    ReCreateGradientLocked(DrawSize().height());
    return true;
}

void CKMCoreSpectrumWnd::FreeResources() {
    m_plotGradient = QBrush();
    // A height that cannot occur, so the next DrawContent makes a new brush.
    m_gradientHeight = -1;
}

QColor CKMCoreSpectrumWnd::Background() const {
    return m_background;
}

void CKMCoreSpectrumWnd::DrawContent(QPainter& painter, int w, int h) {
    const CScale scale(w, h, m_bound.load());
    // Checked before DrawGrid, which paints with the brush; otherwise a new height would be shaded
    // with the old end points.
    if (m_gradientHeight != h)
        ReCreateGradientLocked(h);
    DrawGrid(painter, scale);
    DrawMarkers(painter, scale);
    const int shown = m_shown.load();
    if (shown == 1 || shown == 3)
        DrawCurve(painter, scale, false);
    // Drawn second, so the translucent output fill tints the input curve where they overlap.
    if (shown == 2 || shown == 3)
        DrawCurve(painter, scale, true);
}

void CKMCoreSpectrumWnd::DrawGrid(QPainter& painter, const CScale& scale) {
    const int w = scale.Width();
    const double bottom = scale.Bottom();
    const double right = scale.GridX(20000);

    // Frequency grid and its labels.
    for (const int f : kGrid)
        LineV(painter, scale.GridX(f), kmSpectrum::kPlotTop, bottom, m_axis);
    // Below this width only the five decade values are labelled, since labels for all 29 lines
    // would run into each other.
    if (w < kDenseLabelsFrom) {
        for (const int f : kSparseLabels) {
            const double x = scale.GridX(f);
            DrawLabel(painter, x - 2, bottom + 4, x + 30, QString::number(f), m_label);
        }
    } else {
        for (const int f : kGrid) {
            const double x = scale.GridX(f);
            const QString text = f < 1000 ? QString::number(f) : QString::asprintf("%d K", f / 1000);
            DrawLabel(painter, x - 2, bottom + 4, x + 25, text, m_label);
        }
    }

    // Level labels on both sides.
    for (int k = 0; k < scale.Bound(); k += 10) {
        const QString text = k == 0 ? QStringLiteral("0") : QString::asprintf("-%d", k);
        const double y = scale.LevelY(k);
        DrawLabel(painter, 2, y, 27, text, m_label);
        DrawLabel(painter, w - 26, y, w - 1, text, m_label);
    }

    // Frame, level grid, then the shade of the plot over them.
    RectOutline(painter, kmSpectrum::kPlotLeft, kmSpectrum::kPlotTop, right, bottom, m_axis);
    for (int k = 10; k < scale.Bound(); k += 10)
        LineH(painter, kmSpectrum::kPlotLeft, right, scale.LevelY(k), m_axis);
    // Laid over frame and level lines on purpose of order: it dims what is already painted, more
    // at the top than at the bottom.
    painter.fillRect(QRectF(QPointF(kmSpectrum::kPlotLeft, kmSpectrum::kPlotTop), QPointF(w - 30, bottom)),
                     m_plotGradient);
}

void CKMCoreSpectrumWnd::DrawMarkers(QPainter& painter, const CScale& scale) {
    const unsigned long groups = m_groups.load();
    for (const MarkerGroup& group : kMarkerGroups) {
        // A mask of 0 skips each group and leaves the plain grid.
        if ((groups & group.bit) == 0)
            continue;
        for (const int f : group.frequencies)
            LineV(painter, scale.FrequencyToPos(f), kmSpectrum::kPlotTop, scale.Bottom(),
                  m_marker[group.family]);
    }
}

// Fetches one side and draws its hold line, curve and fill. It overwrites m_amp and m_peak, so
// nothing from the other side may be needed afterwards.
void CKMCoreSpectrumWnd::DrawCurve(QPainter& painter, const CScale& scale, bool outSide) {
    if (!FetchSpectrum(outSide, m_amp.data(), m_peak.data()))
        return; // no engine: the axes only
    const int w = scale.Width();
    const double bottom = scale.Bottom();
    const bool bars = m_mode.load() == 1;
    const bool showHold = outSide ? m_holdOutShown.load() : m_holdInShown.load();

    QPolygonF curve, hold, fill;
    // The outline starts on the bottom line at the left edge and ends on it at the right edge;
    // drawPolygon closes it along the bottom.
    fill << QPointF(kmSpectrum::kPlotLeft, bottom);
    int lastBin = -1, xPrev = 0;
    for (int x = kmSpectrum::kPlotLeft; x <= w - 30; ++x) {
        const int bin = scale.BinAt(x);
        // Neighbouring pixels often share a bin, which then adds points only once. Bins past the
        // buffers are skipped, which keeps the indexing below in range.
        if (bin >= kBins || bin == lastBin)
            continue;
        const double y = scale.PowerToY(m_amp[bin]);
        const double yPeak = scale.PowerToY(m_peak[bin]);
        // The first usable bin has no predecessor, so its own x serves as the previous one and the
        // first step has zero width.
        if (lastBin < 0) {
            xPrev = x;
            curve << QPointF(x, y);
            hold << QPointF(x, yPeak);
            fill << QPointF(x, y);
        }
        // In step mode the new level reaches back to the previous x: from (60, 150) a bin at x =
        // 63 with y = 120 adds (60, 120) and (63, 120).
        if (bars) {
            curve << QPointF(xPrev, y) << QPointF(x, y);
            fill << QPointF(xPrev, y) << QPointF(x, y);
            hold << QPointF(xPrev, yPeak) << QPointF(x, yPeak);
        } else {
            curve << QPointF(x, y);
            fill << QPointF(x, y);
            hold << QPointF(x, yPeak);
        }
        lastBin = bin;
        xPrev = x;
    }
    // No pixel gave a usable bin, for instance because the window is narrower than the plot
    // margins, so there is nothing to stroke.
    if (lastBin < 0)
        return;
    fill << QPointF(w - 30, bottom);

    const ColorSet& colors = m_side[outSide ? 1 : 0];
    painter.setBrush(Qt::NoBrush);
    if (showHold) {
        painter.setPen(QPen(colors.hold, 1));
        painter.drawPolyline(hold);
    }
    painter.setPen(QPen(colors.line, 1));
    painter.drawPolyline(curve);
    // The fill has no pen, as an outline would also run along the sides and the bottom. Being
    // drawn last, it tints the lower half of the lines it touches.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.fill);
    painter.drawPolygon(fill);
    // Resets the brush so that shapes drawn later with this painter are not filled by accident.
    painter.setBrush(Qt::NoBrush);
}
