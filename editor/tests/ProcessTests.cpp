// DspTuner1 as a process, where its exit code matters: every end gives 0xAA,
// the code on which the studio unlocks its device list. Messages go to
// standard error (KM_UNATTENDED=1). The removal test gives the simulator a
// sound server (the run's shared one, else a private one) so that unplugging
// the microphone takes its audio endpoint away.
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "kmEditorTestRig.h"

using namespace kmEditorTest;

namespace {

constexpr int kExit = 0xAA;

std::vector<std::string> Editor(const std::vector<std::string>& options) {
    std::vector<std::string> argv{CRig::ProgramPath("DspTuner1")};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

const std::vector<std::string> kEnv{"QT_QPA_PLATFORM=offscreen", "KM_UNATTENDED=1"};

} // namespace

class ProcessTests : public QObject {
    Q_OBJECT
private slots:
    void init() { m_rig = std::make_unique<CRig>(); }
    void cleanup() { m_rig.reset(); }

    void rejectedCommandLine();
    void deviceNotFound();
    void sigtermClosesTheWindow();
    void busyMicrophoneIsReported();
    void unplugClosesTheEditor_data();
    void unplugClosesTheEditor();

private:
    // Waits until the editor has shown its window and its pages have read the microphone.
    bool WaitUntilUp(const std::string& serial, const std::string& lastPageRead) {
        return WaitFor([&] {
            const auto requests = m_rig->Wire(serial, '>');
            return std::count(requests.begin(), requests.end(), lastPageRead) >= 2;
        });
    }

    std::unique_ptr<CRig> m_rig;
};

void ProcessTests::rejectedCommandLine() {
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"/SN"}, {"/XY:1"}}) {
        const CRun r = m_rig->Run(Editor(options), kEnv);
        QCOMPARE(r.exitCode, kExit);
        QVERIFY2(r.err.find("DspTuner1: error") == std::string::npos, r.err.c_str()); // no message box
    }
}

void ProcessTests::deviceNotFound() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    const CRun r =
        m_rig->Run(Editor({"/SN:NOPE", "/API:1", "/FW:16", "/DN:Q3100", "/FN:Kelmarine Q3100"}), kEnv);
    QCOMPARE(r.exitCode, kExit);
    QVERIFY2(r.err.find("DspTuner1: error: Device not found\n") != std::string::npos, r.err.c_str());
    QVERIFY(m_rig->LogText().find("<Error> Device not found") != std::string::npos);
    QVERIFY(m_rig->Wire("Q31", '>').empty()); // nothing was opened
}

void ProcessTests::sigtermClosesTheWindow() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    std::unique_ptr<CProcess> editor = m_rig->Start(
        Editor({"/SN:Q31", "/API:1", "/FW:16", "/DN:Q3100", "/FN:Kelmarine Q3100"}), kEnv, "editor");
    QVERIFY(editor);
    QVERIFY(WaitUntilUp("Q31", "10 09"));
    editor->Signal(SIGTERM);
    QVERIFY(editor->Wait(std::chrono::seconds(10)));
    QCOMPARE(editor->TermSignal(), 0);
    QCOMPARE(editor->ExitCode(), kExit);
    // It closed as with the close button: the window placement was saved.
    QVERIFY(std::filesystem::exists(m_rig->Folder() + "/registry/current-user.hive"));
    const std::string hive = m_rig->ReadFile(m_rig->Folder() + "/registry/current-user.hive");
    QVERIFY2(hive.find("binary \"DspTuner1\"") != std::string::npos, hive.c_str());
}

void ProcessTests::busyMicrophoneIsReported() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    // kmdsp holds the microphone for the whole of its reset wait.
    std::unique_ptr<CProcess> kmdsp = m_rig->Start(
        {CRig::ProgramPath("kmdsp"), "reset", "--sn", "Q31", "--reset-wait", "4000", "--restart-pause", "0"},
        {}, "kmdsp");
    QVERIFY(kmdsp);
    QVERIFY(WaitFor([&] {
        const auto requests = m_rig->Wire("Q31", '>');
        return std::find(requests.begin(), requests.end(), "02 00 5A A5") != requests.end();
    }));
    std::unique_ptr<CProcess> editor = m_rig->Start(
        Editor({"/SN:Q31", "/API:1", "/FW:16", "/DN:Q3100", "/FN:Kelmarine Q3100"}), kEnv, "editor");
    QVERIFY(editor);
    const std::string errPath = m_rig->Folder() + "/editor.err";
    QVERIFY(WaitFor(
        [&] { return m_rig->ReadFile(errPath).find("is in use by another program") != std::string::npos; }));
    editor->Signal(SIGTERM);
    QVERIFY(editor->Wait(std::chrono::seconds(10)));
    QCOMPARE(editor->ExitCode(), kExit);
    QVERIFY(kmdsp->Wait(std::chrono::seconds(20)));
    QCOMPARE(kmdsp->ExitCode(), 0);
}

// The simulator's plain unplug takes the USB entry first; the kernel's order
// takes the sound card first and the USB entry a little later, so that the
// endpoint's change comes while the bridge still seems attached.
void ProcessTests::unplugClosesTheEditor_data() {
    QTest::addColumn<QStringList>("unplug"); // the ctl command after the serial
    QTest::newRow("USB entry first") << QStringList{"unplug"};
    QTest::newRow("sound card first") << QStringList{"unplug-sound-first", "3000"};
}

void ProcessTests::unplugClosesTheEditor() {
    QFETCH(QStringList, unplug);
    CSoundServer server(*m_rig);
    if (server.Address().empty())
        QSKIP("no PulseAudio server could be started");
    const std::string pulse = "PULSE_SERVER=" + server.Address();
    ::setenv("PULSE_SERVER", server.Address().c_str(), 1); // for the simulator
    const std::string serial = "UNPLUG" + std::to_string(::getpid());
    QVERIFY(m_rig->StartSim({serial + ":Q3100"}, "tone:1000:-20"));
    std::vector<std::string> env = kEnv;
    env.push_back(pulse);
    std::unique_ptr<CProcess> editor = m_rig->Start(
        Editor({"/SN:" + serial, "/API:1", "/FW:16", "/DN:Q3100", "/FN:Kelmarine Q3100"}), env, "editor");
    QVERIFY(editor);
    QVERIFY2(WaitUntilUp(serial, "10 09"), (m_rig->ReadFile(m_rig->Folder() + "/editor.err") +
                                            m_rig->ReadFile(m_rig->Folder() + "/sim.err"))
                                               .c_str());
    std::vector<std::string> ctl{unplug.front().toStdString(), serial};
    for (qsizetype i = 1; i < unplug.size(); ++i)
        ctl.push_back(unplug[i].toStdString());
    QCOMPARE(m_rig->Ctl(ctl), 0);
    QVERIFY(editor->Wait(std::chrono::seconds(15)));
    QCOMPARE(editor->TermSignal(), 0);
    QCOMPARE(editor->ExitCode(), kExit);
    const std::string err = m_rig->ReadFile(m_rig->Folder() + "/editor.err");
    QVERIFY2(err.find("DspTuner1: error: Device " + serial + " was removed\n") != std::string::npos,
             err.c_str());
}

QTEST_GUILESS_MAIN(ProcessTests)
#include "ProcessTests.moc"
