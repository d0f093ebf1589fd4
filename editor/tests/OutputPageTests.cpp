// The output pages against a simulated microphone of model 4 (both pages), as
// the user drives them: each action against the exact requests on the wire, the
// text and controls it leaves, and what the microphone then holds.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CCtrlTabExtOutVolume.h"
#include "kmEditor/CCtrlTabExtTpaVolume.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {
// Used for StartSim, OpenDevice, the wire and the state, which all have to mean the same
// microphone.
const std::string kSerial = "OUT4";
constexpr int kModel = 4;
} // namespace

// Unlike the rig, the simulated microphone is started anew for each test, so a test may count on
// its starting values; the rejected-set test expects an OUT_VOLUME of 24 without setting it.
class OutputPageTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outputVolume_data();
    void outputVolume();
    void outputVolumeShowsTheLoudestSettingWhenTheReadFails();
    void rejectedSetResetsTheStatusAndKeepsTheUsersChoice();
    void powerOutLoopFollowsItsBits();

private:
    // The requests the microphone received since the last call.
    std::vector<std::string> NewRequests();
    // The page shown large enough for every slider position, on the microphone, loaded.
    void ShowLoaded(CCtrlTabBase& page);

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    std::unique_ptr<CPageLink> m_link; // the test's pages over a fresh model
    size_t m_seen = 0;
};

void OutputPageTests::initTestCase() {
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
}

// The steps depend on each other: the microphone has to run to be opened, and the link needs the
// open device. The closing NewRequests skips the requests made while opening.
void OutputPageTests::init() {
    QVERIFY(m_rig->StartSim({kSerial + ":P420"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
    m_link = std::make_unique<CPageLink>(*m_device);
    NewRequests();
}

// Takes down in the reverse order of init: the link refers to the device, and the device talks to
// the simulator.
void OutputPageTests::cleanup() {
    m_link.reset();
    CloseDevice(m_device);
    m_rig->StopSim();
}

std::vector<std::string> OutputPageTests::NewRequests() {
    return m_rig->WireSince(kSerial, m_seen);
}

// The closing NewRequests drops the load's reads, so that the next call returns just what the
// user's action sent.
void OutputPageTests::ShowLoaded(CCtrlTabBase& page) {
    page.resize(900, 600);
    page.show();
    QVERIFY(LoadOnLink(page, *m_link));
    NewRequests();
}

void OutputPageTests::outputVolume_data() {
    // The setting counts attenuation: 0 is loudest and each step takes off 0.5 dB from + 12.0 dB.
    // The slider runs the other way, position = 203 - value. A release at 100 thus sends 103 (67
    // in hex) and shows 12 - 51.5 = - 39.5 dB; 24 gives position 179 and 0 dB.
    QTest::addColumn<int>("before");     // OUT_VOLUME the microphone holds at load
    QTest::addColumn<QString>("action"); // "release P", "normal", "mute" or "" (load only)
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("after"); // OUT_VOLUME the microphone holds then

    QTest::newRow("loaded 0 dB") << 24 << ""
                                 << "" << 179 << "0 dB" << 24;
    // 204 is one past the slider's range of 0 to 203, so its position cannot express mute; the
    // text with - 90.0 dB does.
    QTest::newRow("loaded mute") << 204 << ""
                                 << "" << 0 << "- 90.0 dB" << 204;
    QTest::newRow("top is loudest") << 24 << "release 203"
                                    << "15 00" << 203 << "+ 12.0 dB" << 0;
    // The bottom position is 203, still half a dB louder than mute.
    QTest::newRow("bottom") << 24 << "release 0"
                            << "15 CB" << 0 << "- 89.5 dB" << 203;
    QTest::newRow("middle") << 0 << "release 100"
                            << "15 67" << 100 << "- 39.5 dB" << 103;
    QTest::newRow("normal") << 150 << "normal"
                            << "15 18" << 179 << "0 dB" << 24;
    // After the mute button the slider stands at 1, whereas a loaded mute puts it at 0. The text
    // and the value sent are the same in both cases.
    QTest::newRow("mute") << 24 << "mute"
                          << "15 CC" << 1 << "- 90.0 dB" << 204;
}

void OutputPageTests::outputVolume() {
    QFETCH(int, before);
    QFETCH(QString, action);
    QFETCH(QString, request);
    QFETCH(int, slider);
    QFETCH(QString, text);
    QFETCH(int, after);

    QCOMPARE(m_device->SetExtOutVolume(static_cast<uint8_t>(before)), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CCtrlTabExtOutVolume page;
    ShowLoaded(page);

    if (action.startsWith("release "))
        QVERIFY(ReleaseSliderAt(*page.Slider(), action.mid(8).toInt()));
    else if (action == "normal")
        QTest::mouseClick(page.NormalButton(), Qt::LeftButton);
    else if (action == "mute")
        QTest::mouseClick(page.MuteButton(), Qt::LeftButton);

    const std::vector<std::string> requests = NewRequests();
    QCOMPARE(requests, request.isEmpty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{request.toStdString()});
    QCOMPARE(page.Slider()->GetPosition(), slider);
    QCOMPARE(page.LevelText()->text(), text);
    QCOMPARE(m_rig->State(kSerial)["OUT_VOLUME"], after);
    CProfile profile;
    page.Fill(profile, kModel);
    // The profile holds the microphone's value, not the position: 204 after mute and 0 for the
    // loudest setting.
    QCOMPARE(profile.values[kmMic::OUT_VOLUME], std::to_wstring(after));
}

void OutputPageTests::outputVolumeShowsTheLoudestSettingWhenTheReadFails() {
    // Set before the load, so that the page's read is the request without a reply. The page need
    // not be shown, as nothing is clicked.
    QCOMPARE(m_rig->Ctl({"silent", kSerial, "1"}), 0);
    CCtrlTabExtOutVolume page;
    QVERIFY(LoadOnLink(page, *m_link));
    // Position 203 is value 0. LoadOnLink still succeeds, so a failed read completes the load
    // instead of holding it up.
    QCOMPARE(page.Slider()->GetPosition(), 203);
    QCOMPARE(page.LevelText()->text(), QStringLiteral("+ 12.0 dB"));
}

void OutputPageTests::rejectedSetResetsTheStatusAndKeepsTheUsersChoice() {
    CCtrlTabExtOutVolume page;
    ShowLoaded(page);
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.MuteButton(), Qt::LeftButton);
    // One rejected set, then the request that resets the status; the page keeps - 90.0 dB although
    // the microphone stays at 24.
    QCOMPARE(NewRequests(), (std::vector<std::string>{"15 CC", "02 01 5A A5"}));
    QCOMPARE(page.LevelText()->text(), QStringLiteral("- 90.0 dB"));
    QCOMPARE(page.Slider()->GetPosition(), 1);
    QCOMPARE(m_rig->State(kSerial)["OUT_VOLUME"], 24); // the microphone kept its setting

    // The next action goes through as usual.
    QTest::mouseClick(page.NormalButton(), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"15 18"});
}

// Bit 5 is the loop switch and bits 6-7 hold the choice. The low five bits, set by the 0x1F here,
// belong to neither control and have to come back unchanged in each request.
void OutputPageTests::powerOutLoopFollowsItsBits() {
    QCOMPARE(m_device->SetExtTpa(0x1F), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CCtrlTabExtTpaVolume page;
    ShowLoaded(page);
    QVERIFY(!page.LoopSwitch()->isChecked());
    QCOMPARE(page.Choices()->Chosen(), 0);
    QVERIFY(!page.Choices()->Button(0)->isEnabled());

    struct Step {
        CSwitch* button;
        const char* request;
        bool loopOn;
        int chosen;
    };
    // Each step starts from the byte the one before left: 1F, loop on 3F, choice 3 FF, choice 1
    // 7F, loop off 5F. The last one clears just bit 5, so choice 1 stays stored and shown.
    const Step steps[] = {
        {page.LoopSwitch(), "16 3F", true, 0},
        {page.Choices()->Button(3), "16 FF", true, 3},
        {page.Choices()->Button(1), "16 7F", true, 1},
        {page.LoopSwitch(), "16 5F", false, 1},
    };
    for (const Step& s : steps) {
        QTest::mouseClick(s.button, Qt::LeftButton);
        QCOMPARE(NewRequests(), std::vector<std::string>{s.request});
        QCOMPARE(page.LoopSwitch()->isChecked(), s.loopOn);
        QCOMPARE(page.Choices()->Chosen(), s.chosen);
        // The choices can be used just while the loop is on; switching it off disables them
        // without clearing the chosen one.
        for (int i = 0; i < page.Choices()->Count(); ++i)
            QCOMPARE(page.Choices()->Button(i)->isEnabled(), s.loopOn);
    }
    QCOMPARE(m_rig->State(kSerial)["TPA"], 0x5F);
    CProfile profile;
    page.Fill(profile, kModel);
    // 95 is 0x5F in decimal, the form in which the profile keeps its values.
    QCOMPARE(profile.values[kmMic::TPA], std::wstring(L"95"));
}

QTEST_MAIN(OutputPageTests)
#include "OutputPageTests.moc"
