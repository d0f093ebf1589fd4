// The editor and the studio's analysis on one simulated microphone with sound:
// a private PulseAudio server, kmMicSim recording white noise through the DSP
// settings it holds, the audio engine analysing that source as the studio does,
// and the editor changing the microphone's low-pass filter on its filter page.
#include <QApplication>
#include <QTest>

#include <cmath>
#include <regex>
#include <unistd.h>

#include <kmUiKit/kmUiTheme.h>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioEngine/IKmNotifyTarget.h"
#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CCtrlTabLPF.h"
#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/CParamModel.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {

// The engine's messages are of no interest here.
class CQuietTarget final : public IKmNotifyTarget {
public:
    void PostNotify(uint32_t, KM_WPARAM, KM_LPARAM) override {}
    void SendNotify(uint32_t, KM_WPARAM, KM_LPARAM) override {}
};

constexpr double kBinHz = 48000.0 / 4096.0;

// The power of the analysed sound between two frequencies, summed over the
// bins and averaged over a second of the analysis (the "out" spectrum has no
// hold: it is each step's own spectrum).
double BandPower(CKMAudioEngine& engine, double fromHz, double toHz) {
    double sum = 0;
    constexpr int kReads = 20;
    for (int i = 0; i < kReads; ++i) {
        for (int bin = int(std::ceil(fromHz / kBinHz)); bin <= int(toHz / kBinHz); ++bin)
            sum += engine.GetSpectrumAmpOut(bin);
        QTest::qWait(50);
    }
    return sum / kReads;
}

// Above the filter's corner against the voice band below it, in dB.
double HighToLowDb(CKMAudioEngine& engine) {
    const double high = BandPower(engine, 3500, 12000), low = BandPower(engine, 300, 2000);
    return 10 * std::log10(high / low);
}

} // namespace

class LiveSoundTests : public QObject {
    Q_OBJECT
private slots:
    void lowPassFilterSetInTheEditorTakesTheHighsOutOfTheAnalysedSound();
};

void LiveSoundTests::lowPassFilterSetInTheEditorTakesTheHighsOutOfTheAnalysedSound() {
    CRig rig;
    kmUi::ApplyDarkTheme(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    // A server of its own: no other test's simulated microphone shares its sources.
    CSoundServer server(rig, false);
    if (server.Address().empty())
        QSKIP("no PulseAudio server could be started");
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
    const std::string serial = "LIVE" + std::to_string(::getpid());
    QVERIFY(rig.StartSim({serial + ":Q3100"}, "noise:-12"));

    CQuietTarget target;
    CKMAudioEngine engine;
    engine.SetSpectrumView(1); // real time
    engine.Init(&target);
    QVERIFY(WaitFor([&] { return engine.GetCaptureDeviceCount() == 1; }));
    engine.Start();
    QVERIFY(engine.IsStarted());
    QVERIFY(WaitFor([&] { return BandPower(engine, 300, 2000) > 1e-6; }));
    const double before = HighToLowDb(engine);

    CScriptedPrompts prompts;
    kmEditorOptions options;
    options.watchRemoval = false;
    options.timerPeriod = std::chrono::hours(1);
    CDspTuner1App editor(prompts, options);
    const std::string sn = "/SN:" + serial;
    const char* argv[] = {"DspTuner1", sn.c_str(), "/API:1", "/FW:16", "/DN:Q3100", "/FN:Kelmarine Q3100"};
    QVERIFY(editor.InitInstance(CDspTuner1App::Arguments(6, const_cast<char**>(argv))));
    CMainFrame& frame = *editor.Frame();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(WaitFor([&] { return !frame.IsBusy(); })); // the pages have read the microphone
    auto* filters = dynamic_cast<CCtrlTabLPF*>(frame.View()->PageOfBit(KM_PAGE_FILTERS));
    QVERIFY(filters != nullptr);
    frame.View()->Tabs()->setCurrentWidget(filters);

    // The low-pass filter on, then its last choice, 2500 Hz (value 10).
    if (!filters->FilterSwitch(0)->isChecked())
        QTest::mouseClick(filters->FilterSwitch(0), Qt::LeftButton);
    QTest::mouseClick(filters->FilterChoices(0)->Button(9), Qt::LeftButton);
    QCOMPARE(filters->FilterChoices(0)->Button(9)->text(), QStringLiteral("2500 Hz"));
    QVERIFY(WaitFor([&] { return frame.Model()->Idle(); })); // the set has come back
    QCOMPARE(rig.State(serial)["LPF"], 10);

    QTest::qWait(300); // sound recorded before the change leaves the analysis
    const double after = HighToLowDb(engine);
    qInfo("3.5-12 kHz against 0.3-2 kHz: %.1f dB before, %.1f dB after", before, after);
    QVERIFY2(after < before - 12, qPrintable(QStringLiteral("highs against lows: %1 dB before, %2 dB after")
                                                 .arg(before, 0, 'f', 1)
                                                 .arg(after, 0, 'f', 1)));

    frame.close();
    editor.ExitInstance();
    engine.Shutdown();
    // The microphone keeps it, as kmdsp reads it once the editor has let go of the microphone.
    const CRun show = rig.Run({CRig::ProgramPath("kmdsp"), "show", "--sn", serial});
    QCOMPARE(show.exitCode, 0);
    QVERIFY2(std::regex_search(show.out, std::regex("\nLPF +10 +2500 Hz\n")), show.out.c_str());
}

QTEST_MAIN(LiveSoundTests)
#include "LiveSoundTests.moc"
