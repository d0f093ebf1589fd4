/*
 * Draws live input and output spectra over a grid of frequencies and levels. Setters leave their
 * values in atomics; BuildResources turns the colours into the QColor members used for painting,
 * while mode, bound and visibility are read afresh as the picture is made. DrawBackdrop paints
 * grid and markers, the slow-changing part. For the moving part PrepareContent fetches the bins,
 * builds curves and fills and reports the rows it will cover; DrawContent then composes those rows
 * and strokes the lines. PrepareContent has to run first, because DrawContent relies on its flags,
 * curves, layers and row claim.
 */
#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmRaster.h"
#include "kmSpectrumScale.h"
#include "kmUiKit/kmUiThread.h"
#include "kmViewPaint.h"

namespace {

using namespace std::chrono_literals;
using kmSpectrum::CScale;
using kmViewPaint::LineH;
using kmViewPaint::LineV;
using kmViewPaint::RectOutline;

const QColor kLabel(160, 160, 160);
const QColor kPlotShade(61, 48, 64);

// The values index m_markerRef and m_marker. BuildResources copies indexes 0 to 3, so another
// family needs larger arrays and a longer loop there.
enum Family { kLPF = 0, kHPF1 = 1, kHPF2 = 2, kEQ = 3 };

// Marker groups: the filter settings the editor offers (first set) and a second
// set of filter and equaliser frequencies, in hertz.
struct MarkerGroup {
    // Tested against the mask from ShowSpectrumlabel. The bits in the table are distinct, so
    // groups switch independently: 0x005 shows the first kLPF list and the first kHPF2 list.
    unsigned long bit;
    Family family;
    // An initializer_list does not own its numbers. They last as long as the object whose
    // initialiser made them, here the whole program; a group built inside a function and returned
    // would dangle.
    std::initializer_list<int> frequencies;
};
// DrawMarkers paints in table order, so where groups share a frequency the later one ends up on
// top: 500 Hz is in 0x004, 0x008 and 0x800.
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
    // Three decades of nine multiples plus the two single values give 29 entries in rising order.
    std::vector<int> f;
    for (int decade = 10; decade <= 1000; decade *= 10)
        for (int k = 1; k <= 9; ++k)
            f.push_back(k * decade);
    f.push_back(10000);
    f.push_back(20000);
    return f;
}
const std::vector<int> kGrid = GridFrequencies();
constexpr std::array<int, 5> kSparseLabels = {10, 100, 1000, 10000, 20000};
constexpr int kDenseLabelsFrom = 1451; // width from which every grid line has a label

} // namespace

// The two kBins buffers are scratch space shared by both sides, so one side's curves must be
// finished before the other side is fetched. In m_curves index 0 is the input and 1 the output.
CKMCoreSpectrumWnd::CKMCoreSpectrumWnd(QWidget* parent)
    : CKMCoreWnd({100ms}, parent), m_amp(kBins),
      m_peak(kBins), m_curves{std::make_unique<Curves>(), std::make_unique<Curves>()} {}

CKMCoreSpectrumWnd::~CKMCoreSpectrumWnd() {
    // Called here and not left to the base class: once this body ends the buffers and curves are
    // destroyed, and virtual calls no longer reach the overrides of this class.
    DoStop();
}

// Like the other colour setters, this only stores the value; painting uses m_axis, which changes
// when BuildResources next converts it.
void CKMCoreSpectrumWnd::SetAxisColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_axisRef.store(color);
}
void CKMCoreSpectrumWnd::SetBackgroundColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_backgroundRef.store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_LPF(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_markerRef[kLPF].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_HPF_1(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_markerRef[kHPF1].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_HPF_2(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_markerRef[kHPF2].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrum_EQ(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_markerRef[kEQ].store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrumIn(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_inRef.store(color);
}
void CKMCoreSpectrumWnd::SetColorSpectrumOut(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_outRef.store(color);
}
void CKMCoreSpectrumWnd::SetSpectrumHoldIn(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_holdInRef.store(color);
}
void CKMCoreSpectrumWnd::SetSpectrumHoldOut(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_holdOutRef.store(color);
}
// A percentage that BuildResources divides by 100 for the alpha of the fill: 40 becomes 0.4. The
// line colour is converted without it.
void CKMCoreSpectrumWnd::SetOpacityIn(int percent) {
    KM_ASSERT_UI_THREAD();
    m_opacityIn.store(percent);
}
void CKMCoreSpectrumWnd::SetOpacityOut(int percent) {
    KM_ASSERT_UI_THREAD();
    m_opacityOut.store(percent);
}
// Mode 1 draws steps, any other value joins the points directly. BuildCurves reads it on each
// call, so the backdrop can stay as it is.
void CKMCoreSpectrumWnd::SetSpectrumMode(int mode) {
    KM_ASSERT_UI_THREAD();
    m_mode.store(mode);
}
void CKMCoreSpectrumWnd::SetSpectrumBound(int bound) {
    KM_ASSERT_UI_THREAD();
    // The bound is stored before the backdrop is invalidated, so a redraw set off by that call
    // already finds the new value. Level lines and labels depend on it.
    m_bound.store(bound);
    InvalidateBackdrop();
}
void CKMCoreSpectrumWnd::ShowSpectrum(int which) {
    m_shown.store(which);
}
void CKMCoreSpectrumWnd::ShowSpectrumlabel(unsigned long groups) {
    // Markers are painted into the backdrop, so a new mask needs it redrawn; the hold switches
    // below affect only the lines laid over it.
    m_groups.store(groups);
    InvalidateBackdrop();
}
void CKMCoreSpectrumWnd::ShowSpectrumHoldIn(bool show) {
    m_holdInShown.store(show);
}
void CKMCoreSpectrumWnd::ShowSpectrumHoldOut(bool show) {
    m_holdOutShown.store(show);
}

// Uses the same size and bound sources as the drawing, so a mouse position translates to the
// frequency plotted there, also after a resize.
double CKMCoreSpectrumWnd::PosToFrequency(int x) {
    const QSize size = DrawSize();
    return CScale(size.width(), size.height(), m_bound.load()).PosToFrequency(x);
}

double CKMCoreSpectrumWnd::FrequencyToPos(int f) {
    const QSize size = DrawSize();
    return CScale(size.width(), size.height(), m_bound.load()).FrequencyToPos(f);
}

// Takes the mutex itself. It must not be called by code that already holds Lock(), since a
// std::mutex cannot be locked twice by one thread.
long CKMCoreSpectrumWnd::ReCreateGradient() {
    std::lock_guard<std::mutex> guard(Lock());
    ReCreateGradientLocked(DrawSize().height());
    return 0;
}

// Expects the caller to hold Lock(). The shade is part of the backdrop, hence the invalidation at
// the end; m_gradientHeight records the height served, so DrawBackdrop can tell when the brush is
// stale.
void CKMCoreSpectrumWnd::ReCreateGradientLocked(int h) {
    // Both ends share x = 100, which makes the gradient purely vertical. With h = 430 it runs from
    // y = 10 to y = 400, and the alpha halfway, at 205, is 0.625.
    QLinearGradient gradient(100, 10, 100, h - 30);
    QColor top = kPlotShade, bottom = kPlotShade;
    bottom.setAlphaF(0.25f);
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    gradient.setSpread(QGradient::PadSpread);
    m_plotGradient = QBrush(gradient);
    m_gradientHeight = h;
    InvalidateBackdrop();
}

void CKMCoreSpectrumWnd::OnResized() {
    ReCreateGradientLocked(DrawSize().height());
}

// Fills both buffers, which must have room for what the engine copies; the caller passes m_amp and
// m_peak. On false their contents must not be used.
bool CKMCoreSpectrumWnd::FetchSpectrum(bool outSide, float* amp, float* peak) {
    CKMAudioEngine* engine = Engine();
    if (engine == nullptr)
        return false;
    return outSide ? engine->CopySpectrumOut(amp, peak) : engine->CopySpectrumIn(amp, peak);
}

// Converts the stored settings into plain members, so one picture uses one consistent set of
// colours even if a setter runs meanwhile.
bool CKMCoreSpectrumWnd::BuildResources() {
    m_axis = ColorFromRef(m_axisRef.load());
    m_background = ColorFromRef(m_backgroundRef.load());
    m_label = kLabel;
    for (int i = 0; i < 4; ++i)
        m_marker[i] = ColorFromRef(m_markerRef[i].load());
    m_side[0] = {ColorFromRef(m_inRef.load()), ColorFromRef(m_inRef.load(), m_opacityIn.load() / 100.0),
                 ColorFromRef(m_holdInRef.load())};
    m_side[1] = {ColorFromRef(m_outRef.load()), ColorFromRef(m_outRef.load(), m_opacityOut.load() / 100.0),
                 ColorFromRef(m_holdOutRef.load())};
    // Also invalidates the backdrop, which is needed because the axis and marker colours above are
    // painted into it.
    ReCreateGradientLocked(DrawSize().height());
    return true;
}

void CKMCoreSpectrumWnd::FreeResources() {
    m_plotGradient = QBrush();
    // No real height equals -1, so the next DrawBackdrop rebuilds the brush even at an unchanged
    // size.
    m_gradientHeight = -1;
    m_litIn = m_litOut = m_litBoth = QImage();
    m_layersFor = 0;
}

QColor CKMCoreSpectrumWnd::Background() const {
    return m_background;
}

void CKMCoreSpectrumWnd::DrawBackdrop(QPainter& painter, int w, int h) {
    const CScale scale(w, h, m_bound.load());
    // Covers a height that differs from the one the brush was made for. It has to precede
    // DrawGrid, which fills the plot with that brush.
    if (m_gradientHeight != h)
        ReCreateGradientLocked(h);
    DrawGrid(painter, scale);
    DrawMarkers(painter, scale);
}

struct CKMCoreSpectrumWnd::Curves {
    QPolygonF curve, hold;
    QPolygonF top; // the fill's upper edge, from the plot's bottom-left to its bottom-right corner
    kmRaster::CCoverage fill;
};

// Works out what the pass will show: 1 is the input, 2 the output, 3 both, and other values
// neither. Returns the device rows that DrawContent overwrites, or {0, 0} if there is no fill.
std::pair<int, int> CKMCoreSpectrumWnd::PrepareContent(int w, int h, qreal ratio) {
    const CScale scale(w, h, m_bound.load());
    const int shown = m_shown.load();
    m_drawIn = (shown == 1 || shown == 3) && BuildCurves(scale, false, ratio, *m_curves[0]);
    m_drawOut = (shown == 2 || shown == 3) && BuildCurves(scale, true, ratio, *m_curves[1]);
    if (!m_drawIn && !m_drawOut)
        return {0, 0};
    BuildLayers(scale, shown);
    // The rows the fills reach are written whole by DrawContent.
    const kmRaster::CCoverage* in = m_drawIn ? &m_curves[0]->fill : nullptr;
    const kmRaster::CCoverage* out = m_drawOut ? &m_curves[1]->fill : nullptr;
    const bool hasIn = in != nullptr && !in->Empty(), hasOut = out != nullptr && !out->Empty();
    if (!hasIn && !hasOut)
        return {0, 0};
    // An absent side contributes INT_MAX and 0, which cannot win. Input rows 120 to 400 with
    // output rows 90 to 400 give {90, 400}.
    const int top = std::min(hasIn ? in->RowsTop() : INT_MAX, hasOut ? out->RowsTop() : INT_MAX);
    const int bottom = std::max(hasIn ? in->RowsBottom() : 0, hasOut ? out->RowsBottom() : 0);
    m_claim = {top, bottom};
    return m_claim;
}

void CKMCoreSpectrumWnd::DrawContent(QPainter& painter, int, int) {
    if (!m_drawIn && !m_drawOut)
        return;
    // The translucent fills ("out" over "in") come from the backdrop with each
    // fill laid over the whole plot; the lines go over them.
    kmRaster::Compose(Canvas(painter), Backdrop(), m_drawIn ? &m_litIn : nullptr,
                      m_drawIn ? &m_curves[0]->fill : nullptr, m_drawOut ? &m_litOut : nullptr, &m_litBoth,
                      m_drawOut ? &m_curves[1]->fill : nullptr, m_claim.first, m_claim.second);
    // The claim is good for one pass. Clearing it keeps a later pass without fills from composing
    // these rows again.
    m_claim = {0, 0};
    if (m_drawIn)
        DrawLines(painter, *m_curves[0], false);
    if (m_drawOut)
        DrawLines(painter, *m_curves[1], true);
}

// Prepares whole-plot images of the backdrop under each tint, so that composing a pass needs no
// blending of its own. They are kept until the backdrop is redrawn or another choice of sides is
// shown.
void CKMCoreSpectrumWnd::BuildLayers(const CScale& scale, int shown) {
    if (m_layersFor == BackdropDrawn() && m_layersShown == shown)
        return;
    // Everything a fill can reach: the plot's columns, from above the top down to its bottom line.
    const QRectF area(QPointF(kmSpectrum::kPlotLeft - 1, -1),
                      QPointF(scale.Width() - 29, scale.Bottom() + 1));
    const bool in = shown == 1 || shown == 3, out = shown == 2 || shown == 3;
    m_litIn = in ? kmRaster::Layered(Backdrop(), area, m_side[0].fill) : QImage();
    m_litOut = out ? kmRaster::Layered(Backdrop(), area, m_side[1].fill) : QImage();
    // Built on m_litIn, not on the backdrop, so the output tint lies over the input tint; m_litIn
    // must therefore be made first.
    m_litBoth = in && out ? kmRaster::Layered(m_litIn, area, m_side[1].fill) : QImage();
    m_layersFor = BackdropDrawn();
    m_layersShown = shown;
}

// Turns one side's bins into polylines and a per-column fill. Returns false, leaving nothing to
// draw, if the fetch fails or no column maps to a usable bin, as in a window too narrow for the
// plot.
bool CKMCoreSpectrumWnd::BuildCurves(const CScale& scale, bool outSide, qreal ratio, Curves& curves) {
    if (!FetchSpectrum(outSide, m_amp.data(), m_peak.data()))
        return false; // no engine: the axes only
    if (!outSide) {
        // The search starts at bin 1, leaving out the constant component, and stops below kBins /
        // 2, the upper half of the transform's range. On a tie the lower bin wins.
        int strongest = 1;
        for (int bin = 2; bin < kBins / 2; ++bin)
            if (m_amp[bin] > m_amp[strongest])
                strongest = bin;
        m_strongestHz.store(static_cast<float>(strongest * (48000.0 / kBins)), std::memory_order_relaxed);
        // The floor of 1e-12 keeps log10 away from zero: silence gives -120 - 40 = -160 dB, and a
        // power of 1 gives -40 dB.
        m_strongestDb.store(10.0f * std::log10(std::max(m_amp[strongest], 1e-12f)) - 40.0f,
                            std::memory_order_relaxed);
    }
    const int w = scale.Width();
    const double bottom = scale.Bottom();
    const bool bars = m_mode.load() == 1;
    curves.curve.clear();
    curves.hold.clear();
    curves.top.clear();
    curves.top << QPointF(kmSpectrum::kPlotLeft, bottom);
    int lastBin = -1, xPrev = 0;
    for (int x = kmSpectrum::kPlotLeft; x <= w - 30; ++x) {
        const int bin = scale.BinAt(x);
        // At low frequencies several pixels can fall on one bin. Only the first of them adds a
        // point, which keeps the polylines short.
        if (bin >= kBins || bin == lastBin)
            continue;
        const double y = scale.PowerToY(m_amp[bin]);
        const double yPeak = scale.PowerToY(m_peak[bin]);
        if (lastBin < 0) {
            xPrev = x;
            curves.curve << QPointF(x, y);
            curves.hold << QPointF(x, yPeak);
            curves.top << QPointF(x, y);
        }
        // A step spans from the previous point to this one at the new level: after (40, 100), a
        // bin at x = 44 with y = 80 adds (40, 80) and (44, 80).
        if (bars) {
            curves.curve << QPointF(xPrev, y) << QPointF(x, y);
            curves.top << QPointF(xPrev, y) << QPointF(x, y);
            curves.hold << QPointF(xPrev, yPeak) << QPointF(x, yPeak);
        } else {
            curves.curve << QPointF(x, y);
            curves.top << QPointF(x, y);
            curves.hold << QPointF(x, yPeak);
        }
        lastBin = bin;
        xPrev = x;
    }
    if (lastBin < 0)
        return false;
    curves.top << QPointF(w - 30, bottom);

    // The fill: in each device column, the rows whose centres lie between the
    // upper edge (at the column's centre) and the bottom line.
    kmRaster::CCoverage& fill = curves.fill;
    const int columns = int(std::ceil(w * ratio));
    fill.Reset(columns);
    // Column dx has its centre at (dx + 0.5) / ratio, so rounding up after taking off 0.5 finds
    // the first column whose centre is inside the plot. The end column is exclusive.
    const int firstColumn = int(std::ceil(kmSpectrum::kPlotLeft * ratio - 0.5));
    const int endColumn = int(std::ceil((w - 30) * ratio - 0.5));
    const int bottomRow = int(std::ceil(bottom * ratio - 0.5));
    const QPolygonF& top = curves.top;
    qsizetype segment = 0;
    for (int dx = firstColumn; dx < endColumn; ++dx) {
        const double xc = (dx + 0.5) / ratio;
        // Columns and points both run left to right, so the segment only moves forward and one
        // walk serves all columns. The size test keeps segment + 1 a valid index.
        while (segment + 2 < top.size() && top[segment + 1].x() <= xc)
            ++segment;
        const QPointF a = top[segment], b = top[segment + 1];
        // Steps produce vertical segments with equal x, where interpolation would divide by zero;
        // the end point's y is taken there.
        const double y = b.x() > a.x() ? a.y() + (b.y() - a.y()) * (xc - a.x()) / (b.x() - a.x()) : b.y();
        // With ratio 1.5 and y = 100 the first row is ceil(149.5) = 150, whose centre lies at
        // 100.33, just below the edge.
        fill.Set(dx, int(std::ceil(y * ratio - 0.5)), bottomRow);
    }
    return true;
}

// The hold line goes first, so the live curve stays visible where the two coincide.
void CKMCoreSpectrumWnd::DrawLines(QPainter& painter, const Curves& curves, bool outSide) {
    const ColorSet& colors = m_side[outSide ? 1 : 0];
    const bool showHold = outSide ? m_holdOutShown.load() : m_holdInShown.load();
    // One logical pixel wide, drawn by the painter's fast thin-line path.
    const qreal width = Canvas(painter).devicePixelRatio();
    painter.setBrush(Qt::NoBrush);
    if (showHold) {
        QPen pen(colors.hold, width);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawPolyline(curves.hold);
    }
    QPen pen(colors.line, width);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawPolyline(curves.curve);
}
void CKMCoreSpectrumWnd::DrawGrid(QPainter& painter, const CScale& scale) {
    const int w = scale.Width();
    const double bottom = scale.Bottom();
    const double right = scale.GridX(20000);

    // Frequency grid and its labels.
    for (const int f : kGrid)
        LineV(painter, scale.GridX(f), kmSpectrum::kPlotTop, bottom, m_axis);
    if (w < kDenseLabelsFrom) {
        for (const int f : kSparseLabels) {
            const double x = scale.GridX(f);
            DrawLabel(painter, x - 2, bottom + 4, x + 30, QString::number(f), m_label);
        }
    } else {
        for (const int f : kGrid) {
            const double x = scale.GridX(f);
            // The labelled values from 1000 up are whole thousands, so the integer division loses
            // nothing: 3000 becomes "3 K".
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
    // Painted after the lines, so it tints them, strongest at the top where the shade is opaque.
    // Labels outside the plot are untouched.
    painter.fillRect(QRectF(QPointF(kmSpectrum::kPlotLeft, kmSpectrum::kPlotTop), QPointF(w - 30, bottom)),
                     m_plotGradient);
}

void CKMCoreSpectrumWnd::DrawMarkers(QPainter& painter, const CScale& scale) {
    const unsigned long groups = m_groups.load();
    for (const MarkerGroup& group : kMarkerGroups) {
        if ((groups & group.bit) == 0)
            continue;
        for (const int f : group.frequencies)
            LineV(painter, scale.FrequencyToPos(f), kmSpectrum::kPlotTop, scale.Bottom(),
                  m_marker[group.family]);
    }
}

QString CKMCoreSpectrumWnd::Reading() const {
    const float hz = StrongestHz(), db = StrongestDb();
    // Below the view's lowest line (-160 dB and more below the top) there is nothing to hear.
    if (hz <= 0.0f || db <= -120.0f)
        return QuietText().isEmpty() ? QStringLiteral("silent") : QuietText();
    const QString format =
        ReadingFormat().isEmpty() ? QStringLiteral("Strongest frequency %1 Hz, %2 dB") : ReadingFormat();
    // Chained arg() calls replace the lowest-numbered marker first, so a custom format must give
    // the frequency the lower number and the level the higher.
    return format.arg(static_cast<int>(std::lround(hz))).arg(static_cast<int>(std::lround(db)));
}
