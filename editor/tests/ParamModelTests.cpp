// The parameter model and its link thread without any window, against a
// simulated microphone (kmMicSim and its wire log): commands leave the calling
// thread at once and come back in order by queued signal; a rejected set resets
// the status; the pages' reads, the level read-out and the factory reset run on
// the link thread too.
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include "kmEditor/CParamModel.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {
const std::string kSerial = "MDL2";
constexpr int kModel = 2;
} // namespace

class ParamModelTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_rig = std::make_unique<CRig>(); }
    void init();
    void cleanup();

    void setsLeaveAtOnceAndComeBackInOrder();
    void readsReplaceTheBytesAndKeepThoseOfAFailedRead();
    void levelReadOutTakesOnlyTheCurrentLevelAndNeverPilesUp();
    void resetRunsOnTheLinkThreadWithItsPasses();

private:
    std::vector<std::string> NewRequests() { return m_rig->WireSince(kSerial, m_seen); }

    std::unique_ptr<CRig> m_rig;
    std::unique_ptr<CMicDevice> m_device;
    std::unique_ptr<CPageLink> m_link;
    size_t m_seen = 0;
};

void ParamModelTests::init() {
    QVERIFY(m_rig->StartSim({kSerial + ":Q3100"}));
    m_device = OpenDevice(kSerial, kModel);
    QVERIFY(m_device != nullptr);
    m_link = std::make_unique<CPageLink>(*m_device);
    m_seen = 0;
    NewRequests();
}

void ParamModelTests::cleanup() {
    m_link.reset();
    CloseDevice(m_device);
    m_rig->StopSim();
}

// Three sets, the second rejected by the microphone: each runs on the link
// thread, the results come back in order, and only the rejected one is
// followed by a status reset.
void ParamModelTests::setsLeaveAtOnceAndComeBackInOrder() {
    CParamModel& model = m_link->Model();
    QSignalSpy done(&model, &CParamModel::commandDone);
    std::vector<std::thread::id> ranOn;
    auto set = [&ranOn](HRESULT (CMicDevice::*command)(uint8_t), uint8_t v) {
        return [&ranOn, command, v](CMicDevice& d) {
            ranOn.push_back(std::this_thread::get_id());
            return (d.*command)(v);
        };
    };
    model.Send(set(&CMicDevice::SetDspVolume, 100));
    QCOMPARE(m_rig->Ctl({"fail", kSerial, "1"}), 0);
    model.Send(set(&CMicDevice::SetLPF, 3));
    model.Send(set(&CMicDevice::SetHPF1, 2));
    QVERIFY(!model.Idle());

    QVERIFY(m_link->Settle());
    QCOMPARE(ranOn.size(), size_t(3));
    for (std::thread::id id : ranOn)
        QVERIFY2(id != std::this_thread::get_id(), "a set ran on the calling thread");
    QCOMPARE(done.size(), 3);
    QCOMPARE(done[0][0].value<HRESULT>(), S_OK);
    QVERIFY(done[1][0].value<HRESULT>() != S_OK);
    QCOMPARE(done[2][0].value<HRESULT>(), S_OK);
    QCOMPARE(NewRequests(), (std::vector<std::string>{"09 64", "0D 03", "02 01 5A A5", "0B 02"}));
    std::map<std::string, int> state = m_rig->State(kSerial);
    QCOMPARE(state["DspVolume"], 100);
    QCOMPARE(state["LPF"], 0); // rejected
    QCOMPARE(state["HPF_1"], 2);
}

// A reader's bytes become the model's; a read that gets no reply keeps what the model held.
void ParamModelTests::readsReplaceTheBytesAndKeepThoseOfAFailedRead() {
    CParamModel& model = m_link->Model();
    QCOMPARE(m_device->SetDirZoom(40), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QSignalSpy loaded(&model, &CParamModel::loaded);
    auto readDirection = [](CMicDevice& d, DspParams& v) {
        d.GetDirection(v.DirVolume, v.DirZoom, v.DirBeam);
    };
    bool doneRan = false;
    model.Load({readDirection}, [&] { doneRan = loaded.size() == 1; });
    QVERIFY(m_link->Settle());
    QVERIFY(doneRan);
    QCOMPARE(model.Value(kmMic::DirZoom), uint8_t(40));

    model.SetValue(kmMic::DirZoom, 7);
    QCOMPARE(m_rig->Ctl({"silent", kSerial, "1"}), 0);
    model.Load({readDirection});
    QVERIFY(m_link->Settle());
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(model.Value(kmMic::DirZoom), uint8_t(7));
}

// The read-out keeps the current-volume byte only; a second request while the
// first is on its way sends nothing.
void ParamModelTests::levelReadOutTakesOnlyTheCurrentLevelAndNeverPilesUp() {
    CParamModel& model = m_link->Model();
    QCOMPARE(m_device->SetAlcRefVolume(200), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    model.SetValue(kmMic::ALC_REF_VALUE, 145);
    NewRequests();
    QSignalSpy level(&model, &CParamModel::levelRead);
    model.ReadLevel();
    model.ReadLevel();
    QVERIFY(level.isEmpty());
    QVERIFY(m_link->Settle());
    QCOMPARE(level.size(), 1);
    QCOMPARE(level[0][0].value<uint8_t>(), uint8_t(200));
    QCOMPARE(model.Value(kmMic::ALC_VOLUME), uint8_t(200));
    QCOMPARE(model.Value(kmMic::ALC_REF_VALUE), uint8_t(145));
    QCOMPARE(NewRequests(), std::vector<std::string>{"08 01"});
    // Once it has come back, the next read-out goes out.
    model.ReadLevel();
    QCOMPARE(NewRequests(), std::vector<std::string>{"08 01"});
    QCOMPARE(level.size(), 2);
}

// The reset's command, wait and restart run on the link thread: the call returns
// at once, the passes come by signal, and the microphone is back at its factory settings.
void ParamModelTests::resetRunsOnTheLinkThreadWithItsPasses() {
    CParamModel& model = m_link->Model();
    QCOMPARE(m_device->SetDspVolume(60), S_OK);
    QCOMPARE(m_device->GetLastStatus(), S_OK);
    QSignalSpy passes(&model, &CParamModel::resetProgress);
    QSignalSpy done(&model, &CParamModel::resetDone);
    kmResetSettings settings;
    settings.afterCommand = std::chrono::milliseconds(0);
    settings.passes = 20;
    settings.passPause = std::chrono::milliseconds(20); // longer in all than the microphone's restart
    settings.restartPause = std::chrono::milliseconds(0);
    model.Reset(m_device->deviceIndex, settings);
    QVERIFY2(passes.isEmpty() && done.isEmpty(), "the reset held the calling thread");
    QVERIFY(m_link->Settle());
    QCOMPARE(passes.size(), 20);
    for (int i = 0; i < passes.size(); ++i)
        QCOMPARE(passes[i][0].toInt(), i);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done[0][0].value<HRESULT>(), S_OK);
    QCOMPARE(m_rig->State(kSerial)["DspVolume"], 145);
    QVERIFY(m_device->IsOpen()); // restarted
}

QTEST_GUILESS_MAIN(ParamModelTests)
#include "ParamModelTests.moc"
