/*
 * Draws the "in" and "out" peak histories of an audio engine as envelopes mirrored about the
 * centre line, over a logarithmic or linear grid. The grid and a translucent gradient go into the
 * backdrop, which is kept between passes, while the envelopes are worked out from freshly fetched
 * peaks. PrepareContent turns the peaks into coverage, prepares the lit layers and claims the rows
 * that DrawContent then composes, so the two must run in that order within one pass. Setters on
 * the UI thread store atomics that the drawing side loads; brushes, layers and coverage are used
 * under the base class's lock.
 */
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmRaster.h"
#include "kmSupport/kmMeter.h"
#include "kmUiKit/kmUiThread.h"
#include "kmViewPaint.h"

namespace {

using namespace std::chrono_literals;
using kmViewPaint::LineH;

const QColor kLabel(160, 160, 160);
constexpr int kJoinedBelow = 6;   // wave scales below this join the columns
constexpr int kLabelledUpTo = 50; // log grid: the lines from -10 to -50 dB carry labels
const QString kMinusInfinity = QStringLiteral("-") + QChar(0x221E);

QColor WithAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// A vertical gradient from (100, 10) to (100, h - 10) with three stops.
QBrush Gradient(int h, const QColor& edge, const QColor& middle) {
    QLinearGradient gradient(100, 10, 100, h - 10);
    gradient.setColorAt(0.0, edge);
    gradient.setColorAt(0.5, middle);
    gradient.setColorAt(1.0, edge);
    gradient.setSpread(QGradient::PadSpread);
    return QBrush(gradient);
}

} // namespace

// The single 100 ms period has index 0, the one OnTimer answers with DoDraw, so the worker makes
// about ten passes a second.
CKMCoreWaveformWnd::CKMCoreWaveformWnd(QWidget* parent)
    : CKMCoreWnd({100ms}, parent), m_peaks(kHistory), m_coverIn(std::make_unique<kmRaster::CCoverage>()),
      m_coverOut(std::make_unique<kmRaster::CCoverage>()) {}

CKMCoreWaveformWnd::~CKMCoreWaveformWnd() {
    // The worker calls this class's overrides and uses its members, so it must be joined before
    // they are destroyed; the base destructor would be too late.
    DoStop();
}

void CKMCoreWaveformWnd::SetDrawWaveMode(eDrawWaveMode mode) {
    KM_ASSERT_UI_THREAD();
    m_direction.store(mode);
}
CKMCoreWaveformWnd::eDrawWaveMode CKMCoreWaveformWnd::GetDrawWaveMode() const {
    return static_cast<eDrawWaveMode>(m_direction.load());
}
void CKMCoreWaveformWnd::SetWaveScale(int scale) {
    KM_ASSERT_UI_THREAD();
    m_waveScale.store(scale);
}
void CKMCoreWaveformWnd::SetModeWave(int mode) {
    KM_ASSERT_UI_THREAD();
    m_mode.store(mode);
    // The grid is part of the kept backdrop, so a new mode must have it drawn again. Direction,
    // scale and shown sides affect the envelopes alone.
    InvalidateBackdrop();
}
void CKMCoreWaveformWnd::SetShowWaveform(int which) {
    KM_ASSERT_UI_THREAD();
    m_shown.store(which);
}
void CKMCoreWaveformWnd::SetAxisColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_axisRef.store(color);
}
void CKMCoreWaveformWnd::SetBackgroundColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_backgroundRef.store(color);
}
// The new colour shows after the next BuildResources, which turns the stored value into m_in and
// its gradient.
void CKMCoreWaveformWnd::SetWaveInColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_inRef.store(color);
}
void CKMCoreWaveformWnd::SetWaveOutColor(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_outRef.store(color);
}

// Works from the m_in and m_out already loaded, so it does not pick up colours set since the last
// BuildResources.
long CKMCoreWaveformWnd::ReCreateGradient() {
    std::lock_guard<std::mutex> guard(Lock());
    ReCreateGradientLocked(DrawSize().height());
    return 0;
}

// The caller holds the lock. The plot gradient is painted into the backdrop, which therefore has
// to be drawn again too.
void CKMCoreWaveformWnd::ReCreateGradientLocked(int h) {
    m_plotGradient = Gradient(h, WithAlpha(QColor(61, 48, 64), 0.85), WithAlpha(QColor(24, 24, 24), 0.25));
    m_inGradient = Gradient(h, WithAlpha(m_in, 0.15), m_in);
    m_outGradient = Gradient(h, WithAlpha(m_out, 0.15), m_out);
    m_gradientHeight = h;
    InvalidateBackdrop();
}

// Reached from ApplyResizeLocked with the lock held, so it must use the Locked variant:
// CreateResource would lock the same non-recursive mutex a second time.
void CKMCoreWaveformWnd::OnResized() {
    // Every resource is built again for the new size.
    CreateResourceLocked();
}

bool CKMCoreWaveformWnd::FetchPeaks(bool outSide, float* peaks, int count) {
    CKMAudioEngine* engine = Engine();
    if (engine == nullptr)
        return false;
    const int copied =
        outSide ? engine->CopyDataPeaksOut(peaks, count) : engine->CopyDataPeaksIn(peaks, count);
    // A short copy counts as failure, so callers do not draw from a partly filled buffer.
    return copied == count;
}

bool CKMCoreWaveformWnd::BuildResources() {
    m_axis = ColorFromRef(m_axisRef.load());
    m_background = ColorFromRef(m_backgroundRef.load());
    m_label = kLabel;
    m_in = ColorFromRef(m_inRef.load());
    m_out = ColorFromRef(m_outRef.load());
    ReCreateGradientLocked(DrawSize().height());
    return true;
}

void CKMCoreWaveformWnd::FreeResources() {
    m_plotGradient = m_inGradient = m_outGradient = QBrush();
    m_gradientHeight = -1;
    m_litIn = m_litOut = m_litBoth = QImage();
    m_layersFor = 0;
}

QColor CKMCoreWaveformWnd::Background() const {
    return m_background;
}

void CKMCoreWaveformWnd::DrawBackdrop(QPainter& painter, int w, int h) {
    const int mode = m_mode.load();
    if (mode != 0 && mode != 1)
        return; // only the background
    if (m_gradientHeight != h)
        ReCreateGradientLocked(h);
    if (mode == 0)
        DrawGridLog(painter, w, h);
    else
        DrawGridLine(painter, w, h);
    // Painted after the grid, so the translucent gradient tints the lines and labels it covers as
    // well as the background.
    painter.fillRect(QRectF(QPointF(20, 0), QPointF(w - 25, h)), m_plotGradient);
}

std::pair<int, int> CKMCoreWaveformWnd::PrepareContent(int w, int h, qreal ratio) {
    // Cleared first, so that after an early return DrawContent draws nothing, while the empty
    // claim has the whole backdrop copied.
    m_drawIn = m_drawOut = false;
    const int mode = m_mode.load();
    const int shown = m_shown.load();
    if ((mode != 0 && mode != 1) || shown < 1 || shown > 3)
        return {0, 0};
    if (m_gradientHeight != h)
        ReCreateGradientLocked(h);
    const bool logScale = mode == 0;
    m_drawIn = (shown == 1 || shown == 3) && EnvelopeCoverage(w, h, ratio, false, logScale, *m_coverIn);
    m_drawOut = (shown == 2 || shown == 3) && EnvelopeCoverage(w, h, ratio, true, logScale, *m_coverOut);
    if (!m_drawIn && !m_drawOut)
        return {0, 0};
    BuildLayers(w, h, shown);
    // The rows the envelopes reach are written whole by DrawContent.
    const int top =
        std::min(m_drawIn ? m_coverIn->RowsTop() : INT_MAX, m_drawOut ? m_coverOut->RowsTop() : INT_MAX);
    // INT_MAX and 0 make a missing envelope drop out of min and max. With "in" on rows 40 to 160
    // and "out" on 70 to 130 the claim is {40, 160}, end row not included.
    const int bottom =
        std::max(m_drawIn ? m_coverIn->RowsBottom() : 0, m_drawOut ? m_coverOut->RowsBottom() : 0);
    m_claim = {top, bottom};
    return m_claim;
}

void CKMCoreWaveformWnd::DrawContent(QPainter& painter, int, int) {
    if (!m_drawIn && !m_drawOut)
        return;
    // Each envelope is its gradient over the plot, seen where its columns are:
    // "in" first, then "out" over it.
    kmRaster::Compose(Canvas(painter), Backdrop(), m_drawIn ? &m_litIn : nullptr,
                      m_drawIn ? m_coverIn.get() : nullptr, m_drawOut ? &m_litOut : nullptr, &m_litBoth,
                      m_drawOut ? m_coverOut.get() : nullptr, m_claim.first, m_claim.second);
    m_claim = {0, 0};
}

void CKMCoreWaveformWnd::DrawGridLog(QPainter& painter, int w, int h) {
    const double c = h * 0.5;
    // -10 to -50 dB: a line and labels above and below the centre.
    for (int d = 10; d <= kLabelledUpTo; d += 10) {
        // The same mapping and half height as in EnvelopeCoverage, so a peak of -20 dB reaches the
        // -20 line. A change to one needs the same change in the other.
        const double o = PPM2Percent(float(-d)) * c / 100.0;
        const QString text = QString::asprintf("-%d", d);
        for (const double y : {c - o, c + o}) {
            LineH(painter, 20, w - 25, y, m_axis);
            DrawLabel(painter, 0, y - 6, 23, text, m_label);
            DrawLabel(painter, w - 23, y - 6, w, text, m_label);
        }
    }
    // 0 dB and everything below -50 dB: the centre line, minus infinity.
    LineH(painter, 20, w - 25, c, m_axis);
    DrawLabel(painter, 5, c - 6, 23, kMinusInfinity, m_axis);
    DrawLabel(painter, w - 18, c - 6, w, kMinusInfinity, m_axis);
}

void CKMCoreWaveformWnd::DrawGridLine(QPainter& painter, int w, int h) {
    const double c = h * 0.5;
    LineH(painter, 25, w - 25, c, m_axis);
    DrawLabel(painter, 5, c - 6, 25, QStringLiteral("0.0"), m_axis);
    DrawLabel(painter, w - 22, c - 6, w, QStringLiteral("0.0"), m_axis);
    for (const double v : {0.25, 0.5, 0.75}) {
        // With h = 200, c is 100 and 0.25 gives lines at 75 and 125.
        const double o = v * c;
        const QString text = QString::asprintf("%.2f", v);
        for (const double y : {c - o, c + o}) {
            LineH(painter, 25, w - 25, y, m_axis);
            DrawLabel(painter, 0, y - 5, 25, text, m_label);
            DrawLabel(painter, w - 23, y - 5, w, text, m_label);
        }
    }
    // Full scale: the top and bottom edges.
    LineH(painter, 25, w - 25, 0, m_axis);
    LineH(painter, 25, w - 25, 2 * c, m_axis);
    const QString full = QStringLiteral("1.0");
    DrawLabel(painter, 0, -1, 25, full, m_label);
    DrawLabel(painter, 0, h - 11, 25, full, m_label);
    DrawLabel(painter, w - 23, -1, w, full, m_label);
    DrawLabel(painter, w - 23, h - 11, w, full, m_label);
}

void CKMCoreWaveformWnd::BuildLayers(int w, int h, int shown) {
    // The layers stay valid while they stem from the backdrop now drawn and show the same sides;
    // this spares up to three full images per pass.
    if (m_layersFor == BackdropDrawn() && m_layersShown == shown)
        return;
    // The widest plot of the two scales; the coverage keeps each to its own.
    const QRectF plot(QPointF(20, 0), QPointF(w - 24, h));
    const bool in = shown == 1 || shown == 3, out = shown == 2 || shown == 3;
    m_litIn = in ? kmRaster::Layered(Backdrop(), plot, m_inGradient) : QImage();
    m_litOut = out ? kmRaster::Layered(Backdrop(), plot, m_outGradient) : QImage();
    // Built on m_litIn, not on the backdrop, so that "out" lies over "in" where both have columns.
    m_litBoth = in && out ? kmRaster::Layered(m_litIn, plot, m_outGradient) : QImage();
    m_layersFor = BackdropDrawn();
    m_layersShown = shown;
}

bool CKMCoreWaveformWnd::EnvelopeCoverage(int w, int h, qreal ratio, bool outSide, bool logScale,
                                          kmRaster::CCoverage& cover) {
    // Asks for one entry per pixel column at most. Entries that would land outside the plot are
    // dropped later by add.
    const int n = std::min(w - 25, int(kHistory));
    if (n <= 0 || !FetchPeaks(outSide, m_peaks.data(), n))
        return false;
    cover.Reset(int(std::ceil(w * ratio)));
    const double c = h * 0.5;
    const int x0 = logScale ? 20 : 25;
    const int right = w - 25;
    const bool newestLeft = m_direction.load() == eDrawWaveNewestLeft;
    const auto height = [&](float p) -> double {
        // log10(0) is minus infinity, so silence gets height 0 directly. On the linear scale with
        // h = 200, a peak of 0.5 gives 50 and a column from 50 to 149.
        if (p == 0.0f)
            return 0.0;
        return logScale ? PPM2Percent(20.0f * std::log10(p)) * c / 100.0 : p * c;
    };
    // Entry 0 is the newest: it sits at x0 or at the right edge, and older entries run away from
    // it.
    const auto column = [&](int i) { return newestLeft ? x0 + i : right - i; };
    // One column from (x, top) to (x + 1, bottom), as the painter would fill it.
    // A column less than half a pixel high has its top below its bottom: it
    // fills the band between them, a hairline at the centre of one pixel at least.
    const auto add = [&](int x, double top, double bottom) {
        // A separate column with a height of exactly half a pixel has equal top and bottom and
        // fills nothing.
        if (x < x0 || x > right || bottom == top)
            return;
        QRect device = kmRaster::DeviceRect(QRectF(QPointF(x, top), QPointF(x + 1, bottom)), ratio);
        if (bottom < top && device.height() < 1)
            device.setHeight(1);
        // One logical column can span several device columns at a higher ratio. QRect::bottom() is
        // the last row inside, hence the + 1 for the end row.
        for (int dx = device.left(); dx <= device.right(); ++dx)
            cover.Set(dx, device.top(), device.bottom() + 1);
    };

    if (m_waveScale.load() >= kJoinedBelow) {
        for (int i = 0; i < n; ++i) {
            // Silence leaves a gap here, while the joined form below draws it as a hairline at the
            // centre.
            if (m_peaks[i] == 0.0f)
                continue;
            const double hp = height(m_peaks[i]);
            add(column(i), c - hp, c + hp - 1);
        }
    } else {
        // Joined: each column reaches from the previous entry's top to this one's bottom.
        double prev = height(m_peaks[0]);
        for (int i = 1; i < n; ++i) {
            const double cur = height(m_peaks[i]);
            add(column(i), c - prev, c + cur - 1);
            prev = cur;
        }
    }
    return !cover.Empty();
}

// Uses a buffer of its own, since passes on the worker fill m_peaks and this method does not take
// the lock.
QString CKMCoreWaveformWnd::Reading() const {
    // 50 entries of 10 ms: the half second since the previous reading.
    std::array<float, 50> peaks{};
    float loudest = 0.0f;
    if (const_cast<CKMCoreWaveformWnd*>(this)->FetchPeaks(false, peaks.data(),
                                                          static_cast<int>(peaks.size())))
        for (float p : peaks)
            loudest = std::max(loudest, std::fabs(p));
    const QString format = ReadingFormat().isEmpty() ? QStringLiteral("Microphone %1") : ReadingFormat();
    // A loudest peak of 0.5 gives about -6.02 and so "-6 dB". Silence or a failed fetch passes
    // -200, which LevelText answers with the quiet text.
    return format.arg(LevelText(loudest > 0.0f ? 20.0f * std::log10(loudest) : -200.0f));
}
