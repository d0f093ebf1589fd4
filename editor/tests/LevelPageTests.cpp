// The level page against a simulated microphone of model 0, as the user drives
// it: each action against the exact request on the wire, what the page then
// shows and what the microphone then holds; the enabling rules of the ALC's
// settings; the one-second read-out of the level the ALC applies.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CCtrlTabALC.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {
// Names the microphone in StartSim, OpenDevice, the wire log and the simulator's state; all of
// them must use the same serial.
const std::string kSerial = "LVL0";
constexpr int kModel = 0;
} // namespace

// The data-driven tests share one course: set the microphone directly, load a page, click or drag
// on it, then compare the wire, the controls, the simulator's state and the profile the page
// fills. The simulator and the open device last for the whole run, while the link and the page are
// new for each test.
class LevelPageTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // The link is built on *m_device, so it has to go first. As cleanup runs after each test, no
    // link is left when cleanupTestCase closes the device.
    void cleanup() { m_link.reset(); }
    void cleanupTestCase();

    void levels_data();
    void levels();
    void switches_data();
    void switches();
    void loadEnablesTheAlcSettingsByMode_data();
    void loadEnablesTheAlcSettingsByMode();
    void levelAndModeClicksFollowTheirRules();
    void readOutFollowsTheMicrophoneOnlyWhileAlcIsOn();
    void rejectedSetResetsTheStatusAndKeepsTheUsersChoice();

private:
    std::vector<std::string> NewRequests();
    // A shown page on the microphone, loaded with these ALC bytes set before.
    void LoadPage(CCtrlTabALC& page, uint8_t recovery, uint8_t mode);
    // The switches show exactly the bits of these bytes.
    static void VerifyShown(const CCtrlTabALC& page, uint8_t recovery, uint8_t mode);
    // Every control the ALC-mode rule governs, with whether it is enabled.
    static void VerifyArea(const CCtrlTabALC& page, bool recoveryAndGain, bool level1, bool level2);

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    std::unique_ptr<CPageLink> m_link; // each test's pages over a fresh model
    // The reading position in the wire log, kept across tests because the simulator, and with it
    // the log, runs on from one test to the next.
    size_t m_seen = 0;
};

// One microphone serves every test: each sets what it loads, and the wire is
// read from where the last test left it.
void LevelPageTests::initTestCase() {
    // The order is fixed: the simulated microphone has to run before OpenDevice can find it by its
    // serial.
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
    QVERIFY(m_rig->StartSim({kSerial + ":CP2114 USB-Audio Bridge"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
    // The read-out test polls the log's text for a line, so a short write period keeps that wait
    // short.
    m_device->log.SetWritePeriod(std::chrono::milliseconds(20));
}

// Puts both levels at 145, which is 0 dB on scale A, whatever the test before left. Each set is
// followed by GetLastStatus, which tells whether the microphone accepted it; S_OK from the set
// alone would not show that.
void LevelPageTests::init() {
    QVERIFY(m_device != nullptr);
    // The settings the tests take for granted unless they set others.
    QCOMPARE(m_device->SetDspVolume(145), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QCOMPARE(m_device->SetAlcRefVolume(145), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    m_link = std::make_unique<CPageLink>(*m_device);
    // Called for its side effect: it moves the reading position past the requests made here, so
    // that they don't count as the page's.
    NewRequests();
}

// The device is closed while its simulated microphone still runs; stopping the simulator first
// would pull the microphone away from an open handle.
void LevelPageTests::cleanupTestCase() {
    CloseDevice(m_device);
    m_rig->StopSim();
}

// Each call returns what arrived since the previous one and moves m_seen on. Tests therefore call
// it right after an action, and also call it with the result ignored to drop requests of their own
// setup.
std::vector<std::string> LevelPageTests::NewRequests() {
    return m_rig->WireSince(kSerial, m_seen);
}

// Both bytes are written through the device before the load, as the page takes its state from what
// it then reads. The page is sized and shown because the clicks and slider releases that follow
// need laid-out, visible widgets. The final NewRequests drops the sets and the load's reads, so a
// test starts with an empty list.
void LevelPageTests::LoadPage(CCtrlTabALC& page, uint8_t recovery, uint8_t mode) {
    QCOMPARE(m_device->SetAlcRecovery(recovery), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QCOMPARE(m_device->SetAlcMode(mode), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    page.resize(1100, 700);
    page.show();
    QVERIFY(LoadOnLink(page, *m_link));
    NewRequests();
}

// Decodes the two bytes on its own, as a check on the page's decoding. Recovery: bit 4 is the
// switch, bits 2-3 the waiting, bits 0-1 the speed. Mode: bit 5 is the ALC, bit 6 level 2, bits
// 2-4 the gain, bits 0-1 the threshold. So mode 0x6B means ALC on, level 2, gain 2 and threshold
// 3, and recovery 0x15 means on, waiting 1 and speed 1.
void LevelPageTests::VerifyShown(const CCtrlTabALC& page, uint8_t recovery, uint8_t mode) {
    const bool level2 = (mode & 0x40) != 0;
    QCOMPARE(page.ModeSwitch()->isChecked(), (mode & 0x20) != 0);
    QCOMPARE(page.RecoverySwitch()->isChecked(), (recovery & 0x10) != 0);
    QCOMPARE(page.Choices(CCtrlTabALC::Waiting)->Chosen(), (recovery >> 2) & 3);
    QCOMPARE(page.Choices(CCtrlTabALC::Speed)->Chosen(), recovery & 3);
    QCOMPARE(page.Choices(CCtrlTabALC::RecoveryGain)->Chosen(), (mode >> 2) & 7);
    QCOMPARE(page.Levels()->Chosen(), level2 ? 1 : 0);
    // Both threshold groups stand for the same two bits, so just the group of the chosen level
    // shows a choice; the other has to report -1, nothing chosen.
    QCOMPARE(page.Choices(CCtrlTabALC::Level1Threshold)->Chosen(), level2 ? -1 : mode & 3);
    QCOMPARE(page.Choices(CCtrlTabALC::Level2Threshold)->Chosen(), level2 ? mode & 3 : -1);
}

// The thresholds have flags of their own because a click on a level narrows them to that level,
// while the other settings follow the ALC mode alone.
void LevelPageTests::VerifyArea(const CCtrlTabALC& page, bool recoveryAndGain, bool level1, bool level2) {
    // The mode switch stays enabled in each case: with the ALC off it is the way to turn the rest
    // on again.
    QCOMPARE(page.ModeSwitch()->isEnabled(), true);
    QCOMPARE(page.RecoverySwitch()->isEnabled(), recoveryAndGain);
    for (CCtrlTabALC::Choice c : {CCtrlTabALC::Waiting, CCtrlTabALC::Speed, CCtrlTabALC::RecoveryGain})
        for (int i = 0; i < page.Choices(c)->Count(); ++i)
            QCOMPARE(page.Choices(c)->Button(i)->isEnabled(), recoveryAndGain);
    for (int i = 0; i < page.Levels()->Count(); ++i)
        QCOMPARE(page.Levels()->Button(i)->isEnabled(), recoveryAndGain);
    // Four buttons for each level, one for each value of the two threshold bits.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(page.Choices(CCtrlTabALC::Level1Threshold)->Button(i)->isEnabled(), level1);
        QCOMPARE(page.Choices(CCtrlTabALC::Level2Threshold)->Button(i)->isEnabled(), level2);
    }
}

// ---- the two levels on scale A ------------------------------------------------------

void LevelPageTests::levels_data() {
    // In these rows a step is 0.375 dB and 145 is 0 dB: 241 gives (241 - 145) * 0.375 = + 36.0 dB,
    // 146 gives 0.375, shown as + 0.4 dB, and 100 gives - 16.875, shown as - 16.9 dB. The last
    // byte of each request is the value itself, so 200 goes out as C8.
    QTest::addColumn<QString>("field");  // the setting the action changes
    QTest::addColumn<int>("before");     // what the microphone holds at load
    QTest::addColumn<QString>("action"); // "release P", "normal", "mute" or "" (load only)
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("after"); // what the microphone holds then

    // Mute is the value 4, one below the slider's lowest position of 5. The slider therefore rests
    // at 5, while the text shows the level of 4: (4 - 145) * 0.375 = - 52.875, rounded to - 52.9
    // dB.
    QTest::newRow("DSP loaded muted") << "DspVolume" << 4 << ""
                                      << "" << 5 << "- 52.9 dB" << 4;
    QTest::newRow("DSP top") << "DspVolume" << 145 << "release 241"
                             << "09 F1" << 241 << "+ 36.0 dB" << 241;
    // The slider's bottom end is not mute: it sends 5 and shows - 52.5 dB, one step above what the
    // mute button gives.
    QTest::newRow("DSP bottom") << "DspVolume" << 145 << "release 5"
                                << "09 05" << 5 << "- 52.5 dB" << 5;
    QTest::newRow("DSP one step up") << "DspVolume" << 145 << "release 146"
                                     << "09 92" << 146 << "+ 0.4 dB" << 146;
    // Starts away from 145, as otherwise the slider, the text and the microphone would look the
    // same whether or not the click had done anything.
    QTest::newRow("DSP normal") << "DspVolume" << 200 << "normal"
                                << "09 91" << 145 << "0 dB" << 145;
    QTest::newRow("DSP mute") << "DspVolume" << 145 << "mute"
                              << "09 04" << 5 << "- 52.9 dB" << 4;
    QTest::newRow("reference loaded") << "ALC_REF_VALUE" << 100 << ""
                                      << "" << 100 << "- 16.9 dB" << 100;
    QTest::newRow("reference released") << "ALC_REF_VALUE" << 145 << "release 200"
                                        << "0A 02 C8" << 200 << "+ 20.6 dB" << 200;
    QTest::newRow("reference normal") << "ALC_REF_VALUE" << 60 << "normal"
                                      << "0A 02 91" << 145 << "0 dB" << 145;
    QTest::newRow("reference mute") << "ALC_REF_VALUE" << 145 << "mute"
                                    << "0A 02 04" << 5 << "- 52.9 dB" << 4;
}

void LevelPageTests::levels() {
    QFETCH(QString, field);
    QFETCH(int, before);
    QFETCH(QString, action);
    QFETCH(QString, request);
    QFETCH(int, slider);
    QFETCH(QString, text);
    QFETCH(int, after);

    // One flag picks the setter, the slider, the buttons, the text and the profile field, so both
    // levels run through the same checks.
    const bool dsp = field == "DspVolume";
    const uint8_t value = static_cast<uint8_t>(before);
    QCOMPARE(dsp ? m_device->SetDspVolume(value) : m_device->SetAlcRefVolume(value), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    CCtrlTabALC page;
    // The bytes mean recovery on and ALC on with level 1, so the settings around the sliders are
    // enabled too.
    LoadPage(page, 0x15, 0x28);
    CImageSlider* levelSlider = dsp ? page.DspSlider() : page.RefSlider();

    // "release " has eight characters, so mid(8) leaves the position. An empty action matches no
    // branch and tests the load alone.
    if (action.startsWith("release "))
        QVERIFY(ReleaseSliderAt(*levelSlider, action.mid(8).toInt()));
    else if (action == "normal")
        QTest::mouseClick(dsp ? page.DspNormalButton() : page.RefNormalButton(), Qt::LeftButton);
    else if (action == "mute")
        QTest::mouseClick(dsp ? page.DspMuteButton() : page.RefMuteButton(), Qt::LeftButton);

    // Compares the whole list, so a second or repeated request fails the row as much as a wrong
    // one. Without an action the list has to be empty: showing a loaded value must not send it
    // back.
    QCOMPARE(NewRequests(), request.isEmpty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{request.toStdString()});
    QCOMPARE(levelSlider->GetPosition(), slider);
    QCOMPARE((dsp ? page.DspText() : page.RefText())->text(), text);
    QCOMPARE(m_rig->State(kSerial)[field.toStdString()], after);
    // The profile has to carry the microphone's value and not the slider's position; after mute
    // these differ, 4 against 5.
    const kmMic::Field f = dsp ? kmMic::DspVolume : kmMic::ALC_REF_VALUE;
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[f], std::to_wstring(after));
}

// ---- switches and choices -------------------------------------------------------------

void LevelPageTests::switches_data() {
    // Each request carries a whole byte, so the rows start from bytes with other bits set and
    // check that a click leaves those alone.
    QTest::addColumn<int>("recovery"); // ALC_RECOVERY at load
    QTest::addColumn<int>("mode");     // ALC_MODE at load
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("recoveryAfter"); // what the microphone holds and the page shows then
    QTest::addColumn<int>("modeAfter");

    QTest::newRow("ALC on") << 0x15 << 0x08 << "mode"
                            << "0A 01 28" << 0x15 << 0x28;
    // 0x6B to 0x4B clears just bit 5: level 2, gain 2 and threshold 3 stay stored while the ALC is
    // off.
    QTest::newRow("ALC off") << 0x15 << 0x6B << "mode"
                             << "0A 01 4B" << 0x15 << 0x4B;
    QTest::newRow("recovery off") << 0x15 << 0x28 << "recovery"
                                  << "0A 00 05" << 0x05 << 0x28;
    QTest::newRow("recovery on") << 0x0E << 0x28 << "recovery"
                                 << "0A 00 1E" << 0x1E << 0x28;
    // Waiting sits in bits 2-3: choice 2 is 2 << 2 = 0x08, which turns 0x13 into 0x1B. The next
    // row clears both bits, 0x1F to 0x13, with switch and speed kept.
    QTest::newRow("third waiting") << 0x13 << 0x28 << "Waiting 2"
                                   << "0A 00 1B" << 0x1B << 0x28;
    QTest::newRow("first waiting") << 0x1F << 0x28 << "Waiting 0"
                                   << "0A 00 13" << 0x13 << 0x28;
    QTest::newRow("last speed") << 0x15 << 0x28 << "Speed 3"
                                << "0A 00 17" << 0x17 << 0x28;
    // Gain 7 is 7 << 2 = 0x1C, so 0x29 becomes 0x3D. The row after it clears the same three bits,
    // 0x7F to 0x63, and leaves level 2 and threshold 3 in place.
    QTest::newRow("last gain") << 0x15 << 0x29 << "RecoveryGain 7"
                               << "0A 01 3D" << 0x15 << 0x3D;
    QTest::newRow("first gain") << 0x15 << 0x7F << "RecoveryGain 0"
                                << "0A 01 63" << 0x15 << 0x63;
    // A click on a level also sets the threshold bits to 0: 0x23 becomes 0x60, not 0x63. The next
    // row shows it in the other direction, 0x6E to 0x2C, where gain 3 is kept.
    QTest::newRow("level 2") << 0x15 << 0x23 << "Level 1"
                             << "0A 01 60" << 0x15 << 0x60;
    QTest::newRow("level 1") << 0x15 << 0x6E << "Level 0"
                             << "0A 01 2C" << 0x15 << 0x2C;
    // The level was already chosen, yet the click still sends and resets threshold 2 to 0, so 0x62
    // becomes 0x60.
    QTest::newRow("same level again") << 0x15 << 0x62 << "Level 1"
                                      << "0A 01 60" << 0x15 << 0x60;
    QTest::newRow("level 1 threshold") << 0x15 << 0x28 << "Level1Threshold 3"
                                       << "0A 01 2B" << 0x15 << 0x2B;
    QTest::newRow("level 2 threshold") << 0x15 << 0x60 << "Level2Threshold 1"
                                       << "0A 01 61" << 0x15 << 0x61;
    // Both levels' thresholds are offered after a load; one of the other level
    // chooses that level, so that the page shows what the microphone gets.
    QTest::newRow("other level's threshold") << 0x15 << 0x21 << "Level2Threshold 2"
                                             << "0A 01 62" << 0x15 << 0x62;
}

void LevelPageTests::switches() {
    QFETCH(int, recovery);
    QFETCH(int, mode);
    QFETCH(QString, action);
    QFETCH(QString, request);
    QFETCH(int, recoveryAfter);
    QFETCH(int, modeAfter);

    CCtrlTabALC page;
    LoadPage(page, static_cast<uint8_t>(recovery), static_cast<uint8_t>(mode));
    // Checked before the click as well, so that a wrong load is not mistaken for a wrong reaction
    // to the click.
    VerifyShown(page, static_cast<uint8_t>(recovery), static_cast<uint8_t>(mode));

    // "Waiting 2" splits into the group and the index of the button in it; "mode" and "recovery"
    // are single words and are matched whole before words[1] is touched.
    const QStringList words = action.split(' ');
    CSwitch* target = nullptr;
    if (action == "mode")
        target = page.ModeSwitch();
    else if (action == "recovery")
        target = page.RecoverySwitch();
    else if (words[0] == "Level")
        target = page.Levels()->Button(words[1].toInt());
    else {
        // The position in this list is cast to CCtrlTabALC::Choice, so the names have to stay in
        // the order of that enumeration.
        static const QStringList names = {"Waiting", "Speed", "RecoveryGain", "Level1Threshold",
                                          "Level2Threshold"};
        // An unknown name would give index -1 and a cast to a choice that doesn't exist.
        QVERIFY(names.contains(words[0]));
        target =
            page.Choices(static_cast<CCtrlTabALC::Choice>(names.indexOf(words[0])))->Button(words[1].toInt());
    }
    // A click on a disabled widget has no effect; this check names that cause instead of leaving
    // just an empty request list.
    QVERIFY(target->isEnabled());
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(NewRequests(), std::vector<std::string>{request.toStdString()});
    VerifyShown(page, static_cast<uint8_t>(recoveryAfter), static_cast<uint8_t>(modeAfter));
    // Reading a std::map with [] yields 0 for a name it doesn't hold, so the expected values being
    // nonzero also shows that the names are right.
    std::map<std::string, int> state = m_rig->State(kSerial);
    QCOMPARE(state["ALC_RECOVERY"], recoveryAfter);
    QCOMPARE(state["ALC_MODE"], modeAfter);
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::ALC_RECOVERY], std::to_wstring(recoveryAfter));
    QCOMPARE(profile.values[kmMic::ALC_MODE], std::to_wstring(modeAfter));
}

// ---- enabling -----------------------------------------------------------------------

void LevelPageTests::loadEnablesTheAlcSettingsByMode_data() {
    // Bit 5 alone decides. The pair 0x62 and 0x42 differs in just that bit, which shows that a
    // chosen level 2 has no say in it.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ALC off") << 0x00 << false;
    QTest::newRow("ALC on") << 0x20 << true;
    QTest::newRow("ALC on, level 2") << 0x62 << true;
    QTest::newRow("ALC off, level 2") << 0x42 << false;
}

void LevelPageTests::loadEnablesTheAlcSettingsByMode() {
    QFETCH(int, mode);
    QFETCH(bool, enabled);
    CCtrlTabALC page;
    LoadPage(page, 0x00, static_cast<uint8_t>(mode));
    VerifyShown(page, 0x00, static_cast<uint8_t>(mode));
    // The load applies the ALC-mode rule only: both levels' thresholds follow the mode.
    VerifyArea(page, enabled, enabled, enabled);
    // Enabling and checking the controls after a load must not send a set by itself.
    QVERIFY(NewRequests().empty());
}

// The steps build on one another from mode 0x20. A level click leaves just that level's thresholds
// enabled; switching the ALC off disables all but the mode switch.
void LevelPageTests::levelAndModeClicksFollowTheirRules() {
    CCtrlTabALC page;
    LoadPage(page, 0x15, 0x20);
    QTest::mouseClick(page.Levels()->Button(1), Qt::LeftButton);
    VerifyArea(page, true, false, true);
    QTest::mouseClick(page.Levels()->Button(0), Qt::LeftButton);
    VerifyArea(page, true, true, false);
    QTest::mouseClick(page.ModeSwitch(), Qt::LeftButton);
    VerifyArea(page, false, false, false);
    // Switched on again, the ALC offers all its settings, both levels' thresholds included.
    QTest::mouseClick(page.ModeSwitch(), Qt::LeftButton);
    VerifyArea(page, true, true, true);
    // The four clicks in order: level 2 adds bit 6 (0x60), level 1 takes it away (0x20), the mode
    // switch clears bit 5 (0x00) and sets it again (0x20).
    QCOMPARE(NewRequests(), (std::vector<std::string>{"0A 01 60", "0A 01 20", "0A 01 00", "0A 01 20"}));

    // A disabled page takes no clicks; enabled again, it shows the rules' state as before.
    page.EnablePage(false);
    QVERIFY(!page.ModeSwitch()->isEnabled());
    QTest::mouseClick(page.ModeSwitch(), Qt::LeftButton);
    QVERIFY(NewRequests().empty());
    page.EnablePage(true);
    VerifyArea(page, true, true, true);
}

// ---- live read-out ------------------------------------------------------------------

void LevelPageTests::readOutFollowsTheMicrophoneOnlyWhileAlcIsOn() {
    CCtrlTabALC page;
    LoadPage(page, 0x15, 0x28);
    // The start value: init put the reference at 145, and the running ALC stands at the same
    // level.
    QCOMPARE(page.CurrentText()->text(), QStringLiteral("0 dB"));

    // Another program moves the reference; the running ALC settles there.
    QCOMPARE(m_device->SetAlcRefVolume(200), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    // 0x1A differs from the loaded 0x15 in waiting and speed, so the checks below can tell whether
    // the page took over more than the level.
    QCOMPARE(m_device->SetAlcRecovery(0x1A), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    NewRequests();
    // The test calls Tick itself in place of the one-second timer. The read runs apart from this
    // call, so Settle has to wait for it before the wire and the text are checked.
    page.Tick();
    QVERIFY(m_link->Settle());
    QCOMPARE(NewRequests(), std::vector<std::string>{"08 01"});
    QCOMPARE(page.CurrentText()->text(), QStringLiteral("+ 20.6 dB"));
    // The log is written periodically and may lag behind the reply, hence the polling. The line
    // shows the microphone's values, 0xc8 being 200.
    QVERIFY(WaitFor([this] {
        return m_rig->LogText().find("GetStatusALC Recovery=0x1a, Mode=0x28, RefVal=0xc8, Volume=0xc8") !=
               std::string::npos;
    }));
    // Only the current level is taken from the reply.
    QCOMPARE(page.RefText()->text(), QStringLiteral("0 dB"));
    QCOMPARE(page.RecoverySwitch()->isChecked(), true);
    // This is the telling check: 0x15 holds waiting 1 and 0x1A holds waiting 2, while the recovery
    // switch is on in both.
    QCOMPARE(page.Choices(CCtrlTabALC::Waiting)->Chosen(), 1);
    CProfile profile;
    page.Fill(profile, kModel);
    // The profile mixes both sources: the level comes from the read, but the reference 145 and the
    // recovery 21 (0x15) are still the page's own.
    QCOMPARE(profile.values[kmMic::ALC_VOLUME], std::wstring(L"200"));
    QCOMPARE(profile.values[kmMic::ALC_REF_VALUE], std::wstring(L"145"));
    QCOMPARE(profile.values[kmMic::ALC_RECOVERY], std::wstring(L"21"));

    // A read that gets no reply keeps the level shown.
    QCOMPARE(m_device->SetAlcRefVolume(100), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    // Comes after the reference has been set and confirmed, so that the unanswered request is the
    // tick's read. Had that read succeeded, the text would have changed to - 16.9 dB.
    QCOMPARE(m_rig->Ctl({"silent", kSerial, "1"}), 0);
    page.Tick();
    QVERIFY(m_link->Settle());
    QCOMPARE(page.CurrentText()->text(), QStringLiteral("+ 20.6 dB"));

    // With the ALC switched off on the page nothing is read, whatever the microphone does.
    QTest::mouseClick(page.ModeSwitch(), Qt::LeftButton);
    QVERIFY(m_link->Settle()); // the microphone is the test's again
    // Turns the microphone's ALC on again behind the page's back, so that just the page's own
    // switch can be what stops the reading.
    QCOMPARE(m_device->SetAlcMode(0x28), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    NewRequests();
    page.Tick();
    QVERIFY(m_link->Settle());
    // A second tick shows that reading stays off, and is not merely skipped once after the click.
    page.Tick();
    QVERIFY(m_link->Settle());
    QVERIFY(NewRequests().empty());
    QCOMPARE(page.CurrentText()->text(), QStringLiteral("+ 20.6 dB"));
}

// ---- a rejected set -------------------------------------------------------------------

void LevelPageTests::rejectedSetResetsTheStatusAndKeepsTheUsersChoice() {
    CCtrlTabALC page;
    LoadPage(page, 0x15, 0x23);

    // Makes the microphone reject the next set. It is armed again for the second click below, so
    // each click meets one failure.
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.DspMuteButton(), Qt::LeftButton);
    // The rejected set is followed by a second request, which resets the status. The page does not
    // send the set again.
    QCOMPARE(NewRequests(), (std::vector<std::string>{"09 04", "02 01 5A A5"}));
    QCOMPARE(page.DspText()->text(), QStringLiteral("- 52.9 dB"));
    QCOMPARE(page.DspSlider()->GetPosition(), 5);
    QCOMPARE(m_rig->State(kSerial)["DspVolume"], 145); // the microphone kept its setting

    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.Levels()->Button(1), Qt::LeftButton);
    QCOMPARE(NewRequests(), (std::vector<std::string>{"0A 01 60", "02 01 5A A5"}));
    // The page shows level 2 with threshold 0, as clicked, although the microphone still holds
    // 0x23. From here to the next accepted set the two differ.
    VerifyShown(page, 0x15, 0x60);
    VerifyArea(page, true, false, true);
    QCOMPARE(m_rig->State(kSerial)["ALC_MODE"], 0x23);

    // The next action goes through as usual, from the page's bytes.
    QTest::mouseClick(page.Choices(CCtrlTabALC::Level2Threshold)->Button(3), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"0A 01 63"});
    // The page sends the whole byte, 0x60 with threshold 3, so this set also brings the level that
    // was rejected before to the microphone.
    QCOMPARE(m_rig->State(kSerial)["ALC_MODE"], 0x63);
}

QTEST_MAIN(LevelPageTests)
#include "LevelPageTests.moc"
