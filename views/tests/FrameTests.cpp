// What the three views share: one worker at most, prompt stops, the colour
// update's pauses (on the event loop), a widget that never waits for a pass, and destruction while
// the worker draws.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <thread>

#include "kmViewsTestSupport.h"

namespace {

using namespace kmViewsTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ViewFrame, DoStartTwiceRunsOneWorker) {
    CKMCoreSpectrumWnd view;
    DrawOnce(view, 400, 200);
    const uint64_t before = view.GetPassCount();
    const Clock::time_point start = Clock::now();
    view.DoStart();
    view.DoStart();
    EXPECT_TRUE(view.IsRunning());
    std::this_thread::sleep_for(550ms);
    view.DoStop();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_FALSE(view.IsRunning());
    // One worker at 100 ms from 1 ms on: at most one pass per started 100 ms
    // (two workers would make twice as many).
    const uint64_t passes = view.GetPassCount() - before;
    EXPECT_GE(passes, 2u);
    EXPECT_LE(passes, uint64_t(elapsed / 100ms) + 1) << elapsed.count() << " ms";
}

TEST(ViewFrame, DoStopWithoutAWorkerReturnsAtOnceAndStopIsPrompt) {
    CKMCorePeakWnd meter;
    const Clock::time_point start = Clock::now();
    meter.DoStop();
    meter.DoStop();
    EXPECT_FALSE(meter.IsRunning());
    EXPECT_LT(Clock::now() - start, 1s); // nothing to wait for (a hang check, not a speed test)

    // A running worker ends on request, not at its next 1000 ms timer.
    meter.DoStart();
    std::this_thread::sleep_for(30ms);
    const Clock::time_point stop = Clock::now();
    meter.DoStop();
    EXPECT_LT(Clock::now() - stop, 1s);
    EXPECT_FALSE(meter.IsRunning());
}

TEST(ViewFrame, UpdateColorsPausesDrawingAndAppliesTheColoursWithoutHoldingItsCaller) {
    CKMCoreSpectrumWnd view;
    DrawOnce(view, 400, 200);
    view.DoStart();
    ASSERT_TRUE(WaitUntil([&] { return view.GetPassCount() >= 3; }));
    view.SetBackgroundColor(0x0000FF);
    const Clock::time_point t0 = Clock::now();
    view.UpdateColors();
    // The caller goes on at once: drawing has stopped and the pauses run on the
    // event loop.
    EXPECT_FALSE(view.IsRunning());
    const auto events = [] { QCoreApplication::processEvents(); };
    ASSERT_TRUE(kmtest::WaitUntil([&] { return view.IsRunning(); }, 5s, events));
    EXPECT_GE(Clock::now() - t0, 200ms);
    const uint64_t after = view.GetPassCount();
    ASSERT_TRUE(WaitUntil([&] { return view.GetPassCount() > after; }));
    view.DoStop();
    for (const Clock::time_point start : view.GetPassStarts())
        EXPECT_FALSE(start > t0 && start < t0 + 200ms) << "a pass during the pauses";
    EXPECT_TRUE(SameColor(Pixel(view.GetFrame(), 5, 5), QColor(255, 0, 0), 0));
}

// A stop or start that comes while the colour steps are on their way ends them:
// no late start of a view stopped meanwhile, and the colours still applied.
TEST(ViewFrame, AStopDuringTheColourPausesEndsThemWithTheColoursApplied) {
    for (const bool startAgain : {false, true}) {
        SCOPED_TRACE(startAgain ? "started again" : "stopped");
        CKMCoreSpectrumWnd view;
        DrawOnce(view, 400, 200);
        view.DoStart();
        view.SetBackgroundColor(0x0000FF);
        view.UpdateColors();
        if (startAgain)
            view.DoStart();
        else
            view.DoStop();
        // Past both pauses: what the steps would have done is not done late.
        const Clock::time_point past = Clock::now() + 300ms;
        kmtest::WaitUntil([&] { return Clock::now() > past; }, 5s, [] { QCoreApplication::processEvents(); });
        EXPECT_EQ(view.IsRunning(), startAgain);
        view.DoStop();
        view.DoDraw(); // with the resources the steps left
        EXPECT_TRUE(SameColor(Pixel(view.GetFrame(), 5, 5), QColor(255, 0, 0), 0));
    }
}

TEST(ViewFrame, TheWidgetShowsTheNewestPictureWithoutWaitingForAPass) {
    CTestSpectrum view;
    DrawOnce(view, 400, 200);
    const QImage first = view.GetFrame();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    view.holdFetch = true;
    // However the test ends, the held pass is let go before the view is stopped.
    struct Release {
        CTestSpectrum& view;
        ~Release() {
            view.holdFetch = false;
            view.DoStop();
        }
    } release{view};
    const int fetches = view.fetches.load();
    view.DoStart();
    ASSERT_TRUE(WaitUntil([&] { return view.fetches.load() > fetches; })); // a pass waits in its fetch
    view.clearFocus(); // a focused view draws its focus frame over the picture
    view.repaint();
    // The paint returned while the pass still runs, showing the newest picture.
    EXPECT_EQ(view.GetPassCount(), 1u);
    EXPECT_EQ(view.grab().toImage().convertToFormat(first.format()), first);
    // A resize while the pass runs does not wait for it either; the next pass
    // draws at the new size.
    Resize(view, 420, 200);
    EXPECT_EQ(view.GetPassCount(), 1u);
    view.holdFetch = false;
    ASSERT_TRUE(WaitUntil([&] { return view.GetFrame().width() == 420; }));
}

TEST(ViewFrame, AViewDestroyedWhileItsWorkerDrawsStopsItFirst) {
    for (const auto delay : {0ms, 30ms}) {
        auto view = std::make_unique<CTestSpectrum>();
        DrawOnce(*view, 400, 200);
        view->fetchDelay = delay;
        const int fetches = view->fetches.load();
        view->DoStart();
        ASSERT_TRUE(WaitUntil([&] { return view->fetches.load() > fetches; }));
        view.reset(); // joins the worker, then the members go
        // The repaint the last pass queued finds no widget: nothing happens.
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 3; ++i) {
        auto meter = std::make_unique<CKMCorePeakWnd>();
        meter->resize(60, 200);
        meter->show();
        meter->CreateResource();
        meter->DoStart();
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * i));
    }
}

// The setters belong to the user-interface thread; builds with the thread
// checks end a program that calls one from another thread.
TEST(ViewFrame, ASetterCalledOffTheUserInterfaceThreadEndsTheProgram) {
#if defined(KM_THREAD_CHECKS) && KM_THREAD_CHECKS
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CKMCorePeakWnd meter;
    meter.SetColorMAX(0x0000ff); // on the user-interface thread
    EXPECT_DEATH(std::thread([&] { meter.SetColorMAX(0x00ff00); }).join(),
                 "thread rule broken: called on the user-interface thread");
    EXPECT_DEATH(std::thread([&] { meter.DoStop(); }).join(), "called on the user-interface thread");
#else
    GTEST_SKIP() << "the thread rules are checked in builds with KM_THREAD_CHECKS only";
#endif
}

} // namespace
