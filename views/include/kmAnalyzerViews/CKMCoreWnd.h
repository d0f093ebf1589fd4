// What the three analyzer views share: the engine pointer, the drawing lock, the
// ready flag, the worker thread with its periodic timers, and the hand-over of
// finished pictures to the widget.
//
// Each view draws a whole pass into a QImage with QPainter (aliased) on its worker
// thread, under the view's lock; the image has the widget's size in device pixels
// and the drawing uses the widget's logical coordinates. paintEvent only shows the
// newest finished image and never waits for a pass. The worker's first timer
// expiry is 1 ms after it starts; DoStop asks it to end and joins it.
//
// Thread rules: construction, destruction, DoStart, DoStop, UpdateColors, SetCore
// and the setters of the classes belong to the user-interface thread; DoDraw may
// run on any thread (the lock keeps passes apart). The engine given to SetCore must
// stay alive while a worker runs: stop the view (or SetCore(nullptr), which waits
// for a running pass) before the engine is deleted. Shutdown of the engine while
// views draw is safe; the engine's analysis getters guard it.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "kmAnalyzerViews/kmAnalyzerViewsExport.h"

class CKMAudioEngine;
class QPainter;
namespace kmViewPaint {
class CLabels;
}

class KMVIEWS_API CKMCoreWnd : public QWidget {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // Derived classes stop the worker in their own destructor (DoStop) before
    // their members go; this one stops it again if needed.
    ~CKMCoreWnd() override;
    CKMCoreWnd(const CKMCoreWnd&) = delete;
    CKMCoreWnd& operator=(const CKMCoreWnd&) = delete;

    // The data source; not owned. Waits for a pass that is drawing, so once it
    // returns no pass uses the previous engine any more.
    void SetCore(CKMAudioEngine* engine);
    CKMAudioEngine* GetCore() const;

    // Starts the worker if none runs.
    void DoStart();
    // Asks the worker to end and waits until it has; at once when none runs.
    void DoStop();
    // Applies changed colours and opacities: DoStop, 100 ms pause,
    // CreateResource, 100 ms pause, DoStart. Returns after DoStop: the pauses
    // run on the event loop, never as a wait of the calling thread. A DoStart or
    // DoStop before the steps are done ends them (the resources are made first
    // if they were still due).
    void UpdateColors();
    // (Re)builds every drawing resource; sets the ready flag when all succeeded.
    bool CreateResource();
    // Clears the ready flag and releases the drawing resources.
    void ReleaseResource();
    // One drawing pass; nothing while the ready flag is clear (or what the class
    // needs besides, such as an engine, is missing).
    void DoDraw();

    bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
    bool IsRunning() const;

    // The newest finished picture (null before the first pass).
    QImage GetFrame() const;

    // What the passes cost: number of finished passes, the start times of the
    // most recent ones (oldest first, at most kPassStartsKept), the longest pass.
    static constexpr size_t kPassStartsKept = 64;
    uint64_t GetPassCount() const;
    std::vector<Clock::time_point> GetPassStarts() const;
    Clock::duration GetLongestPass() const;

    // Text of every label: the bold 9-pixel font of the views (Tahoma where it is
    // installed, else the system's sans-serif at the same weight and size).
    static QFont LabelFont();
    // A Windows colour value 0x00BBGGRR as a colour of the given alpha.
    static QColor ColorFromRef(unsigned long ref, qreal alpha = 1.0);

    // What a screen reader hears: the view (a picture) is named by its
    // accessible name and described by its current reading, made from the
    // reading text the host gives in its language ("%1" and "%2" are filled by
    // the class; `quiet` stands for a level without signal). The description
    // is made again at most twice a second while assistive technology listens,
    // and a change is announced.
    void SetReadingText(const QString& format, const QString& quiet);
    // The reading as last announced (made now when it never was).
    QString CurrentReading();
    // Makes the reading now; announces it when it changed. True on a change.
    bool PublishReading();
    static constexpr std::chrono::milliseconds kReadingPeriod{500};

protected:
    // periods: one per worker timer, timer 0 first (the drawing timer of every view).
    explicit CKMCoreWnd(std::vector<std::chrono::milliseconds> periods, QWidget* parent);

    // The class's part of CreateResource and ReleaseResource; called under the lock.
    virtual bool BuildResources() = 0;
    virtual void FreeResources() = 0;
    // Whether a pass may draw now (ready flag aside); called under the lock.
    virtual bool CanDraw() const { return true; }
    // The background every pass starts from; called under the lock.
    virtual QColor Background() const = 0;
    // What stays the same from pass to pass (grid, labels, shading), drawn over the
    // background into a picture that every pass starts from; drawn again when the
    // size, the resources or a setting it shows changes (InvalidateBackdrop).
    // Logical coordinates (width w, height h); under the lock.
    virtual void DrawBackdrop(QPainter& painter, int w, int h);
    // Whether the live content differs from what the newest picture shows; a
    // pass whose backdrop and size are unchanged too is skipped. Under the lock;
    // true by default (every pass draws).
    virtual bool ContentChanged();
    // The first step of a pass, before the picture is set to the backdrop: the
    // class reads its data. It may claim device rows [first, second) that its
    // DrawContent then writes whole (from the backdrop and its layers), so the
    // pass does not copy them twice. Under the lock; no claim by default.
    virtual std::pair<int, int> PrepareContent(int w, int h, qreal ratio);
    // The class's live content over the backdrop; under the lock.
    virtual void DrawContent(QPainter& painter, int w, int h) = 0;
    // The backdrop of the running pass and a number that changes whenever it is
    // drawn again (under the lock, in DrawContent).
    const QImage& Backdrop() const { return m_backdrop; }
    uint64_t BackdropDrawn() const { return m_backdropDrawn; }
    // The picture a pass draws into (the painter's device).
    static QImage& Canvas(QPainter& painter);
    // A setting the backdrop shows has changed: the next pass draws it again.
    void InvalidateBackdrop() { m_backdropVersion.fetch_add(1, std::memory_order_acq_rel); }
    // A worker timer expired: timer 0 draws (DoDraw); the others are the class's.
    virtual void OnTimer(size_t index);
    // After the size changed; the class rebuilds what depends on it (under the
    // lock: at once, or by the next pass when one is running).
    virtual void OnResized() {}

    // The engine of the running pass, read once per pass by the class.
    CKMAudioEngine* Engine() const { return m_engine.load(std::memory_order_acquire); }
    // Logical size and device-pixel ratio of the widget as the passes see them.
    QSize DrawSize() const;
    qreal DrawRatio() const;
    std::mutex& Lock() const { return m_lock; }
    // A label in the views' font, laid out from the top-left corner of the box
    // from `left` to `right`, not clipped; under the lock, in DrawContent.
    void DrawLabel(QPainter& painter, qreal left, qreal top, qreal right, const QString& text,
                   const QColor& color);
    // CreateResource and ReleaseResource with the lock already held.
    bool CreateResourceLocked();
    void ReleaseResourceLocked();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The reading from the class's live values, in the host's texts; empty by default.
    virtual QString Reading() const { return {}; }
    const QString& ReadingFormat() const { return m_readingFormat; }
    const QString& QuietText() const { return m_quietText; }
    // A level in dBFS as the reading says it: "-12 dB", or the quiet text at or below -62 dB.
    QString LevelText(float dbfs) const;

private:
    // The UI thread: a repaint the worker asked for. Reached by name through Qt's
    // queue, so that the request carries no data between the threads.
    Q_INVOKABLE void RepaintNow();
    // Ends UpdateColors' steps still on their way, making the resources if due.
    void EndColorSteps();
    void WorkerMain();
    void ApplyResizeLocked();
    void NoteGeometry(QSize size, qreal ratio);
    void Publish(Clock::time_point start);

    std::vector<std::chrono::milliseconds> m_periods;
    QString m_readingFormat, m_quietText, m_reading;
    QTimer m_readingTimer;
    std::atomic<CKMAudioEngine*> m_engine{nullptr};
    mutable std::mutex m_lock; // every pass and every re-creation of resources
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_resourcesTried{false};      // CreateResource ran once (set under m_lock)
    std::atomic<bool> m_resizePending{false};       // OnResized is due (run under m_lock)
    std::unique_ptr<kmViewPaint::CLabels> m_labels; // under m_lock

    std::thread m_worker;
    std::mutex m_stopLock;
    std::condition_variable m_stopEvent;
    bool m_stopRequested = false; // guarded by m_stopLock

    // Geometry, finished picture and pass statistics: guarded by m_frameLock,
    // which is held only for a copy or a swap, never for a pass.
    mutable std::mutex m_frameLock;
    QSize m_size;
    qreal m_ratio = 1.0;
    QImage m_front; // newest finished picture
    QImage m_back;  // the picture being drawn (under m_lock)
    // Under m_lock: the backdrop and the version of the settings it was drawn with.
    QImage m_backdrop;
    uint64_t m_backdropDrawn = 0;
    std::atomic<uint64_t> m_backdropVersion{1};
    // Under m_lock: what the newest picture was drawn with.
    uint64_t m_frontBackdrop = 0;
    QSize m_frontPixels;
    qreal m_frontRatio = 0.0;
    uint64_t m_passes = 0;
    std::vector<Clock::time_point> m_passStarts; // ring of kPassStartsKept
    Clock::duration m_longestPass{};
    std::atomic<bool> m_updatePending{false};
    // UpdateColors' steps on the event loop (UI thread only): the run they belong
    // to (a newer run, DoStart or DoStop ends an older one) and whether the
    // resources are still to be made.
    unsigned m_colorRun = 0;
    bool m_colorResourcesDue = false;
};
