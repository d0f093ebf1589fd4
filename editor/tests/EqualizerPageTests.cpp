// The equaliser page against a simulated microphone, as the user drives it:
// what a load shows in the five band windows, each band action against the
// exact requests on the wire in their order, what the band window then shows,
// and that the page's bytes (the profile's) are what the microphone was told.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CCtrlTabEQ.h"
#include "kmEditor/CEQBandExWnd.h"
#include "kmEditor/CEQExWnd.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;
using Requests = std::vector<std::string>;

namespace {
// The same serial starts the simulated microphone, opens the device, and picks whose wire and
// state the rig reads, so these all have to agree.
const std::string kSerial = "EQ3";
constexpr int kModel = 3;
// The twelve bytes the page owns: the notch mask, five gains, the power mask and five band modes.
// The profile checks walk this list, so a field left out of it would go unchecked.
const kmMic::Field kEqFields[] = {kmMic::EQ_NOTCH,     kmMic::EQ_1_GAIN,    kmMic::EQ_2_GAIN,
                                  kmMic::EQ_3_GAIN,    kmMic::EQ_4_GAIN,    kmMic::EQ_5_GAIN,
                                  kmMic::EQ_POWER,     kmMic::EQ_1_BW_MODE, kmMic::EQ_2_BW_MODE,
                                  kmMic::EQ_3_BW_MODE, kmMic::EQ_4_BW_MODE, kmMic::EQ_5_BW_MODE};

// The page with a way to show bytes no microphone of ours answers with (the
// simulator refuses a band mode that is no band code).
class CShownEQ : public CCtrlTabEQ {
public:
    // Stores one byte and redraws at once, with no microphone involved. Several calls in a row
    // pass through intermediate pictures, each drawn from all the bytes set so far.
    void Show(kmMic::Field f, uint8_t v) {
        SetValue(f, v);
        ShowValues();
    }
};

// What the microphone holds before the page loads.
struct Setup {
    // Power and notch are bit masks in which bit 0 is band 1, so 0x05 means bands 1 and 3. They
    // come first so that a test can write Setup{0x1F, 0x00} and keep the default modes and gains.
    uint8_t power = 0;
    uint8_t notch = 0;
    // The default modes are 500, 1000, 1500, 2000 and 2500 Hz, each 100 Hz wide.
    std::array<uint8_t, KM_EQ_BANDS> modes = {0x11, 0x13, 0x15, 0x17, 0x19};
    std::array<uint8_t, KM_EQ_BANDS> gains = {29, 29, 29, 29, 29};
};
} // namespace

class EqualizerPageTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadShowsEachBand();
    void bandActionsSendTheirCommandsInOrder();
    void bandModeThatIsNoCodeKeepsTheStartingFrequency();
    void pressedBandIsSelectedUntilTheNextLoad();
    void rejectedSetResetsTheStatusAndKeepsTheUsersChoice();
    void freezeClearsAndDisables();

private:
    Requests NewRequests();
    void LoadPage(CCtrlTabEQ& page, const Setup& setup);
    // The page's twelve bytes, as a profile stores them, are those the microphone holds.
    void CheckProfileIsTheMicrophones(const CCtrlTabEQ& page);
    // The user picks `hz` from the band's frequency list.
    static void ChooseFrequency(CEQBandExWnd& band, int hz);

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    // Built on *m_device, so it is declared after the device and destroyed before it.
    std::unique_ptr<CPageLink> m_link; // the test's pages over a fresh model
    // The position on the wire up to which requests were already read; WireSince starts from it.
    size_t m_seen = 0;
};

// Runs once for the whole class. The simulator itself is started in init(), so each test gets a
// microphone of its own.
void EqualizerPageTests::initTestCase() {
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
}

void EqualizerPageTests::init() {
    QVERIFY(m_rig->StartSim({kSerial + ":Q110"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
    m_link = std::make_unique<CPageLink>(*m_device);
    // Drops whatever opening the device put on the wire, so that a test sees only its own traffic.
    NewRequests();
}

// Takes down in the reverse order of init(): the link uses the device, and the device talks to the
// simulator.
void EqualizerPageTests::cleanup() {
    m_link.reset();
    CloseDevice(m_device);
    m_rig->StopSim();
}

// Each call returns only the requests since the previous call. Calling it and ignoring the result
// is therefore how the tests discard traffic they do not want to compare.
Requests EqualizerPageTests::NewRequests() {
    return m_rig->WireSince(kSerial, m_seen);
}

// Writes all twelve settings before loading, so nothing from an earlier page in the same test
// shows through. A failed QCOMPARE or QVERIFY returns from this helper only, not from the test
// that called it.
void EqualizerPageTests::LoadPage(CCtrlTabEQ& page, const Setup& setup) {
    QCOMPARE(m_device->SetEqPower(setup.power), S_OK);
    QCOMPARE(m_device->SetEqNotch(setup.notch), S_OK);
    for (int b = 0; b < KM_EQ_BANDS; ++b) {
        // Commands number the bands 1 to 5, while the arrays here and the page's Band() count from
        // 0.
        QCOMPARE(m_device->SetEqBandMode(static_cast<uint8_t>(b + 1), setup.modes[static_cast<size_t>(b)]),
                 S_OK);
        QCOMPARE(m_device->SetEqGain(static_cast<uint8_t>(b + 1), setup.gains[static_cast<size_t>(b)]), S_OK);
    }
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    page.resize(1100, 700);
    page.show();
    QVERIFY(LoadOnLink(page, *m_link));
    // Forgets the setup and load traffic; the next NewRequests() then holds just what the user's
    // action sent.
    NewRequests();
}

void EqualizerPageTests::CheckProfileIsTheMicrophones(const CCtrlTabEQ& page) {
    std::map<std::string, int> state = m_rig->State(kSerial);
    CProfile profile;
    page.Fill(profile, kModel);
    for (kmMic::Field f : kEqFields) {
        const std::wstring wide = kmFieldName(f);
        // Narrows character by character, which suits plain ASCII field names such as EQ_1_GAIN.
        // The result is both the key into the simulator's state and the message if the comparison
        // fails.
        const std::string name(wide.begin(), wide.end());
        QVERIFY2(profile.values[f] == std::to_wstring(state[name]), name.c_str());
    }
}

void EqualizerPageTests::ChooseFrequency(CEQBandExWnd& band, int hz) {
    // The list opens, the user moves to the item and takes it with Enter.
    QComboBox* list = band.FrequencyList();
    // Key presses reach the popup only once its window is up, hence the wait before moving to the
    // item.
    list->showPopup();
    QAbstractItemView* view = list->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    // The items carry their frequency in Hz as data, so the row is looked up by value and not by
    // position. Moving the current index only highlights the item; the Return key below makes it
    // the list's choice.
    view->setCurrentIndex(view->model()->index(list->findData(hz), 0));
    QTest::keyClick(view, Qt::Key_Return);
    // The popup may close a little after the key press, so this keeps polling instead of checking
    // once.
    QTRY_VERIFY(!view->isVisible());
}

void EqualizerPageTests::loadShowsEachBand() {
    Setup setup;
    setup.power = 0x05;                           // bands 1 and 3 on
    setup.notch = 0x04;                           // band 3's notch
    // The high digit of a mode is the width in hundreds of Hz, the low digit a centre index in
    // steps of 250 Hz from 250. For 0x37 that gives a width of 300 and (7 + 1) * 250 = 2000 Hz.
    setup.modes = {0x37, 0x22, 0x15, 0x19, 0x31}; // 2000/300, 750/200, 1500/100, 2500/100, 500/300
    setup.gains = {120, 40, 0, 53, 5};
    CCtrlTabEQ page;
    LoadPage(page, setup);

    struct Shown {
        int frequency, width;
        bool on, notch;
        // The slider's top follows the width: 53 for 100 Hz, 103 for 200 and 157 for 300. The
        // position can differ from the gain: band 3 has gain 0 but rests at 5, while its text
        // still reads 0.
        int sliderMax, position;
    };
    // A loaded band's slider starts at 5 (gain 0 of a notch rests there).
    const Shown shown[KM_EQ_BANDS] = {
        {2000, 300, true, false, 157, 120}, {750, 200, false, false, 103, 40}, {1500, 100, true, true, 53, 5},
        {2500, 100, false, false, 53, 53},  {500, 300, false, false, 157, 5},
    };
    QCOMPARE(page.Panel()->SelectedBand(), 0);
    for (int i = 0; i < KM_EQ_BANDS; ++i) {
        const Shown& s = shown[i];
        CEQBandExWnd* band = page.Band(i);
        QCOMPARE(band->Frequency(), s.frequency);
        QCOMPARE(band->FrequencyList()->currentText(), QString::number(s.frequency));
        QCOMPARE(band->Width(), s.width);
        // The width buttons are indexed from 0, so 100, 200 and 300 Hz are buttons 0, 1 and 2.
        QCOMPARE(band->Widths()->Chosen(), s.width / 100 - 1);
        QCOMPARE(band->BandSwitch()->isChecked(), s.on);
        QCOMPARE(band->IsInactive(), !s.on);
        QCOMPARE(band->NotchSwitch()->isChecked(), s.notch);
        QCOMPARE(band->GainSlider()->Model().Minimum(), 5);
        QCOMPARE(band->GainSlider()->Model().Maximum(), s.sliderMax);
        QCOMPARE(band->GainSlider()->GetPosition(), s.position);
        QCOMPARE(band->GainText()->text(), QString::number(setup.gains[static_cast<size_t>(i)]));
        // The band's own settings serve only a band that is on.
        QVERIFY(band->FrequencyList()->isEnabled());
        // The switch has to stay usable on a band that is off, as it is what turns the band on
        // again.
        QVERIFY(band->BandSwitch()->isEnabled());
        QCOMPARE(band->NotchSwitch()->isEnabled(), s.on);
        QCOMPARE(band->GainSlider()->isEnabled(), s.on);
        for (int w = 0; w < CEQBandExWnd::WidthCount; ++w)
            QCOMPARE(band->Widths()->Button(w)->isEnabled(), s.on);
        QCOMPARE(band->IsSelected(), i == 0);
    }
    CheckProfileIsTheMicrophones(page);
}

void EqualizerPageTests::bandActionsSendTheirCommandsInOrder() {
    enum Kind { Frequency, Width, Notch, Band, Gain };
    struct Step {
        Kind kind;
        int band;  // index 0 to 4
        // Notch and Band steps are plain clicks that toggle, so their value is not read and stands
        // at 0.
        int value; // Hz for Frequency and Width, the gain for Gain
        Requests requests;
        bool notchShown; // then: the notch switch
        int sliderMin, sliderMax, position;
    };
    struct Scenario {
        const char* name;
        Setup setup;
        std::vector<Step> steps;
    };
    // On the wire, "0F 00" carries the power mask and "0E 00" the notch mask; with a band number 1
    // to 5 in second place, 0F sets that band's mode and 0E its gain. So "0F 03 16" puts band 3 at
    // 1750 Hz, width 100, and "0E 03 28" gives it gain 40. A new frequency or width zeroes the
    // gain first and shows the notch switch on without sending the mask. The next gain therefore
    // sends a mask without that band's bit before the gain itself.
    const Scenario scenarios[] = {
        {"band 3 to 1750 Hz, then width 200",
         {0x04, 0x00},
         {{Frequency, 2, 1750, {"0E 03 00", "0F 03 16"}, true, 0, 53, 0},
          {Width, 2, 200, {"0E 03 00", "0F 03 26"}, true, 0, 103, 0}}},
        {"gain of a band with its notch on, then again",
         {0x1F, 0x05},
         {{Gain, 2, 40, {"0E 00 01", "0E 03 28"}, false, 5, 53, 40},
          {Gain, 2, 20, {"0E 03 14"}, false, 5, 53, 20}}},
        {"band 2 on with all bands and notches off, then off",
         {0x00, 0x00},
         {{Band, 1, 0, {"0F 00 02", "0E 02 00", "0E 00 02"}, true, 5, 53, 5},
          {Band, 1, 0, {"0F 00 00"}, true, 5, 53, 5}}},
        {"band 1 off while band 2 stays on",
         {0x03, 0x00},
         {{Band, 0, 0, {"0F 00 02", "0E 01 00", "0E 00 01"}, true, 5, 53, 5}}},
        {"notch on, then off",
         {0x01, 0x00},
         {{Notch, 0, 0, {"0E 01 00", "0E 00 01"}, true, 5, 53, 5},
          {Notch, 0, 0, {"0E 00 00"}, false, 5, 53, 5}}},
        {"width 300 keeps the chosen frequency; the notch goes with the next gain",
         {0x10, 0x00},
         {{Width, 4, 300, {"0E 05 00", "0F 05 39"}, true, 0, 157, 0},
          {Frequency, 4, 750, {"0E 05 00", "0F 05 32"}, true, 0, 157, 0},
          {Gain, 4, 150, {"0E 00 00", "0E 05 96"}, false, 0, 157, 150}}},
        {"mask bits 5 to 7 are not sent back",
         {0xE4, 0xE4},
         {{Gain, 2, 30, {"0E 00 00", "0E 03 1E"}, false, 5, 53, 30}}},
    };

    for (const Scenario& scenario : scenarios) {
        const char* name = scenario.name;
        // The QCOMPAREs below do not say which scenario they belong to; this line in the log does.
        qInfo("scenario: %s", name);
        CCtrlTabEQ page;
        LoadPage(page, scenario.setup);
        for (const Step& step : scenario.steps) {
            CEQBandExWnd* band = page.Band(step.band);
            switch (step.kind) {
            case Frequency:
                ChooseFrequency(*band, step.value);
                break;
            case Width:
                QTest::mouseClick(band->Widths()->Button(step.value / 100 - 1), Qt::LeftButton);
                break;
            case Notch:
                QTest::mouseClick(band->NotchSwitch(), Qt::LeftButton);
                break;
            case Band:
                QTest::mouseClick(band->BandSwitch(), Qt::LeftButton);
                break;
            case Gain:
                QVERIFY2(ReleaseSliderAt(*band->GainSlider(), step.value), name);
                break;
            }
            // Compares the whole list, so a missing, extra or reordered request fails as well as a
            // wrong byte.
            QCOMPARE(NewRequests(), step.requests);
            QVERIFY2(band->NotchSwitch()->isChecked() == step.notchShown, name);
            QCOMPARE(band->GainSlider()->Model().Minimum(), step.sliderMin);
            QCOMPARE(band->GainSlider()->Model().Maximum(), step.sliderMax);
            QCOMPARE(band->GainSlider()->GetPosition(), step.position);
            const std::string gain = "EQ_" + std::to_string(step.band + 1) + "_GAIN";
            // The text is held against the microphone's gain, not the slider's position: after a
            // band is switched on the slider rests at 5 while the gain is 0.
            QCOMPARE(band->GainText()->text(), QString::number(m_rig->State(kSerial)[gain]));
            if (step.kind == Frequency || step.kind == Width) {
                QCOMPARE(band->Frequency(), band->FrequencyList()->currentData().toInt());
                QCOMPARE(band->Widths()->Chosen(), band->Width() / 100 - 1);
            }
            if (step.kind == Band) {
                const bool on = band->BandSwitch()->isChecked();
                QCOMPARE(band->IsInactive(), !on);
                QCOMPARE(band->NotchSwitch()->isEnabled(), on);
                QCOMPARE(band->GainSlider()->isEnabled(), on);
                QCOMPARE(band->Widths()->Button(0)->isEnabled(), on);
            }
        }
        // No step fails here, so the page's bytes and the microphone's agree.
        CheckProfileIsTheMicrophones(page);
        // A failure inside LoadPage, ChooseFrequency or the profile check leaves only that helper,
        // so the test asks here before going on to the next scenario.
        if (QTest::currentTestFailed())
            return;
    }
}

void EqualizerPageTests::bandModeThatIsNoCodeKeepsTheStartingFrequency() {
    CShownEQ page;
    page.Show(kmMic::EQ_POWER, 0x02);
    page.Show(kmMic::EQ_2_GAIN, 90);
    // With this width the slider's top rises to 157. The gain of 90 was set while there was no
    // valid mode, and it must still appear in full now.
    page.Show(kmMic::EQ_2_BW_MODE, 0x37);
    CEQBandExWnd* band = page.Band(1);
    QCOMPARE(band->Frequency(), 2000);
    QCOMPARE(band->Widths()->Chosen(), 2);
    QCOMPARE(band->GainSlider()->GetPosition(), 90);

    // Without a valid mode the band falls back to its starting frequency, 1000 Hz for band 2, with
    // no width chosen and the slider at 0 in the range 0 to 53. The power mask is separate, so the
    // band stays on.
    page.Show(kmMic::EQ_2_BW_MODE, 0x00);
    QCOMPARE(band->Frequency(), 1000);
    QCOMPARE(band->FrequencyList()->currentText(), QStringLiteral("1000"));
    QCOMPARE(band->Widths()->Chosen(), -1);
    QCOMPARE(band->GainSlider()->Model().Minimum(), 0);
    QCOMPARE(band->GainSlider()->Model().Maximum(), 53);
    QCOMPARE(band->GainSlider()->GetPosition(), 0);
    QVERIFY(band->BandSwitch()->isChecked());

    // The width digit 1 would be valid alone, but index 10 would mean 2750 Hz, so the byte is
    // refused as a whole and no width button lights.
    page.Show(kmMic::EQ_2_BW_MODE, 0x1A); // the centre index 10 is past 2500 Hz
    QCOMPARE(band->Frequency(), 1000);
    QCOMPARE(band->Widths()->Chosen(), -1);
}

void EqualizerPageTests::pressedBandIsSelectedUntilTheNextLoad() {
    CCtrlTabEQ page;
    LoadPage(page, Setup{0x1F, 0x00});
    // A point near the corner hits the band window itself and none of its controls.
    QTest::mouseClick(page.Band(3), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(page.Panel()->SelectedBand(), 3);
    // A press on a control inside a band selects that band too.
    QTest::mouseClick(page.Band(1)->NotchSwitch(), Qt::LeftButton);
    QCOMPARE(page.Panel()->SelectedBand(), 1);
    for (int i = 0; i < KM_EQ_BANDS; ++i)
        QCOMPARE(page.Band(i)->IsSelected(), i == 1);
    // Clears the notch click's requests so that the check below sees the selection alone.
    NewRequests();
    QTest::mouseClick(page.Band(4), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(NewRequests(), Requests{}); // selecting sends nothing
    QVERIFY(LoadOnLink(page, *m_link));
    QCOMPARE(page.Panel()->SelectedBand(), 0);
    QVERIFY(page.Band(0)->IsSelected());
    QVERIFY(!page.Band(4)->IsSelected());
}

void EqualizerPageTests::rejectedSetResetsTheStatusAndKeepsTheUsersChoice() {
    CCtrlTabEQ page;
    LoadPage(page, Setup{});
    // Makes the simulator refuse one request, the next set.
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.Band(1)->BandSwitch(), Qt::LeftButton);
    // Only the power mask is refused. The page resets the status with "02 01 5A A5" and still
    // sends the rest of the sequence, the zero gain and the notch mask.
    QCOMPARE(NewRequests(), (Requests{"0F 00 02", "02 01 5A A5", "0E 02 00", "0E 00 02"}));
    QVERIFY(page.Band(1)->BandSwitch()->isChecked());
    QVERIFY(page.Band(1)->NotchSwitch()->isChecked());
    std::map<std::string, int> state = m_rig->State(kSerial);
    QCOMPARE(state["EQ_POWER"], 0); // the microphone refused the band
    QCOMPARE(state["EQ_NOTCH"], 2);
    QCOMPARE(state["EQ_2_GAIN"], 0);
    // The page keeps what it sent.
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::EQ_POWER], std::wstring(L"2"));
    QCOMPARE(profile.values[kmMic::EQ_NOTCH], std::wstring(L"2"));

    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QVERIFY(ReleaseSliderAt(*page.Band(1)->GainSlider(), 33));
    // This time the notch mask is refused and the gain, 33 or 0x21, gets through. The page shows
    // the notch off while the microphone still holds it on.
    QCOMPARE(NewRequests(), (Requests{"0E 00 00", "02 01 5A A5", "0E 02 21"}));
    QVERIFY(!page.Band(1)->NotchSwitch()->isChecked());
    QCOMPARE(m_rig->State(kSerial)["EQ_NOTCH"], 2);
    QCOMPARE(m_rig->State(kSerial)["EQ_2_GAIN"], 33);
}

void EqualizerPageTests::freezeClearsAndDisables() {
    Setup setup;
    setup.power = 0x1F;
    setup.notch = 0x03;
    // 2500 Hz at width 300 is no band's starting state. On bands 1 to 4 the freeze shows in the
    // frequency and the width, on band 5 in the width alone, as 2500 Hz is also its start.
    setup.modes = {0x39, 0x39, 0x39, 0x39, 0x39};
    CCtrlTabEQ page;
    LoadPage(page, setup);
    QTest::mouseClick(page.Band(2), Qt::LeftButton, {}, QPoint(2, 2));
    page.Freeze();
    QVERIFY(!page.Panel()->isEnabled());
    for (int r = 0; r < CEQBandExWnd::RowCount; ++r)
        QVERIFY(!page.RowLabel(r)->isEnabled());
    const int starts[KM_EQ_BANDS] = {500, 1000, 1500, 2000, 2500};
    for (int i = 0; i < KM_EQ_BANDS; ++i) {
        CEQBandExWnd* band = page.Band(i);
        QVERIFY(!band->BandSwitch()->isChecked());
        QVERIFY(!band->NotchSwitch()->isChecked());
        QVERIFY(!band->FrequencyList()->isEnabled());
        QCOMPARE(band->Frequency(), starts[i]);
        QCOMPARE(band->Widths()->Chosen(), -1);
    }
    CProfile profile;
    page.Fill(profile, kModel);
    // A frozen page fills a profile with zeros, not with empty values.
    for (kmMic::Field f : kEqFields)
        QCOMPARE(profile.values[f], std::wstring(L"0"));

    // Enabled and loaded again, the page shows the microphone's settings.
    page.EnablePage(true);
    // Freezing cleared the page only; the microphone kept its settings, and this load brings them
    // back.
    QVERIFY(LoadOnLink(page, *m_link));
    QVERIFY(page.Band(4)->NotchSwitch()->isEnabled());
    QVERIFY(page.Band(0)->NotchSwitch()->isChecked());
    QCOMPARE(page.Band(0)->Frequency(), 2500);
    CheckProfileIsTheMicrophones(page);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include must follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(EqualizerPageTests)
#include "EqualizerPageTests.moc"
