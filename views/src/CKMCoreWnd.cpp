/*
 * A widget base that draws on a worker thread and shows the newest picture on the UI thread.
 * WorkerMain ticks, OnTimer calls DoDraw, and a pass copies the kept backdrop, lets the derived
 * class draw its content and swaps the picture in; a queued RepaintNow then leads to paintEvent.
 * m_lock covers the resources and a whole pass, m_frameLock covers geometry, pass figures and the
 * front picture for short moments, and m_stopLock covers the stop flag. Where both are needed,
 * m_frameLock is taken inside m_lock. A derived class whose members a pass uses must call DoStop
 * in its own destructor.
 */
#include "kmAnalyzerViews/CKMCoreWnd.h"

#include <QAccessible>

#include "kmViewsAccessible.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kmUiKit/kmUiThread.h"
#include "kmViewPaint.h"

namespace {

constexpr std::chrono::milliseconds kFirstExpiry{1};
constexpr std::chrono::milliseconds kColorPause{100};

} // namespace

CKMCoreWnd::CKMCoreWnd(std::vector<std::chrono::milliseconds> periods, QWidget* parent)
    : QWidget(parent), m_periods(std::move(periods)), m_labels(std::make_unique<kmViewPaint::CLabels>()) {
    // Reserved up front so that Publish does not allocate while it holds m_frameLock.
    m_passStarts.reserve(kPassStartsKept);
    kmViewsInstallAccessible();
    setFocusPolicy(Qt::TabFocus);
    m_readingTimer.setInterval(kReadingPeriod);
    connect(&m_readingTimer, &QTimer::timeout, this, [this] {
        if (QAccessible::isActive() && isVisible())
            PublishReading();
    });
    m_readingTimer.start();
}

// The cached m_reading is left as it is, so new texts show from the next PublishReading on.
void CKMCoreWnd::SetReadingText(const QString& format, const QString& quiet) {
    KM_ASSERT_UI_THREAD();
    m_readingFormat = format;
    m_quietText = quiet;
}

QString CKMCoreWnd::CurrentReading() {
    if (m_reading.isEmpty())
        m_reading = Reading();
    return m_reading;
}

bool CKMCoreWnd::PublishReading() {
    const QString reading = Reading();
    if (reading == m_reading)
        return false;
    // Stored before the event goes out, so that CurrentReading already gives the new text while
    // the event is handled.
    m_reading = reading;
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    return true;
}

QString CKMCoreWnd::LevelText(float dbfs) const {
    // The negated comparison sends NaN to the quiet text too. -62 is quiet, -6.02 becomes "-6 dB",
    // and +3 is capped to "0 dB".
    if (!(dbfs > -62.0f))
        return m_quietText;
    return QStringLiteral("%1 dB").arg(static_cast<int>(std::lround(std::min(dbfs, 0.0f))));
}

CKMCoreWnd::~CKMCoreWnd() {
    DoStop();
}

QFont CKMCoreWnd::LabelFont() {
    QFont font;
    const QString tahoma = QStringLiteral("Tahoma");
    font.setFamily(QFontDatabase::hasFamily(tahoma) ? tahoma : QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(9);
    font.setWeight(QFont::Bold);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    return font;
}

// Red is in the lowest byte: 0xFF8040 gives red 64, green 128 and blue 255.
QColor CKMCoreWnd::ColorFromRef(unsigned long ref, qreal alpha) {
    QColor c(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

void CKMCoreWnd::SetCore(CKMAudioEngine* engine) {
    KM_ASSERT_UI_THREAD();
    // Waits for a running pass to end, so once this returns no DoDraw still uses the previous
    // engine.
    std::lock_guard<std::mutex> guard(m_lock);
    m_engine.store(engine, std::memory_order_release);
}

CKMAudioEngine* CKMCoreWnd::GetCore() const {
    return m_engine.load(std::memory_order_acquire);
}

bool CKMCoreWnd::IsRunning() const {
    return m_worker.joinable();
}

void CKMCoreWnd::DoStart() {
    KM_ASSERT_UI_THREAD();
    EndColorSteps();
    if (m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopRequested = false;
    }
    m_worker = std::thread(&CKMCoreWnd::WorkerMain, this);
}

// Blocks until the current tick is done. The caller must not hold m_lock, or a pass waiting for it
// would never end and the join would hang. Setting the flag under m_stopLock keeps the worker from
// missing the wake-up between its check and its wait.
void CKMCoreWnd::DoStop() {
    KM_ASSERT_UI_THREAD();
    EndColorSteps();
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_stopRequested = true;
    }
    m_stopEvent.notify_all();
    m_worker.join();
}

void CKMCoreWnd::UpdateColors() {
    KM_ASSERT_UI_THREAD();
    DoStop();
    // DoStart, DoStop and UpdateColors each raise m_colorRun, so a timer left from an earlier run
    // finds another number and does nothing. With this widget as context, pending timers also
    // lapse when it is destroyed.
    const unsigned run = ++m_colorRun;
    m_colorResourcesDue = true;
    QTimer::singleShot(kColorPause, this, [this, run] {
        if (run != m_colorRun)
            return;
        m_colorResourcesDue = false;
        CreateResource();
        QTimer::singleShot(kColorPause, this, [this, run] {
            if (run == m_colorRun)
                DoStart();
        });
    });
}

// Cancels the delayed steps, but a rebuild still due is done at once, so that the new colours are
// not lost when a start or stop comes in between.
void CKMCoreWnd::EndColorSteps() {
    ++m_colorRun;
    if (std::exchange(m_colorResourcesDue, false))
        CreateResource();
}

bool CKMCoreWnd::CreateResource() {
    std::lock_guard<std::mutex> guard(m_lock);
    return CreateResourceLocked();
}

void CKMCoreWnd::DrawBackdrop(QPainter&, int, int) {}

// DoDraw asks this last, after version, size and ratio have matched, so an override cannot count
// on being called in each pass. Returning false there skips the pass.
bool CKMCoreWnd::ContentChanged() {
    return true;
}

// An empty claim: the whole backdrop is copied before DrawContent runs.
std::pair<int, int> CKMCoreWnd::PrepareContent(int, int, qreal) {
    return {0, 0};
}

// The cast holds because DoDraw opens its painters on QImage objects; a painter on another device
// must not be passed.
QImage& CKMCoreWnd::Canvas(QPainter& painter) {
    return *static_cast<QImage*>(painter.device());
}

// The caller holds m_lock. m_ready is set after BuildResources succeeds, so until then DoDraw
// returns without drawing.
bool CKMCoreWnd::CreateResourceLocked() {
    ReleaseResourceLocked();
    // Set before the build, so showEvent does not try again after a failed one.
    m_resourcesTried.store(true, std::memory_order_release);
    InvalidateBackdrop();
    m_labels->SetFont(LabelFont());
    if (!BuildResources())
        return false;
    m_ready.store(true, std::memory_order_release);
    return true;
}

void CKMCoreWnd::ReleaseResource() {
    std::lock_guard<std::mutex> guard(m_lock);
    ReleaseResourceLocked();
}

void CKMCoreWnd::ReleaseResourceLocked() {
    m_ready.store(false, std::memory_order_release);
    m_frontBackdrop = 0;
    FreeResources();
    m_labels->Clear();
}

void CKMCoreWnd::DrawLabel(QPainter& painter, qreal left, qreal top, qreal right, const QString& text,
                           const QColor& color) {
    m_labels->Draw(painter, left, top, right, text, color);
}

QSize CKMCoreWnd::DrawSize() const {
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_size;
}

qreal CKMCoreWnd::DrawRatio() const {
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_ratio;
}

void CKMCoreWnd::DoDraw() {
    if (!IsReady())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    ApplyResizeLocked();
    // Checked again under the lock: the resources may have been released while waiting, or the
    // rebuild for a new size may have failed.
    if (!IsReady() || !CanDraw())
        return;
    const Clock::time_point start = Clock::now();
    QSize size;
    qreal ratio;
    {
        std::lock_guard<std::mutex> frame(m_frameLock);
        size = m_size;
        ratio = m_ratio;
    }
    if (size.isEmpty())
        return; // nothing to draw into: this pass is skipped
    // Rounded up so that a partly covered pixel is included: 101 at ratio 1.25 is 126.25 and gives
    // 127.
    const QSize pixels(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
    // Read once before drawing. An invalidation during the pass leaves m_backdropDrawn behind the
    // newer version, so the next pass draws the backdrop again.
    const uint64_t version = m_backdropVersion.load(std::memory_order_acquire);
    // The newest picture is still right: the pass has nothing to do.
    if (m_frontBackdrop == version && m_frontPixels == pixels && m_frontRatio == ratio && !ContentChanged())
        return;
    if (m_backdrop.size() != pixels || m_backdrop.devicePixelRatio() != ratio || m_backdropDrawn != version) {
        m_backdrop = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (m_backdrop.isNull())
            return; // no memory for a picture of this size: this pass is skipped
        m_backdrop.setDevicePixelRatio(ratio);
        QPainter painter(&m_backdrop);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // A new QImage holds undefined pixels, so the background must replace them, alpha
        // included, rather than blend with them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size), Background());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawBackdrop(painter, size.width(), size.height());
        m_backdropDrawn = version;
    }
    // The pass starts from a copy of the backdrop, but for the rows the class
    // writes whole itself (a shared picture is copied before it is written, so
    // the widget's copy of the last one stays whole).
    const auto [claimTop, claimBottom] = PrepareContent(size.width(), size.height(), ratio);
    if (m_back.size() != pixels || m_back.format() != m_backdrop.format())
        m_back = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    uchar* bits = m_back.bits(); // copies a picture the widget still shows
    if (bits == nullptr)
        return;
    const qsizetype stride = m_backdrop.bytesPerLine();
    // With 200 rows and a claim of {40, 160}, rows 0 to 39 and 160 to 199 are copied and 40 to 159
    // are left to DrawContent. Clamping bottom to at least top keeps both sizes from going
    // negative or overlapping.
    const int top = std::clamp(claimTop, 0, pixels.height());
    const int bottom = std::clamp(claimBottom, top, pixels.height());
    std::memcpy(bits, m_backdrop.constBits(), size_t(top * stride));
    std::memcpy(bits + bottom * stride, m_backdrop.constBits() + bottom * stride,
                size_t((pixels.height() - bottom) * stride));
    m_back.setDevicePixelRatio(ratio);
    {
        // The inner scope ends the painter before Publish swaps the image it works on.
        QPainter painter(&m_back);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        DrawContent(painter, size.width(), size.height());
    }
    m_frontBackdrop = m_backdropDrawn;
    m_frontPixels = pixels;
    m_frontRatio = ratio;
    Publish(start);
}

void CKMCoreWnd::Publish(Clock::time_point start) {
    {
        std::lock_guard<std::mutex> frame(m_frameLock);
        std::swap(m_front, m_back);
        ++m_passes;
        // Once full, the list is a ring. Were 4 kept, pass 5 would write slot (5 - 1) % 4 = 0,
        // over the start of pass 1.
        if (m_passStarts.size() < kPassStartsKept)
            m_passStarts.push_back(start);
        else
            m_passStarts[(m_passes - 1) % kPassStartsKept] = start;
        m_longestPass = std::max(m_longestPass, Clock::now() - start);
    }
    // One queued repaint at a time; the widget shows whatever is newest then.
    if (!m_updatePending.exchange(true, std::memory_order_acq_rel)) {
        QMetaObject::invokeMethod(this, "RepaintNow", Qt::QueuedConnection);
    }
}

void CKMCoreWnd::RepaintNow() {
    // Cleared before update(), so a picture published from here on queues a repaint of its own.
    m_updatePending.store(false, std::memory_order_release);
    update();
}

// The copy shares its pixels, so it is cheap under the lock. It stays unchanged, since DoDraw's
// bits() detaches a shared image before writing.
QImage CKMCoreWnd::GetFrame() const {
    std::lock_guard<std::mutex> frame(m_frameLock);
    return m_front;
}

uint64_t CKMCoreWnd::GetPassCount() const {
    std::lock_guard<std::mutex> frame(m_frameLock);
    return m_passes;
}

std::vector<CKMCoreWnd::Clock::time_point> CKMCoreWnd::GetPassStarts() const {
    std::lock_guard<std::mutex> frame(m_frameLock);
    std::vector<Clock::time_point> starts;
    if (m_passStarts.size() < kPassStartsKept)
        return m_passStarts;
    // The slot to be overwritten next holds the oldest start. Were 4 kept, after 6 passes that is
    // slot 2, written by pass 3.
    const size_t oldest = m_passes % kPassStartsKept;
    for (size_t i = 0; i < kPassStartsKept; ++i)
        starts.push_back(m_passStarts[(oldest + i) % kPassStartsKept]);
    return starts;
}

CKMCoreWnd::Clock::duration CKMCoreWnd::GetLongestPass() const {
    std::lock_guard<std::mutex> frame(m_frameLock);
    return m_longestPass;
}

// Runs on the worker without m_stopLock. Ticks of further periods do nothing unless a derived
// class handles their index.
void CKMCoreWnd::OnTimer(size_t index) {
    if (index == 0)
        DoDraw();
}

void CKMCoreWnd::WorkerMain() {
    if (m_periods.empty())
        return;
    std::unique_lock<std::mutex> lock(m_stopLock);
    const Clock::time_point first = Clock::now() + kFirstExpiry;
    std::vector<Clock::time_point> next(m_periods.size(), first);
    for (;;) {
        const Clock::time_point due = *std::min_element(next.begin(), next.end());
        if (m_stopEvent.wait_until(lock, due, [this] { return m_stopRequested; }))
            break;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i] > now)
                continue;
            // Released during the tick, so that DoStop can set the flag without waiting for a
            // pass.
            lock.unlock();
            OnTimer(i);
            lock.lock();
            if (m_stopRequested)
                return;
            // The next tick after this one; ticks missed while busy fold into it.
            const Clock::duration period = m_periods[i];
            // Keeps to the original rhythm: due at 0 with a period of 100 and now at 250, it adds
            // 100 * (1 + 2) and the next tick is at 300. A period must not be zero, as it is the
            // divisor.
            next[i] += period * (1 + (now - next[i]) / period);
        }
    }
}

void CKMCoreWnd::NoteGeometry(QSize size, qreal ratio) {
    bool resized;
    {
        std::lock_guard<std::mutex> frame(m_frameLock);
        resized = size != m_size;
        m_size = size;
        m_ratio = ratio; // a new ratio alone only makes the next pass draw at it
    }
    if (!resized)
        return;
    // What depends on the size is rebuilt under the lock: here when no pass
    // runs, else by the next pass, so that the widget never waits for one.
    InvalidateBackdrop();
    // Set after the new size is stored, so whoever takes the flag finds that size in DrawSize. The
    // exchange in ApplyResizeLocked lets one thread do the rebuild.
    m_resizePending.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (guard.owns_lock())
        ApplyResizeLocked();
}

void CKMCoreWnd::ApplyResizeLocked() {
    if (m_resizePending.exchange(false, std::memory_order_acq_rel))
        OnResized();
}

void CKMCoreWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    NoteGeometry(event->size(), devicePixelRatioF());
}

void CKMCoreWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    NoteGeometry(size(), devicePixelRatioF());
    // Shown for the first time without resources: build them now, as a window
    // does when it is created.
    if (!m_resourcesTried.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Asked again under the lock, as the resources may have been built while this waited.
        if (!m_resourcesTried.load(std::memory_order_relaxed))
            CreateResourceLocked();
    }
}

void CKMCoreWnd::paintEvent(QPaintEvent* event) {
    // A screen of another scale: the next pass draws at the new ratio.
    if (devicePixelRatioF() != DrawRatio())
        NoteGeometry(DrawSize(), devicePixelRatioF());
    const QImage frame = GetFrame();
    if (frame.isNull())
        return; // nothing drawn yet: what lies below shows
    QPainter painter(this);
    // The source rectangle is in image pixels: an exposed corner at (10, 20) with ratio 1.5 starts
    // at (15, 30). The frame's own ratio is used, since it may predate a change of screen.
    painter.drawImage(event->rect().topLeft(), frame,
                      QRectF(QPointF(event->rect().topLeft()) * frame.devicePixelRatio(),
                             QSizeF(event->rect().size()) * frame.devicePixelRatio()));
    if (hasFocus()) {
        // Reached with Tab so that a screen reader reads the view: the focus shows as a frame.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, so insetting by 1 keeps the whole stroke inside the
        // widget.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void CKMCoreWnd::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Brings the reading up to date at once instead of at the next timer tick.
    PublishReading();
    update();
}

void CKMCoreWnd::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
