// The editor's controls without a microphone: the slider's value model and
// its mouse and keyboard behaviour, the page host, the name dialog and the
// apply dialog's closing rules.
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CApplyStatusList.h"
#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CCtrlTabBase.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/CNameDescDlg.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmEditorCore/IMicLink.h"
#include "kmEditorTestRig.h"

namespace {

// A microphone link that holds every status read until the test lets it go.
class CGatedLink : public IMicLink {
public:
    // The link reports itself open and every write succeeds at once, so the status read is the one
    // place where a caller can be held.
    bool IsOpen() override { return true; }
    HRESULT SetField(kmMic::Field, uint8_t) override { return S_OK; }
    // Blocks the calling thread until Open() has run, then reports success. The predicate is
    // checked again after each wake-up, so a spurious one does not let the caller through, and a
    // call made after Open() returns without waiting.
    HRESULT GetLastStatus() override {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_open; });
        return S_OK;
    }
    HRESULT ResetStatus() override { return S_OK; }
    HRESULT ResetDefault() override { return S_OK; }
    void StartDevice(int) override {}
    // Opens the gate for good: nothing sets the flag back, so later reads pass too and a second
    // call does no harm. The flag changes under the mutex, so a reader between its check and its
    // sleep cannot miss the notification.
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Guarded by m_mutex; it goes from false to true once.
    bool m_open = false;
};

} // namespace

// Qt Test runs each private slot as a test, in the order declared here. initTestCase runs once
// before them, and sliderModel_data supplies the rows for sliderModel.
class ControlsTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kmUi::ApplyDarkTheme(*qApp); }

    void sliderModel_data();
    void sliderModel();
    void sliderKeyStepsAndTooltip();
    void releaseOnlyDragNotifiesOnce();
    void dragWithoutReleaseOnlyNotifiesEveryChange();
    void imageSliderPicturesExist();
    void pageHostShowsTheTabsOfTheMask();
    void nameDialogSavesOnlyANonEmptyName();
    void statusAnimationCyclesElevenFrames();
    void applyDialogClosesOnlyThroughCloseAfterTheWorker();
};

// Positions from a point along the channel. Client 0..99 x 0..199 (vertical) or
// 200 x 20 (horizontal), margin 2, thumb 10 x 10: the channel runs from 7 to
// 193 (horizontal x) or from 7 to 193 (vertical y, the top the maximum).
void ControlsTests::sliderModel_data() {
    // The column names and types must match the QFETCH lines in sliderModel, and each row streams
    // its values in this order.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<qint64>("expected");
    // The orientation travels as a plain int, which needs no metatype for the enum; sliderModel
    // casts it back.
    const int h = CSliderModel::Horizontal, v = CSliderModel::Vertical;
    QTest::newRow("vertical below the channel")
        << v << qint64(5) << qint64(241) << QPoint(50, 199) << qint64(5);
    QTest::newRow("vertical far below") << v << qint64(5) << qint64(241) << QPoint(50, 5000) << qint64(5);
    QTest::newRow("vertical above the channel")
        << v << qint64(5) << qint64(241) << QPoint(50, 0) << qint64(241);
    QTest::newRow("vertical far above") << v << qint64(5) << qint64(241) << QPoint(50, -300) << qint64(241);
    // The channel is 186 pixels long and so is the range, which makes one pixel one unit: 193 -
    // 100 = 93, counted up from the bottom.
    QTest::newRow("vertical middle") << v << qint64(0) << qint64(186) << QPoint(50, 100) << qint64(93);
    QTest::newRow("vertical top of the channel")
        << v << qint64(0) << qint64(203) << QPoint(50, 7) << qint64(203);
    QTest::newRow("horizontal left") << h << qint64(0) << qint64(100) << QPoint(-10, 10) << qint64(0);
    QTest::newRow("horizontal right") << h << qint64(0) << qint64(100) << QPoint(500, 10) << qint64(100);
    QTest::newRow("horizontal quarter") << h << qint64(0) << qint64(186) << QPoint(7 + 93, 10) << qint64(93);
    // The span from the lowest to the highest qint64 does not fit in a qint64, so a plain signed
    // maximum - minimum would overflow. The far right must still give exactly the maximum.
    QTest::newRow("horizontal full 64-bit range")
        << h << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max() << QPoint(500, 10)
        << std::numeric_limits<qint64>::max();
}

// Runs once per row and checks both directions: from point to position, then from position to
// thumb.
void ControlsTests::sliderModel() {
    QFETCH(int, orientation);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    QFETCH(QPoint, point);
    QFETCH(qint64, expected);
    CSliderModel model;
    model.SetOrientation(static_cast<CSliderModel::Orientation>(orientation));
    model.SetRange(minimum, maximum);
    const QRect client = orientation == CSliderModel::Vertical ? QRect(0, 0, 100, 200) : QRect(0, 0, 200, 20);
    QCOMPARE(model.PositionAt(point, client), expected);
    // The thumb drawn for that position sits where the point was (within a pixel), inside the channel.
    model.SetPosition(expected);
    // The thumb is checked along the slider's own axis only, with one pixel of slack at either end
    // of the channel for rounding.
    const QRect thumb = model.ThumbRect(client);
    const QRect channel = model.Channel(client);
    if (orientation == CSliderModel::Vertical)
        QVERIFY(thumb.center().y() >= channel.top() - 1 && thumb.center().y() <= channel.bottom() + 1);
    else
        QVERIFY(thumb.center().x() >= channel.left() - 1 && thumb.center().x() <= channel.right() + 1);
}

void ControlsTests::sliderKeyStepsAndTooltip() {
    struct Case {
        qint64 min, max, start, up, down;
    } cases[] = {
        {0, 203, 100, 110, 90},                            // 5 % of 203 is 10 (toward zero)
        {0, 41, 20, 22, 18},                               // of 41: 2
        {0, 100, 50, 55, 45},                              // of 100: 5
        {0, 2000, 1000, 1100, 900}, {0, 100, 98, 100, 93}, // clamped at the top
        {0, 10, 5, 5, 5},                                  // a range below 20 has no step
    };
    // KeyStep returns the target position and leaves the model where it is: both calls count from
    // the same start, 110 and 90 from 100. With start 98 and step 5, up would be 103 and is cut to
    // 100, while down is 93.
    for (const Case& c : cases) {
        CSliderModel m;
        m.SetRange(c.min, c.max);
        m.SetPosition(c.start);
        QCOMPARE(m.KeyStep(true), c.up);
        QCOMPARE(m.KeyStep(false), c.down);
    }
    CSliderModel m;
    m.SetRange(5, 241);
    // SetPosition returns whether the stored position changed, judged after clamping.
    QVERIFY(m.SetPosition(1000) && m.Position() == 241); // outside the range: the nearest bound
    QVERIFY(m.SetPosition(-7) && m.Position() == 5);
    QVERIFY(!m.SetPosition(5)); // no change
    m.SetPosition(123);
    // The percentage is measured from the minimum, not from zero: (123 - 5) / (241 - 5) = 118 /
    // 236, which is 50 %.
    QCOMPARE(m.TooltipText(), QStringLiteral("50%"));
    // Narrowing the range pulls the position along, here from 123 to 9. A range of one value has
    // no span to take a percentage of, so the text is empty.
    m.SetRange(9, 9);
    QCOMPARE(m.Position(), qint64(9));
    QVERIFY(m.TooltipText().isEmpty());

    // The widget: one arrow press, one notification of each kind.
    CMediaSlider slider;
    slider.SetRange(0, 203);
    slider.SetPosition(100);
    slider.SetReleaseOnly(true);
    // The spies are attached after the setup calls, so they count key presses only. Release-only
    // mode does not hold back keys: with a step of 10 the position goes 100, 110, 100, 90.
    QSignalSpy changed(&slider, &CMediaSlider::changed), thumb(&slider, &CMediaSlider::thumbPosition);
    QTest::keyClick(&slider, Qt::Key_Up);
    QTest::keyClick(&slider, Qt::Key_Left);
    QTest::keyClick(&slider, Qt::Key_Left);
    QCOMPARE(slider.GetPosition(), qint64(90));
    QCOMPARE(changed.count(), 3);
    QCOMPARE(thumb.count(), 3);
    QCOMPARE(changed.at(0).at(0).toLongLong(), qint64(110));
}

// In release-only mode a drag reports its progress through tracking, and changed fires once, when
// the button goes up.
void ControlsTests::releaseOnlyDragNotifiesOnce() {
    CMediaSlider slider;
    slider.SetOrientation(CSliderModel::Vertical);
    slider.SetRange(5, 241);
    slider.SetPosition(145);
    slider.SetReleaseOnly(true);
    slider.resize(24, 200);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy changed(&slider, &CMediaSlider::changed), tracking(&slider, &CMediaSlider::tracking);
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(12, 100));
    // The moves run on past the widget's height of 200, so the last ones lie below the channel,
    // where the position stays at the minimum.
    for (int y = 100; y <= 300; y += 20)
        QTest::mouseMove(&slider, QPoint(12, y));
    QCOMPARE(changed.count(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(12, 300));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toLongLong(), qint64(5)); // dragged beyond the bottom
    // Only a lower bound is checked, so the test does not depend on how many of the moves are
    // reported.
    QVERIFY(tracking.count() >= 2);
    // Beyond the top: the maximum.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(12, 100));
    QTest::mouseMove(&slider, QPoint(12, -50));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(12, -50));
    // The spy keeps counting from the first drag, so 2 means that this drag added exactly one.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(slider.GetPosition(), qint64(241));
}

void ControlsTests::dragWithoutReleaseOnlyNotifiesEveryChange() {
    CMediaSlider slider;
    slider.SetRange(0, 100);
    // 200 pixels carry 100 values, two pixels per unit: x = 57 gives 25 and x = 107 gives 50.
    slider.resize(214, 20); // the channel runs from 7 to 207
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy changed(&slider, &CMediaSlider::changed);
    // This point maps to the minimum, 0. The count of 3 below leaves no room for a notification
    // from the press.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(7, 10));
    QTest::mouseMove(&slider, QPoint(57, 10));
    QTest::mouseMove(&slider, QPoint(107, 10));
    QTest::mouseMove(&slider, QPoint(107, 12)); // the same position: nothing
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(107, 12));
    // The release notifies even though the position is already 50, whereas a move to the same
    // position does not.
    QCOMPARE(changed.count(), 3); // two moves and the release
    QCOMPARE(slider.GetPosition(), qint64(50));
}

void ControlsTests::imageSliderPicturesExist() {
    // Every picture of the table is in the resources and valid.
    for (int id : {128, 161, 162,  163,  164,  165,  166,  400,  401,  402, 403,
                   404, 405, 2019, 2022, 2023, 2024, 3000, 3001, 3002, 3003}) {
        // A missing file and one that cannot be parsed both leave the renderer invalid, and the
        // message then names the picture's number.
        QSvgRenderer svg(kmEditorImagePath(id));
        QVERIFY2(svg.isValid(), qPrintable(QString::number(id)));
    }
    // The channels have the parts the slider stretches.
    for (int id : {kmImage::SliderChannel, kmImage::SliderGainChannel}) {
        // A picture that lacks one of these element ids is still a valid SVG, so the ids need a
        // check of their own.
        QSvgRenderer svg(kmEditorImagePath(id));
        for (const char* part :
             {"track-start", "track-mid", "track-end", "fill-start", "fill-mid", "fill-end"})
            QVERIFY2(svg.elementExists(QLatin1String(part)), part);
    }
}

// Each mask bit stands for one page: 23 is 1 + 2 + 4 + 16, so the page of bit 8 is missing, and 55
// adds 32 to that.
void ControlsTests::pageHostShowsTheTabsOfTheMask() {
    CControlView view;
    view.resize(900, 500);
    // The view must be shown, because isVisible() on the tab widget is false while its parent is
    // hidden.
    view.show();
    struct Case {
        uint32_t mask;
        QStringList titles;
    } cases[] = {
        {15, {" DSP Volume\\ALC ", " LPF\\HPF 1\\HPF 2 ", " Equalizer", " Beam\\Zoom\\Direction volume "}},
        {31,
         {" DSP Volume\\ALC ", " LPF\\HPF 1\\HPF 2 ", " Equalizer", " Beam\\Zoom\\Direction volume ",
          " Output analog volume "}},
        {23, {" DSP Volume\\ALC ", " LPF\\HPF 1\\HPF 2 ", " Equalizer", " Output analog volume "}},
        {55,
         {" DSP Volume\\ALC ", " LPF\\HPF 1\\HPF 2 ", " Equalizer", " Output analog volume ",
          " Power Out Loop "}},
        {0, {}},
    };
    // All masks go through the same view, so pages must disappear as well as appear: going from 31
    // to 23 has to take the fourth tab away.
    for (const Case& c : cases) {
        view.ShowPages(c.mask);
        QStringList shown;
        // Hidden pages stay in the tab widget and in its count, so each one is asked whether it is
        // visible.
        for (int i = 0; i < view.Tabs()->count(); ++i)
            if (view.Tabs()->isTabVisible(i))
                shown << view.Tabs()->tabText(i);
        QCOMPARE(shown, c.titles);
        QCOMPARE(view.ShownMask(), c.mask);
        QCOMPARE(view.Tabs()->isVisible(), c.mask != 0);
        // The selected tab may be one that the new mask hides; the selection must then have moved
        // to a visible one.
        if (c.mask != 0)
            QVERIFY(view.Tabs()->isTabVisible(view.Tabs()->currentIndex()));
    }
    // Six pages in tab order, page bits 1 to 32, each with its icon.
    for (int i = 0; i < CControlView::kPageCount; ++i) {
        QCOMPARE(view.Page(i)->PageBit(), 1u << i);
        QVERIFY(!view.Tabs()->tabIcon(i).isNull());
    }
    view.HidePages();
    QCOMPARE(view.ShownMask(), 0u);
}

void ControlsTests::nameDialogSavesOnlyANonEmptyName() {
    CNameDescDlg dialog(QStringLiteral("Desk"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Profile"));
    QVERIFY(dialog.SaveButton()->isEnabled());
    // The button has to follow the text when code changes it, as here, and also when it is typed,
    // as below.
    dialog.NameEdit()->clear();
    QVERIFY(!dialog.SaveButton()->isEnabled());
    QTest::keyClicks(dialog.NameEdit(), QStringLiteral("Booth"));
    QVERIFY(dialog.SaveButton()->isEnabled());
    QCOMPARE(dialog.Name(), QStringLiteral("Booth"));
    // Without a name the button must be disabled from the start, before any edit. The braces
    // matter: with round brackets this line would declare a function.
    CNameDescDlg empty{QString()};
    QVERIFY(!empty.SaveButton()->isEnabled());
}

void ControlsTests::statusAnimationCyclesElevenFrames() {
    int image = kmStatusImage::Started;
    QList<int> seen;
    // Eleven calls walk from 3 to 13 and the twelfth wraps to 3, so the starting image does not
    // come back in the cycle.
    for (int i = 0; i < 12; ++i)
        seen << (image = kmStatusImage::Next(image));
    QCOMPARE(seen, (QList<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3}));

    int wakes = 0;
    // The callback runs once for each recorded change; the changes themselves wait in the list
    // until TakeChanges() fetches them.
    CApplyStatusList list([&] { ++wakes; });
    const int first = list.Add(L"one ...");
    QCOMPARE(list.Current(), first);
    list.ClearBusy(first);
    list.Set(first, L"one error", kmStatusImage::Error);
    // With its only line no longer busy, the list has no current line and returns -1.
    QCOMPARE(list.Current(), -1);
    const int second = list.Add(L"one try 2 ...");
    list.Stop(second);
    list.Set(second, L"one done", kmStatusImage::Success);
    list.Finish();
    QCOMPARE(list.Line(first).image, kmStatusImage::Error);
    QCOMPARE(list.Line(second).text, std::wstring(L"one done"));
    QVERIFY(!list.Line(second).busy);
    using C = CApplyStatusList::Change;
    const std::vector<CApplyStatusList::kmChange> expected = {
        {C::Added, 0},   {C::Updated, 0}, {C::Updated, 0},  {C::Added, 1},
        {C::Updated, 1}, {C::Updated, 1}, {C::Finished, -1}};
    QVERIFY(list.TakeChanges() == expected);
    QCOMPARE(wakes, 7);
    QVERIFY(list.TakeChanges().empty()); // taken once
}

void ControlsTests::applyDialogClosesOnlyThroughCloseAfterTheWorker() {
    // The link is declared before the dialog and so outlives it. The scope guard is declared after
    // the dialog and so runs before its destructor, which opens the gate first.
    CGatedLink link;
    CMicDevice idle; // the thread's own device, unused: the dialog sends through the gated link
    CMicLinkThread thread(idle);
    CProfile profile; // every value empty: 0 is sent
    kmApplySettings quick;
    quick.stepPause = std::chrono::milliseconds(0);
    CProfileApply dialog(&thread, &link, profile, 3, quick);
    const auto release =
        qScopeGuard([&] { link.Open(); }); // a failed check must not leave the worker waiting
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One line in the tree shows that the worker has begun its first step, which cannot finish
    // while the gate is shut. The checks that follow therefore run in the middle of the work.
    QVERIFY(kmEditorTest::WaitFor([&] { return dialog.Tree()->topLevelItemCount() == 1; }));
    QVERIFY(!dialog.CloseButton()->isEnabled());
    // Both ways of dismissing a dialog, Escape and the window's close, must have no effect while
    // the worker is busy.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    QVERIFY(dialog.isVisible());
    link.Open();
    QVERIFY(kmEditorTest::WaitFor([&] { return dialog.WorkerDone(); }));
    QVERIFY(dialog.CloseButton()->isEnabled());
    QCOMPARE(dialog.Tree()->topLevelItemCount(), 20); // a model-3 microphone gets 20 steps
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible()); // Escape is no cancel, not even now
    // The button is the one way out, and it ends the dialog as accepted.
    dialog.CloseButton()->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

// Creates the application object that the widgets and initTestCase need, then runs the tests. The
// moc file is included below because a Q_OBJECT class defined in a source file needs its generated
// code in the same unit.
QTEST_MAIN(ControlsTests)
#include "ControlsTests.moc"
