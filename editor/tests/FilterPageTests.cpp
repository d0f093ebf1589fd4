// The filter page against a simulated microphone, as the user drives it: each
// switch and choice against the exact request on the wire, what the page then
// shows, what the microphone holds and what a profile stores.
#include <QApplication>
#include <QTest>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CCtrlTabLPF.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {
const std::string kSerial = "LPF3";
constexpr int kModel = 3;
// The microphone's field and the wire opcode of filter 0 (LPF), 1 (HPF 1), 2 (HPF 2).
const char* const kStateNames[] = {"LPF", "HPF_1", "HPF_2"};
const kmMic::Field kFields[] = {kmMic::LPF, kmMic::HPF_1, kmMic::HPF_2};

// The page with a way to show bytes no microphone of ours answers with: the
// simulator refuses values outside a filter's choices, a microphone from
// elsewhere need not.
class CShownLPF : public CCtrlTabLPF {
public:
    void Show(kmMic::Field f, uint8_t v) {
        SetValue(f, v);
        ShowValues();
    }
};
} // namespace

class FilterPageTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void load_data();
    void load();
    void actions_data();
    void actions();
    void hpf1OnThenChoiceIsStoredInTheProfile();
    void valueOutsideTheChoicesShowsTheFilterOnWithNoChoice();
    void rejectedSetResetsTheStatusAndKeepsTheUsersChoice();
    void freezeClearsAndDisables();

private:
    std::vector<std::string> NewRequests();
    // Sets the filters on the microphone (LPF, HPF 1, HPF 2), then loads the page.
    void LoadPage(CCtrlTabLPF& page, std::array<int, 3> values);
    // Whether the filter shows `value`: switch, the one choice on, choices enabled.
    static void CheckShows(const CCtrlTabLPF& page, int filter, int value);

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    std::unique_ptr<CPageLink> m_link; // the test's pages over a fresh model
    size_t m_seen = 0;
};

void FilterPageTests::initTestCase() {
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
}

void FilterPageTests::init() {
    QVERIFY(m_rig->StartSim({kSerial + ":Q110"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
    m_link = std::make_unique<CPageLink>(*m_device);
    NewRequests();
}

void FilterPageTests::cleanup() {
    m_link.reset();
    CloseDevice(m_device);
    m_rig->StopSim();
}

std::vector<std::string> FilterPageTests::NewRequests() {
    return m_rig->WireSince(kSerial, m_seen);
}

void FilterPageTests::LoadPage(CCtrlTabLPF& page, std::array<int, 3> values) {
    QCOMPARE(m_device->SetLPF(static_cast<uint8_t>(values[0])), S_OK);
    QCOMPARE(m_device->SetHPF1(static_cast<uint8_t>(values[1])), S_OK);
    QCOMPARE(m_device->SetHPF2(static_cast<uint8_t>(values[2])), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    page.resize(960, 560);
    page.show();
    QVERIFY(LoadOnLink(page, *m_link));
    NewRequests();
}

void FilterPageTests::CheckShows(const CCtrlTabLPF& page, int filter, int value) {
    CSwitchGroup* choices = page.FilterChoices(filter);
    QCOMPARE(page.FilterSwitch(filter)->isChecked(), value != 0);
    QCOMPARE(choices->Chosen(), value - 1);
    for (int i = 0; i < choices->Count(); ++i) {
        QCOMPARE(choices->Button(i)->isChecked(), i == value - 1);
        QCOMPARE(choices->Button(i)->isEnabled(), value != 0);
    }
}

void FilterPageTests::load_data() {
    QTest::addColumn<int>("lpf");
    QTest::addColumn<int>("hpf1");
    QTest::addColumn<int>("hpf2");
    QTest::newRow("all off") << 0 << 0 << 0;
    QTest::newRow("first choices") << 1 << 1 << 1;
    QTest::newRow("last choices") << 10 << 4 << 10;
    QTest::newRow("mixed") << 6 << 0 << 3;
}

void FilterPageTests::load() {
    QFETCH(int, lpf);
    QFETCH(int, hpf1);
    QFETCH(int, hpf2);
    CCtrlTabLPF page;
    LoadPage(page, {lpf, hpf1, hpf2});
    CheckShows(page, 0, lpf);
    CheckShows(page, 1, hpf1);
    CheckShows(page, 2, hpf2);
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::LPF], std::to_wstring(lpf));
    QCOMPARE(profile.values[kmMic::HPF_1], std::to_wstring(hpf1));
    QCOMPARE(profile.values[kmMic::HPF_2], std::to_wstring(hpf2));
}

void FilterPageTests::actions_data() {
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("before");  // the filter's byte at load
    QTest::addColumn<int>("clicked"); // 0 the on/off switch, k the choice of value k
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("after"); // the byte the page shows and the microphone holds

    QTest::newRow("LPF on") << 0 << 0 << 0 << "0D 01" << 1;
    QTest::newRow("LPF off") << 0 << 7 << 0 << "0D 00" << 0;
    QTest::newRow("LPF 2500 Hz") << 0 << 1 << 10 << "0D 0A" << 10;
    QTest::newRow("LPF 6500 Hz") << 0 << 9 << 2 << "0D 02" << 2;
    QTest::newRow("HPF 1 on") << 1 << 0 << 0 << "0B 01" << 1;
    QTest::newRow("HPF 1 off") << 1 << 4 << 0 << "0B 00" << 0;
    QTest::newRow("HPF 1 118,11 Hz") << 1 << 1 << 3 << "0B 03" << 3;
    QTest::newRow("HPF 2 on") << 2 << 0 << 0 << "0C 01" << 1;
    QTest::newRow("HPF 2 off") << 2 << 10 << 0 << "0C 00" << 0;
    QTest::newRow("HPF 2 500 Hz") << 2 << 1 << 10 << "0C 0A" << 10;
    QTest::newRow("HPF 2 same choice again") << 2 << 5 << 5 << "0C 05" << 5;
}

void FilterPageTests::actions() {
    QFETCH(int, filter);
    QFETCH(int, before);
    QFETCH(int, clicked);
    QFETCH(QString, request);
    QFETCH(int, after);

    // The other two filters hold values of their own that no action may touch.
    std::array<int, 3> values = {3, 2, 4};
    values[static_cast<size_t>(filter)] = before;
    CCtrlTabLPF page;
    LoadPage(page, values);

    QTest::mouseClick(clicked == 0 ? static_cast<QWidget*>(page.FilterSwitch(filter))
                                   : page.FilterChoices(filter)->Button(clicked - 1),
                      Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{request.toStdString()});
    values[static_cast<size_t>(filter)] = after;
    std::map<std::string, int> state = m_rig->State(kSerial);
    CProfile profile;
    page.Fill(profile, kModel);
    for (int f = 0; f < 3; ++f) {
        CheckShows(page, f, values[static_cast<size_t>(f)]);
        QCOMPARE(state[kStateNames[f]], values[static_cast<size_t>(f)]);
        QCOMPARE(profile.values[kFields[f]], std::to_wstring(values[static_cast<size_t>(f)]));
    }
}

void FilterPageTests::hpf1OnThenChoiceIsStoredInTheProfile() {
    CCtrlTabLPF page;
    LoadPage(page, {0, 0, 0});
    QTest::mouseClick(page.FilterSwitch(1), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"0B 01"});
    CSwitchGroup* hpf1 = page.FilterChoices(1);
    QCOMPARE(hpf1->Button(hpf1->Chosen())->text(), QStringLiteral("3,7 Hz"));

    QCOMPARE(hpf1->Button(3)->text(), QStringLiteral("236,8 Hz"));
    QTest::mouseClick(hpf1->Button(3), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"0B 04"});
    CProfile profile;
    page.Fill(profile, kModel);
    QCOMPARE(profile.values[kmMic::HPF_1], std::wstring(L"4"));
    QCOMPARE(m_rig->State(kSerial)["HPF_1"], 4);
}

void FilterPageTests::valueOutsideTheChoicesShowsTheFilterOnWithNoChoice() {
    CShownLPF page;
    page.resize(960, 560);
    page.show();
    page.SetModel(&m_link->Model());
    page.Show(kmMic::LPF, 12);
    QVERIFY(page.FilterSwitch(0)->isChecked());
    QCOMPARE(page.FilterChoices(0)->Chosen(), -1);
    for (int i = 0; i < page.FilterChoices(0)->Count(); ++i)
        QVERIFY(page.FilterChoices(0)->Button(i)->isEnabled());
    // The filter is on, so its switch turns it off.
    QTest::mouseClick(page.FilterSwitch(0), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"0D 00"});
    CheckShows(page, 0, 0);
}

void FilterPageTests::rejectedSetResetsTheStatusAndKeepsTheUsersChoice() {
    CCtrlTabLPF page;
    LoadPage(page, {0, 0, 2});
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.FilterSwitch(0), Qt::LeftButton);
    QCOMPARE(NewRequests(), (std::vector<std::string>{"0D 01", "02 01 5A A5"}));
    CheckShows(page, 0, 1);
    QCOMPARE(m_rig->State(kSerial)["LPF"], 0); // the microphone kept its setting

    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    QTest::mouseClick(page.FilterChoices(2)->Button(8), Qt::LeftButton);
    QCOMPARE(NewRequests(), (std::vector<std::string>{"0C 09", "02 01 5A A5"}));
    CheckShows(page, 2, 9);
    QCOMPARE(m_rig->State(kSerial)["HPF_2"], 2);

    // The next action goes through as usual.
    QTest::mouseClick(page.FilterChoices(0)->Button(4), Qt::LeftButton);
    QCOMPARE(NewRequests(), std::vector<std::string>{"0D 05"});
    QCOMPARE(m_rig->State(kSerial)["LPF"], 5);
}

void FilterPageTests::freezeClearsAndDisables() {
    CCtrlTabLPF page;
    LoadPage(page, {4, 2, 8});
    page.Freeze();
    QVERIFY(!page.IsPageEnabled());
    for (int f = 0; f < 3; ++f) {
        CheckShows(page, f, 0);
        QVERIFY(!page.FilterSwitch(f)->isEnabled());
    }
    // Enabled and loaded again, the page shows the microphone's settings.
    page.EnablePage(true);
    QVERIFY(LoadOnLink(page, *m_link));
    CheckShows(page, 0, 4);
    CheckShows(page, 1, 2);
    CheckShows(page, 2, 8);
    QVERIFY(page.FilterSwitch(0)->isEnabled());
}

QTEST_MAIN(FilterPageTests)
#include "FilterPageTests.moc"
