/*
 * Shows two vertical level bars, microphone on the left and output on the right, with falling
 * levels and peak-hold marks. Three timers drive it: one draws, one reads the engine's peaks and
 * lets the levels sink, one drops the holds. Levels and holds are atomics in percent of the bar,
 * shared between the timer handlers and the drawing. DrawContent records the four values it
 * painted, and ContentChanged compares them with the current ones to tell whether a new picture is
 * needed.
 */
#include "kmAnalyzerViews/CKMCorePeakWnd.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmSupport/kmMeter.h"
#include "kmUiKit/kmUiThread.h"
#include "kmViewPaint.h"

// Does not own the window. The constructor sets it and the destructor clears it, so users must
// allow for null.
CKMCorePeakWnd* g_pCoreWndPeak = nullptr;
CKMCoreSpectrumWnd* g_pCoreWndSpectrum = nullptr;
CKMCoreWaveformWnd* g_pCoreWndWaveform = nullptr;

namespace {

using namespace std::chrono_literals;
using kmViewPaint::LineH;
using kmViewPaint::RectOutline;

// These are positions in the interval list passed by the constructor: 20 ms, 40 ms and 1000 ms.
// The two must be kept in the same order.
enum Timer : size_t { kDrawTimer = 0, kFallTimer = 1, kHoldTimer = 2 };

constexpr float kLevelCap = 96.0f; // a level never shows above this
// At one tick per 40 ms this is 12.5 points a second, so a bar at the cap of 96 needs 192 ticks,
// about 7.7 seconds, to empty.
constexpr float kFallStep = 0.5f;  // points per level-fall tick
// Stands in for a peak of exactly zero, whose logarithm would be minus infinity; 0.0001 gives -80
// dB.
constexpr float kSilentPeak = 0.0001f;

const QColor kBackground(24, 24, 24);
const QColor kLabel(160, 160, 160);
const QColor kInfinity(124, 124, 124);
const QColor kUnlit(44, 44, 44, 140);

// Decibel marks of the scale; those above 60 carry no label.
constexpr std::array<int, 18> kScaleMarks = {96, 90, 80, 70, 60, 50, 40, 35, 30,
                                             25, 20, 15, 10, 8,  6,  4,  2,  0};
constexpr int kLabelledBelow = 60;

// The icon pictures of each resource identifier: microphone, speaker.
struct IconResource {
    unsigned int id;
    const char* microphone;
    const char* speaker;
};
constexpr IconResource kIconResources[] = {
    {CKMCorePeakWnd::kIconResource, ":/kmAnalyzerViews/microphone.svg", ":/kmAnalyzerViews/speaker.svg"},
};

// The two icons side by side, 64 x 32 logical pixels at the given ratio; null
// when the identifier is unknown or a picture does not load.
QImage LoadIcons(unsigned int id, qreal ratio) {
    for (const IconResource& resource : kIconResources) {
        if (resource.id != id)
            continue;
        QSvgRenderer microphone{QString::fromLatin1(resource.microphone)};
        QSvgRenderer speaker{QString::fromLatin1(resource.speaker)};
        if (!microphone.isValid() || !speaker.isValid())
            return {};
        // Rounded up so that a fractional ratio does not lose a pixel: 1.25 gives 40, and 1.1
        // gives 36 instead of 35.2.
        const int side = int(std::ceil(32 * ratio));
        QImage icons(2 * side, side, QImage::Format_ARGB32_Premultiplied);
        icons.fill(Qt::transparent);
        QPainter painter(&icons);
        painter.setRenderHint(QPainter::Antialiasing);
        microphone.render(&painter, QRectF(0, 0, side, side));
        speaker.render(&painter, QRectF(side, 0, side, side));
        painter.end();
        // Set only after painting. The renderers draw in device pixels, and a ratio set earlier
        // would make the painter scale them a second time.
        icons.setDevicePixelRatio(ratio);
        return icons;
    }
    return {};
}

// The meter's vertical scale for a client height: percent to y.
struct Scale {
    // For a height of 250 the bottom line is at 210 and the length is 200, so 0 % maps to y = 210,
    // 50 % to 110 and 100 % to 10.
    explicit Scale(int height) : f(height - 40.0), e(height - 50.0) {}
    double Y(double percent) const { return f - percent * e / 100.0; }
    double f; // bottom line
    double e; // length of 100 %
};

} // namespace

CKMCorePeakWnd::CKMCorePeakWnd(QWidget* parent) : CKMCoreWnd({20ms, 40ms, 1000ms}, parent) {
    // The most recently constructed window becomes the registered one.
    g_pCoreWndPeak = this;
}

CKMCorePeakWnd::~CKMCorePeakWnd() {
    DoStop();
    // Cleared only if it still points here; destroying an older window must not unregister a newer
    // one.
    if (g_pCoreWndPeak == this)
        g_pCoreWndPeak = nullptr;
}

void CKMCorePeakWnd::SetColorMIN(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_colorMin.store(color);
}

void CKMCorePeakWnd::SetColorMID(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_colorMid.store(color);
}

void CKMCorePeakWnd::SetColorMAX(unsigned long color) {
    KM_ASSERT_UI_THREAD();
    m_colorMax.store(color);
}

// Only stores the identifier; the pictures are loaded when BuildResources next runs.
void CKMCorePeakWnd::InitRest(unsigned int id) {
    m_resourceId.store(id);
}

void CKMCorePeakWnd::DecrementDBFS() {
    CKMAudioEngine* engine = GetCore();
    // Without an engine the levels stay where they are; CanDraw is false in that state.
    if (engine == nullptr)
        return;
    const float render = engine->GetPeakRenderDBFS();
    const float capture = engine->GetPeakCaptureDBFS();
    ApplyPeaks(render, capture);
}

// Takes linear peaks, not decibels: 1.0 is 0 dB and 0.5 about -6 dB. A louder peak takes effect at
// once, a quieter one only lets the level sink by one step.
void CKMCorePeakWnd::ApplyPeaks(float renderPeak, float capturePeak) {
    const auto apply = [](std::atomic<float>& level, float peak) {
        if (peak == 0.0f)
            peak = kSilentPeak;
        float x = PPM2Percent(20.0f * std::log10(std::fabs(peak)));
        if (x > kLevelCap)
            x = kLevelCap;
        // Load and store are separate steps, so two callers at the same time could lose an update;
        // keep the calls in sequence.
        const float current = level.load(std::memory_order_relaxed);
        if (x >= current) {
            level.store(x, std::memory_order_relaxed);
        } else {
            // The step does not stop at the new peak: from 50 with a peak at 49.8 the level goes
            // to 49.5 and returns to 49.8 on the next tick.
            const float fallen = current - kFallStep;
            level.store(fallen <= 0.0f ? 0.0f : fallen, std::memory_order_relaxed);
        }
    };
    apply(m_renderLevel, renderPeak);
    apply(m_captureLevel, capturePeak);
}

// Zero is not what appears next: DrawBar lifts a hold to the current level before painting it, so
// the mark drops to the top of the bar.
void CKMCorePeakWnd::PeakHoldDBFS() {
    m_renderHold.store(0.0f, std::memory_order_relaxed);
    m_captureHold.store(0.0f, std::memory_order_relaxed);
}

void CKMCorePeakWnd::OnTimer(size_t index) {
    switch (index) {
    case kDrawTimer:
        DoDraw();
        break;
    case kFallTimer:
        DecrementDBFS();
        break;
    case kHoldTimer:
        PeakHoldDBFS();
        break;
    default:
        break;
    }
}

bool CKMCorePeakWnd::BuildResources() {
    m_min = ColorFromRef(m_colorMin.load());
    m_mid = ColorFromRef(m_colorMid.load());
    m_max = ColorFromRef(m_colorMax.load());
    // The identifier is kept because DrawBackdrop loads the same pictures again when the pixel
    // ratio changes.
    m_iconsId = m_resourceId.load();
    m_iconsRatio = DrawRatio();
    m_icons = LoadIcons(m_iconsId, m_iconsRatio);
    // An unknown identifier or a picture that fails to load is reported as failure.
    return !m_icons.isNull();
}

void CKMCorePeakWnd::FreeResources() {
    m_icons = QImage();
}

bool CKMCorePeakWnd::CanDraw() const {
    return GetCore() != nullptr;
}

bool CKMCorePeakWnd::ContentChanged() {
    // A pass raises each hold to its level, so the picture shows the higher one.
    const float render = m_renderLevel.load(std::memory_order_relaxed);
    const float capture = m_captureLevel.load(std::memory_order_relaxed);
    const float now[4] = {render, std::max(render, m_renderHold.load(std::memory_order_relaxed)), capture,
                          std::max(capture, m_captureHold.load(std::memory_order_relaxed))};
    // The order must match the one in which DrawContent fills m_drawn: output level, output hold,
    // microphone level, microphone hold.
    return !std::equal(std::begin(now), std::end(now), std::begin(m_drawn));
}

QColor CKMCorePeakWnd::Background() const {
    return kBackground;
}

void CKMCorePeakWnd::DrawBackdrop(QPainter& painter, int w, int h) {
    const int R = w;
    const Scale scale(h);

    // 1. Icons under the bars, at the scale of the screen.
    if (painter.device()->devicePixelRatioF() != m_iconsRatio) {
        // Updated even if the load below fails, so a failure is not retried at each redraw; the
        // previous icons then remain in use, scaled to fit.
        m_iconsRatio = painter.device()->devicePixelRatioF();
        QImage icons = LoadIcons(m_iconsId, m_iconsRatio);
        if (!icons.isNull())
            m_icons = icons;
    }
    if (!m_icons.isNull()) {
        // The image height is in device pixels, as the source rectangles require: at ratio 1.5 it
        // is 48, and each icon is a 48 x 48 half of the image.
        const qreal side = m_icons.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(-3, h - 34, 32, 32), m_icons, QRectF(0, 0, side, side));
        painter.drawImage(QRectF(28, h - 34, 32, 32), m_icons, QRectF(side, 0, side, side));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }

    // 2. and 3. The decibel scale between the bars.
    for (const int d : kScaleMarks) {
        if (d > kLabelledBelow)
            continue;
        if (d == 0)
            DrawLabel(painter, R - 33, 7, R, QStringLiteral("0"), kLabel);
        else
            DrawLabel(painter, R - 38, scale.Y(PPM2Percent(float(-d))) - 6, R, QString::asprintf("-%d", d),
                      kLabel);
    }
    DrawLabel(painter, R - 38, scale.f - 6, R, QStringLiteral("-") + QChar(0x221E), kInfinity);

    // 4. The unlit segments of both bars.
    for (double y = scale.f; y >= 10; y -= 2) {
        LineH(painter, R - 16, R - 3, y, kUnlit);
        LineH(painter, R - 55, R - 42, y, kUnlit);
    }
}

void CKMCorePeakWnd::DrawContent(QPainter& painter, int w, int h) {
    const int R = w;
    // 5. and 6. The bars: right the output, left the microphone.
    const float render = m_renderLevel.load(std::memory_order_relaxed);
    const float capture = m_captureLevel.load(std::memory_order_relaxed);
    m_drawn[0] = render;
    m_drawn[1] = DrawBar(painter, h, render, m_renderHold, R - 16, R - 3);
    m_drawn[2] = capture;
    m_drawn[3] = DrawBar(painter, h, capture, m_captureHold, R - 55, R - 42);
}

// Paints one bar and raises its hold if the level has passed it. Returns the hold it actually
// painted, since the hold timer may have reset the atomic by the time the caller could read it.
float CKMCorePeakWnd::DrawBar(QPainter& painter, int height, float level, std::atomic<float>& hold, int xLeft,
                              int xRight) {
    const Scale scale(height);
    const double yMid = scale.Y(PPM2Percent(-10.0f));
    const double yMax = scale.Y(PPM2Percent(-5.0f));
    // Smaller y is higher on screen, so a row below the -10 dB line gets m_min, one up to the -5
    // dB line m_mid, and anything above that m_max.
    const auto zone = [&](double y) -> const QColor& {
        return y > yMid ? m_min : (y > yMax ? m_mid : m_max);
    };

    // Lit segments on the even rows of the unlit pattern, from the level down.
    double y0 = scale.Y(level);
    // An odd row moves up by one to match the pattern: 109.4 becomes 108.4.
    if (static_cast<long long>(y0) % 2 != 0)
        y0 -= 1.0;
    double y = y0;
    // The body runs before the test, so a level of 0 still lights the segment on the bottom line.
    do {
        LineH(painter, xLeft, xRight, y, zone(y));
        y += 2.0;
    } while (y < scale.f);

    if (hold.load(std::memory_order_relaxed) < level)
        hold.store(level, std::memory_order_relaxed);
    const float shownHold = hold.load(std::memory_order_relaxed);
    const double yh = scale.Y(shownHold);
    RectOutline(painter, xRight, yh, xLeft, yh - 1, zone(yh));
    RectOutline(painter, xRight, scale.f, xLeft, scale.f - 1, m_min);
    return shownHold;
}

// Inverts PPM2Percent by bisection, which relies on that function rising steadily. Results are
// limited to -62 to 0 dB.
float CKMCorePeakWnd::PercentToDbfs(float percent) {
    // The scale rises with the level: halve the interval until it is finer than a hundredth of a decibel.
    float low = -62.0f, high = 0.0f;
    if (percent <= PPM2Percent(low))
        return low;
    if (percent >= PPM2Percent(high))
        return high;
    // The answer stays between low and high throughout. Starting from 62 dB, 13 halvings bring the
    // interval to about 0.0076, and returning its middle halves the error again.
    while (high - low > 0.01f) {
        const float middle = (low + high) / 2.0f;
        (PPM2Percent(middle) < percent ? low : high) = middle;
    }
    return (low + high) / 2.0f;
}

QString CKMCorePeakWnd::Reading() const {
    const QString format =
        ReadingFormat().isEmpty() ? QStringLiteral("Microphone %1, output %2") : ReadingFormat();
    // Passing both texts in one call fills the markers together, so a percent sign inside the
    // first text cannot be mistaken for the second marker.
    return format.arg(LevelText(PercentToDbfs(GetCaptureLevel())),
                      LevelText(PercentToDbfs(GetRenderLevel())));
}
