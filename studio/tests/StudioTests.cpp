// The studio against a private sound server and kmMicSim with two microphones
// of two products: the device list, monitoring, the ribbon's start states and
// handlers with their settings, the engine's device messages, the editor
// launch and its watcher, the single-instance guard, start-up and shutdown.
#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CChildView.h"
#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CStudioTestRig.h"
#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmColorLists.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "ribbon/CRibbonBar.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonPaletteButton.h"

// The test kit's kmTestPulse.cpp holds the ThreadSanitizer settings for libpulse.

namespace {
// An empty optional gives an empty string, so comparing Sn(Selected()) with a serial number simply
// fails when nothing is selected.
std::string Sn(const std::optional<CWMAudioDevice>& d) {
    return d ? QString::fromStdWString(d->GetSN()).toStdString() : std::string();
}
} // namespace

// One rig serves the whole run, while each test starts its own studio through StartApp and cleanup
// ends it. Between tests only the registry folder and the studio are renewed; what a test does to
// the sound server or the simulated microphones lasts into the following ones. Tests act on the
// widgets, call Settle so that the session has done the work, then compare the engine, the session
// state and, through Stored, the settings on disk.
class StudioTests : public QObject {
    Q_OBJECT

private:
    // Declared before m_app: members are destroyed in reverse order, so the studio goes before the
    // sound server and simulator it uses.
    CStudioTestRig m_rig;
    // May be null. Stored checks for that, but Frame and the accessors built on it dereference it
    // directly, so they are valid only after StartApp returned true.
    std::unique_ptr<CkmVoxBenchApp> m_app;

    // False means that the studio did not start or that its session was not idle in time. The &&
    // matters: Settle reaches the session through m_app and must not run after a failed start.
    // Tests about the single-instance guard pass an empty list in place of "test".
    bool StartApp(const QStringList& args = {QStringLiteral("test")}) {
        return StartStudioApp(m_app, args) && Settle();
    }
    void StopApp() { StopStudioApp(m_app); }
    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CRibbonBar* Ribbon() const { return Frame()->Ribbon(); }
    CSourceListCtrl* List() const { return Frame()->PaneDevice()->List(); }
    CStudioSession* Session() const { return Frame()->Session(); }
    CKMAudioEngine* Engine() const { return &Session()->Engine(); }
    std::optional<CWMAudioDevice> Selected() const { return Session()->State().selected; }
    // Waits until the session ran what was asked and the window heard of it.
    bool Settle() {
        // The wait comes before the event pass because what the session reports to the window is
        // in the event queue only after the work has run.
        if (!Session()->Core().WaitIdle(std::chrono::seconds(10)))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    // What the store holds once the studio's queued settings writes are done
    // (a studio that ended has done them).
    CStudioSettings Stored() const {
        // The studio writes its settings from a queue; without the flush, the load below could
        // still read the value from before the last click.
        if (m_app)
            m_app->Settings().Flush();
        // A separate object filled from the store, so a check on it proves that the value was
        // written and not merely kept in the running studio's memory.
        CStudioSettings settings;
        settings.Load(1);
        settings.Load(2);
        return settings;
    }
    // Selects a microphone in the list as a click would.
    QModelIndex Row(const QString& serial) { return DeviceRow(List()->Model(), serial); }
    // False if the serial has no row, and also if the session's selection did not follow. There is
    // no Settle before the comparison, so the session state has to change during the selection
    // call itself.
    bool Select(const QString& serial) {
        const QModelIndex index = Row(serial);
        if (!index.isValid())
            return false;
        // ClearAndSelect replaces the earlier selection; a plain Select flag would add the row to
        // it. The model's select() leaves the current index alone, unlike a mouse click.
        List()->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        return Sn(Selected()) == serial.toStdString();
    }
    // The QVERIFYs here return from this helper only. A failure is recorded for the running test,
    // but the caller goes on with its next line. Settle stands before the last check because the
    // command only asks for the start, which the session runs later.
    void Monitor(const QString& serial) {
        QVERIFY(Select(serial));
        Frame()->PaneDevice()->OnCommand(kmId::StartPlayback);
        QVERIFY(Settle());
        QVERIFY(Engine()->IsStarted());
    }

private slots:
    // Runs once before all tests; if it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY2(m_rig.Start(), m_rig.Error().c_str()); }
    // Runs before each test function and before each of its data rows, so every row begins without
    // stored settings. A restart inside one test does not pass through here and therefore finds
    // what the first start stored.
    void init() {
        std::error_code ec;
        std::filesystem::remove_all(m_rig.Folder() + "/registry", ec);
        // No update check: these tests ask no server (kmStudioPluginTests runs one).
        CRegistryKey key;
        // Has to follow the removal above, which would otherwise take the empty UpdateAddress away
        // with the rest of the registry folder.
        QVERIFY(OpenStudioSettingsKey(key));
        QVERIFY(key.SetString(L"UpdateAddress", L"").ok());
    }
    // Called after a failed test too, so the next one never meets a studio left running. It also
    // follows tests that already stopped or restarted the studio themselves.
    void cleanup() { StopApp(); }

    // Two microphones of two products, each under its product's group; the
    // groups are the products of config.xml in order.
    void deviceListGroupedByProduct() {
        QVERIFY(StartApp());
        CDeviceListModel* model = List()->Model();
        // Products without a microphone have a group too: the two microphones sit in groups 1 and
        // 4, and the groups around them exist all the same.
        QCOMPARE(model->GroupCount(), Engine()->GetProductCount());
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Kelmarine Q3000"));
        QCOMPARE(model->index(4, 0).data().toString(), QStringLiteral("Kelmarine P420"));
        QCOMPARE(model->rowCount(model->index(1, 0)), 1);
        QCOMPARE(model->rowCount(model->index(4, 0)), 1);
        QCOMPARE(model->Serials(), (QStringList{QStringLiteral("SIM-0001"), QStringLiteral("SIM-0002")}));
        // Top-level rows are groups and their children are microphones, so the parent index is
        // needed to reach the first microphone of group 1.
        const QModelIndex mic = model->index(0, 0, model->index(1, 0));
        QCOMPARE(mic.data(CDeviceListModel::ProductRole).toString(), QStringLiteral("Q3000"));
        QVERIFY(!mic.data(CDeviceListModel::NameRole).toString().isEmpty());
        // Nothing selected yet: only Refresh is enabled.
        CPaneDevice* pane = Frame()->PaneDevice();
        QVERIFY(pane->IsEnabled(kmId::Refresh));
        QVERIFY(!pane->IsEnabled(kmId::StartPlayback) && !pane->IsEnabled(kmId::EditDevice));
    }

    // Selecting sets the capture device without starting; Start playback makes
    // the analysis move; the states of the pane's commands follow.
    void selectAndMonitor() {
        QVERIFY(StartApp());
        QVERIFY(Select(QStringLiteral("SIM-0002")));
        CPaneDevice* pane = Frame()->PaneDevice();
        QVERIFY(pane->IsEnabled(kmId::StartPlayback) && !pane->IsEnabled(kmId::StopPlayback));
        // Selecting is not enough for editing: the command becomes available only with monitoring,
        // as the checks after StartPlayback show.
        QVERIFY(!pane->IsEnabled(kmId::EditDevice));
        // Without this wait the next check could pass merely because a start wrongly asked for had
        // not run yet.
        QVERIFY(Settle());
        QVERIFY(!Engine()->IsStarted());
        // The commands' states follow at once, before the session ran the start.
        pane->OnCommand(kmId::StartPlayback);
        QVERIFY(!pane->IsEnabled(kmId::Refresh) && pane->IsEnabled(kmId::EditDevice));
        // The same states are checked again once the start has run, so the session's own report
        // must not undo what the command set at once.
        QVERIFY(Settle());
        QVERIFY(Engine()->IsStarted());
        QVERIFY(!pane->IsEnabled(kmId::Refresh) && pane->IsEnabled(kmId::EditDevice));
        // The start only opens the stream; sound reaches the analysis some time later, so both
        // peaks are polled while the event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(Engine()->GetPeakCaptureDBFS() > 0.1f, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Engine()->GetDataPeakIn(0, 0) > 0.1f, 10000);
        QMenu* menu = pane->BuildContextMenu();
        // Keyed by the command id each action carries as data. Reading an id that is absent gives
        // false, so the commands expected to be enabled must really be in the menu.
        std::map<unsigned, bool> enabled;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                enabled[action->data().toUInt()] = action->isEnabled();
        QVERIFY(enabled[kmId::Refresh] && !enabled[kmId::StartPlayback] && enabled[kmId::StopPlayback] &&
                enabled[kmId::EditDevice]);
        // Refresh stops monitoring and does not start it again.
        pane->Refresh();
        QVERIFY(Settle());
        QVERIFY(!Engine()->IsStarted());
        QCOMPARE(List()->Model()->DeviceCount(), 2);
    }

    // A microphone unplugged and plugged again: the list follows the engine's
    // microphone-list messages, and monitoring stops.
    void unplugAndPlug() {
        QVERIFY(StartApp());
        Monitor(QStringLiteral("SIM-0001"));
        // The microphone unplugged here is not the monitored one. Monitoring of SIM-0001 still has
        // to stop and the selection to clear, since that follows from the change of the list and
        // not from the loss of the device in use.
        QCOMPARE(m_rig.SimCtl({"unplug", "SIM-0002"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(List()->Model()->Serials(), QStringList{QStringLiteral("SIM-0001")}, 15000);
        // Checked without a further wait: by the time the list shows the change, monitoring must
        // have stopped and the selection be gone.
        QVERIFY(!Engine()->IsStarted());
        QVERIFY(!Selected());
        QCOMPARE(m_rig.SimCtl({"plug", "SIM-0002"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(List()->Model()->Serials(),
                                  (QStringList{QStringLiteral("SIM-0001"), QStringLiteral("SIM-0002")}),
                                  15000);
        // The plugged microphone is monitored through its new endpoint.
        Monitor(QStringLiteral("SIM-0002"));
        QTRY_VERIFY_WITH_TIMEOUT(Engine()->GetPeakCaptureDBFS() > 0.1f, 10000);
        Frame()->PaneDevice()->OnCommand(kmId::StopPlayback);
        // Clears the selection Monitor left, so the mouse click below has to make it anew.
        List()->ClearSelection();
        // The monitored microphone, chosen with the mouse, goes away: its
        // selected and current row is removed.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          List()->visualRect(Row("SIM-0002")).center());
        QCOMPARE(Sn(Selected()), std::string("SIM-0002"));
        Frame()->PaneDevice()->OnCommand(kmId::StartPlayback);
        QVERIFY(Settle());
        QVERIFY(Engine()->IsStarted());
        QCOMPARE(m_rig.SimCtl({"unplug", "SIM-0002"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(List()->Model()->Serials(), QStringList{QStringLiteral("SIM-0001")}, 15000);
        QVERIFY(!Engine()->IsStarted());
        QVERIFY(!Selected());
    }

    // The default output changed: monitoring stops, output 0 is selected and stored.
    void defaultOutputChanged() {
        // Loaded before the studio starts, so the output list has a second entry to choose. The
        // tests before this one run with km_null as the default sink, which is set again at the
        // end.
        QCOMPARE(kmtest::Pactl(m_rig.Server(), {"load-module", "module-null-sink", "sink_name=km_second",
                                                "sink_properties=device.description=KmSecondOutput"}),
                 0);
        QVERIFY(StartApp());
        QComboBox* outputs = Ribbon()->Combo(kmId::OutputDevice);
        QTRY_VERIFY(outputs->count() >= 2); // the two null sinks
        QVERIFY(outputs->findText(QStringLiteral("KmSecondOutput"), Qt::MatchContains) >= 0);
        Monitor(QStringLiteral("SIM-0001"));
        outputs->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, which Qt sends only for a choice by the
        // user, so the test sends it itself.
        emit outputs->activated(1);
        // First the value in the running studio's memory, then the one on disk, which shows that
        // the write was made as well.
        QCOMPARE(m_app->Settings().Int(kmSetting::OutputID), 1);
        QCOMPARE(Stored().Int(kmSetting::OutputID), 1);
        QVERIFY(Settle());
        QVERIFY(Engine()->IsStarted()); // restarted on the same microphone
        QCOMPARE(kmtest::Pactl(m_rig.Server(), {"set-default-sink", "km_second"}), 0);
        // The news of the new default comes from the sound server through the event loop, so the
        // stop and the return to output 0 are both polled. Once the combo shows 0, the stored
        // value and the cleared selection are checked directly.
        QTRY_VERIFY_WITH_TIMEOUT(!Engine()->IsStarted(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(outputs->currentIndex(), 0, 10000);
        QCOMPARE(Stored().Int(kmSetting::OutputID), 0);
        QVERIFY(!List()->selectionModel()->hasSelection());
        QCOMPARE(kmtest::Pactl(m_rig.Server(), {"set-default-sink", "km_null"}), 0);
    }

    // Start states of the combos and the palette for stored values, also
    // values that are none of their items.
    void ribbonStartStates_data() {
        QTest::addColumn<uint>("waveScale");
        QTest::addColumn<uint>("bound");
        QTest::addColumn<uint>("opacity");
        QTest::addColumn<int>("waveItem");
        QTest::addColumn<int>("boundItem");
        QTest::addColumn<int>("opacityItem");
        QTest::newRow("listed values") << 60u << 120u << 70u << 3 << 10 << 3;
        // The two kinds of control treat a value outside their items differently: the combos fall
        // back to item 0, while the palette selects nothing, which is -1.
        QTest::newRow("unknown values") << 7u << 85u << 33u << 0 << 0 << -1;
    }
    void ribbonStartStates() {
        QFETCH(uint, waveScale);
        QFETCH(uint, bound);
        QFETCH(uint, opacity);
        QFETCH(int, waveItem);
        QFETCH(int, boundItem);
        QFETCH(int, opacityItem);
        // Serves only to reach the store. The values must be written before StartApp, because the
        // studio takes its start states from what it finds there.
        CStudioSettings seed;
        CRegistryKey key;
        QVERIFY(seed.Store()
                    .CreateKey(kmRegHive::CurrentUser, L"Software\\KELMARINE\\kmVoxBench2\\Settings",
                               KEY_ALL_ACCESS, key)
                    .ok());
        key.SetDword(L"WaveScale", waveScale);
        key.SetDword(L"SpectrumBound", bound);
        key.SetDword(L"OpacitySpectrumIn", opacity);
        key.SetDword(L"Preview", 2);
        QVERIFY(StartApp());
        QCOMPARE(Ribbon()->Combo(kmId::WaveScale)->currentIndex(), waveItem);
        QCOMPARE(Ribbon()->Combo(kmId::SpectrumBound)->currentIndex(), boundItem);
        QCOMPARE(Ribbon()->PaletteButton(kmId::OpacitySpectrumIn)->Selected(), opacityItem);
        // WindowFunc is not seeded, so item 4 is the start state when nothing is stored.
        QCOMPARE(Ribbon()->Combo(kmId::WindowFunc)->currentIndex(), 4);
        // "Preview" 2 reads as off: unticked, and the output is muted.
        QVERIFY(!Ribbon()->Button(kmId::Preview)->isChecked());
        QVERIFY(Engine()->IsRenderMute());
        QCOMPARE(Ribbon()->Combo(kmId::WaveScale)->itemText(0), QStringLiteral("1 pixel 480"));
    }

    // Every kind of ribbon handler stores its value; a restart shows it again.
    void handlersStoreAndRestore() {
        QVERIFY(StartApp());
        // One action and the value it must leave in the store. Whole numbers, colours and the
        // volume are all held as double so that one loop can compare them; "what" names the case
        // in a failure message.
        struct Case {
            const char* what;
            std::function<void()> act;
            kmSetting setting;
            double expected;
        };
        // Returns an action for later, when the loop runs it. The id and the colour are copied
        // into the inner lambda because these parameters are gone once the outer one returns.
        const auto color = [this](unsigned id, QColor c) {
            return [this, id, c] { Ribbon()->ColorButton(id)->Choose(c); };
        };
        const auto combo = [this](unsigned id, int index) {
            return [this, id, index] {
                QComboBox* box = Ribbon()->Combo(id);
                box->setCurrentIndex(index);
                emit box->activated(index);
            };
        };
        const auto click = [this](unsigned id) { return [this, id] { Ribbon()->Button(id)->click(); }; };
        const auto slider = [this](int value) {
            return [this, value] { Ribbon()->Slider(kmId::OutputVolume)->setValue(value); };
        };
        // Colours are stored with red in the lowest byte: QColor(31, 73, 125) is 1F, 49, 7D in hex
        // and gives 0x7D491F. The order of the rows counts where rows share a setting. The label
        // clicks add up: the first leaves 256, the second adds 2 and gives 258. The slider's 0 to
        // 1000 is stored as 0.0 to 1.0, and the last volume row leaves 0.5, which the restart
        // below must show as 500.
        const std::vector<Case> cases{
            {"axis colour", color(kmId::ColorAxis, QColor(1, 2, 3)), kmSetting::ColorAxis, 0x030201},
            {"background", color(kmId::ColorBkg, QColor(31, 73, 125)), kmSetting::ColorBkg, 0x7D491F},
            {"peak max", color(kmId::ColorPeakMax, QColor(200, 15, 18)), kmSetting::ColorPeakMax, 0x120FC8},
            {"wave input", color(kmId::ColorWaveIn, QColor(0, 175, 84)), kmSetting::ColorWaveIn, 0x54AF00},
            {"hold colour", color(kmId::ColorSpectrumHoldIn, QColor(9, 8, 7)), kmSetting::ColorSpectrumHoldIn,
             0x070809},
            {"EQ label colour", color(kmId::ColorLabelEQ, QColor(255, 255, 49)), kmSetting::ColorSpectrum_EQ,
             0x31FFFF},
            {"wave scale", combo(kmId::WaveScale, 4), kmSetting::WaveScale, 24},
            {"window function", combo(kmId::WindowFunc, 7), kmSetting::WindowFunc, 7},
            {"spectrum bound", combo(kmId::SpectrumBound, 13), kmSetting::SpectrumBound, 150},
            {"wave log", click(kmId::ModeWaveLog), kmSetting::ModeWave, 0},
            {"spectrum bars", click(kmId::ModeSpectrumBars), kmSetting::ModeSpectrum, 1},
            {"fast forward", click(kmId::WaveForward), kmSetting::WaveDirection, 2},
            {"show hold off", click(kmId::ShowHoldIn), kmSetting::ShowHoldIn, 0},
            {"show LPF [V2]", click(33040), kmSetting::SpectrumLabel, 256},
            {"show HPF1", click(33037), kmSetting::SpectrumLabel, 258},
            {"preview off", click(kmId::Preview), kmSetting::Preview, 0},
            {"opacity 20 %", [this] { Ribbon()->PaletteButton(kmId::OpacitySpectrumIn)->Choose(8); },
             kmSetting::OpacitySpectrumIn, 20},
            {"volume 1000", slider(1000), kmSetting::VolumeOutput, 1.0},
            {"volume 0", slider(0), kmSetting::VolumeOutput, 0.0},
            {"volume 500", slider(500), kmSetting::VolumeOutput, 0.5},
        };
        // Each value is read back right after its action, since later rows change the same setting
        // again.
        for (const Case& c : cases) {
            c.act();
            const CStudioSettings stored = Stored();
            // The setting's declared type picks the getter; whatever is neither Double nor Color
            // is read as a whole number. The exact comparison below is sound because 0, 0.5, 1 and
            // the whole numbers used are exact in a double.
            const double value = kmSettingDefOf(c.setting).type == kmSettingType::Double
                                     ? stored.Float(c.setting)
                                 : kmSettingDefOf(c.setting).type == kmSettingType::Color
                                     ? static_cast<double>(stored.Color(c.setting))
                                     : stored.Int(c.setting);
            QVERIFY2(value == c.expected, c.what);
        }
        QVERIFY(Settle());
        QVERIFY(Engine()->IsRenderMute());
        QCOMPARE(Engine()->GetWaveScale(), 24);
        QCOMPARE(Engine()->GetWhichFunction(), 7);

        // A restart shows every value again.
        StopApp();
        QVERIFY(StartApp());
        QCOMPARE(Ribbon()->ColorButton(kmId::ColorAxis)->Color(), QColor(1, 2, 3));
        QCOMPARE(Ribbon()->ColorButton(kmId::ColorLabelEQ)->Color(), QColor(255, 255, 49));
        QCOMPARE(Ribbon()->Combo(kmId::WaveScale)->currentData().toInt(), 24);
        QCOMPARE(Ribbon()->Combo(kmId::WindowFunc)->currentIndex(), 7);
        QCOMPARE(Ribbon()->Combo(kmId::SpectrumBound)->currentData().toInt(), 150);
        QVERIFY(Ribbon()->Button(kmId::ModeWaveLog)->isChecked() &&
                !Ribbon()->Button(kmId::ModeWaveLine)->isChecked());
        QVERIFY(Ribbon()->Button(kmId::ModeSpectrumBars)->isChecked());
        QVERIFY(Ribbon()->Button(kmId::WaveForward)->isChecked() &&
                !Ribbon()->Button(kmId::WaveReverse)->isChecked());
        QVERIFY(!Ribbon()->Button(kmId::ShowHoldIn)->isChecked());
        QVERIFY(Ribbon()->Button(33040)->isChecked() && Ribbon()->Button(33037)->isChecked());
        // A neighbouring label button that was never clicked: restoring 258 must tick the two
        // chosen ones and not this one.
        QVERIFY(!Ribbon()->Button(33036)->isChecked());
        QVERIFY(!Ribbon()->Button(kmId::Preview)->isChecked());
        QCOMPARE(Ribbon()->PaletteButton(kmId::OpacitySpectrumIn)->SelectedData(), 20);
        QCOMPARE(Ribbon()->Slider(kmId::OutputVolume)->value(), 500);
        QCOMPARE(Engine()->GetWaveScale(), 24);
    }

    // The editor starts from the program's folder with its arguments; the
    // watcher unlocks the list on the editor's normal exit code only.
    void editorLaunchAndWatcher_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("normal exit 0xAA") << 0xAA << true;
        QTest::newRow("other exit 3") << 3 << false;
    }
    void editorLaunchAndWatcher() {
        QFETCH(int, exitCode);
        QFETCH(bool, unlocked);
        const std::string out = m_rig.Folder() + "/standin.args";
        // The earlier data row uses the same path. A leftover file would satisfy the wait for its
        // existence before this launch had written anything.
        std::filesystem::remove(out);
        ::setenv("KM_STANDIN_OUT", out.c_str(), 1);
        ::setenv("KM_STANDIN_EXIT", std::to_string(exitCode).c_str(), 1);
        QVERIFY(StartApp());
        Monitor(QStringLiteral("SIM-0001"));
        CPaneDevice* pane = Frame()->PaneDevice();
        pane->OnCommand(kmId::EditDevice);
        QVERIFY(List()->IsEditorRunning());
        // The launched program may end at any moment, and the watcher may already have noticed. So
        // either the command is still disabled or the watcher no longer holds a process.
        QVERIFY(!pane->IsEnabled(kmId::EditDevice) || !m_app->Watcher().Process());
        QTRY_VERIFY(std::filesystem::exists(out));
        // The file exists from the moment it is created, perhaps before its text is complete, so
        // the content is polled as well.
        QTRY_COMPARE(QString::fromStdString(CStudioTestRig::ReadFile(out)),
                     QStringLiteral("/SN:SIM-0001\n/API:1\n/FW:16\n/DN:Q3000\n/FN:Kelmarine Q3000\n"));
        if (unlocked) {
            QTRY_VERIFY_WITH_TIMEOUT(!List()->IsEditorRunning(), 5000);
            QVERIFY(!m_app->Watcher().Process());
            QVERIFY(pane->IsEnabled(kmId::EditDevice));
        } else {
            QTest::qWait(2500); // two looks of the watcher
            QVERIFY(List()->IsEditorRunning());
            QVERIFY(m_app->Watcher().Process());
            QVERIFY(!pane->IsEnabled(kmId::EditDevice));
            // Locked: a click on the other microphone changes nothing.
            QVERIFY(!Select(QStringLiteral("SIM-0002")) || Sn(Selected()) == "SIM-0001");
            // After an exit with another code the watcher does not release the list; stopping
            // playback does.
            pane->OnCommand(kmId::StopPlayback);
            QVERIFY(!List()->IsEditorRunning());
        }
        ::unsetenv("KM_STANDIN_OUT");
        ::unsetenv("KM_STANDIN_EXIT");
    }

    // A second copy without arguments ends and brings the first to the front.
    void secondInstanceRaisesFirst() {
        QVERIFY(StartApp({}));
        // Minimized first, so that being brought to the front shows as a change of state the test
        // can wait for.
        Frame()->showMinimized();
        QTRY_VERIFY(Frame()->isMinimized());
        CProcess second;
        second.SetStandardFiles("/dev/null", m_rig.Folder() + "/second.out", m_rig.Folder() + "/second.err");
        QVERIFY(second.Start(CStudioTestRig::SuiteProgram("kmVoxBench2"), {}, {"QT_QPA_PLATFORM=offscreen"}));
        // Polled with a zero wait instead of one long blocking wait. The first copy lives in this
        // process and needs its event loop to answer the second; blocking here would keep that
        // answer from being given.
        QTRY_VERIFY_WITH_TIMEOUT(second.Wait(std::chrono::milliseconds(0)), 15000);
        QCOMPARE(second.ExitCode(), 0);
        // The second copy must end without any complaint. Lines from Qt's QStandardPaths are taken
        // out first, since they come from the library and its environment.
        QCOMPARE(QString::fromStdString(CStudioTestRig::ReadFile(m_rig.Folder() + "/second.err"))
                     .remove(QRegularExpression(QStringLiteral("QStandardPaths[^\n]*\n"))),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(!Frame()->isMinimized(), 5000);
    }

    // A guard that fails otherwise than by a copy that answers is told and
    // logged: a runtime folder others may write, a copy that holds the guard
    // and does not answer.
    void guardFailureIsToldAndLogged_data() {
        QTest::addColumn<bool>("openFolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("runtime folder not private") << true << QStringLiteral("is not a private folder");
        QTest::newRow("holder does not answer") << false << QStringLiteral("does not answer");
    }
    void guardFailureIsToldAndLogged() {
        QFETCH(bool, openFolder);
        QFETCH(QString, reason);
        const std::string runtime = m_rig.Folder() + "/run/kelmarine";
        std::filesystem::create_directories(runtime);
        int holder = -1;
        if (openFolder) {
            QCOMPARE(::chmod(runtime.c_str(), 0777), 0);
        } else {
            // A flock belongs to the open file description, not to the process. The studio's own
            // open of the lock file therefore conflicts with this one although both are in the
            // same process, and nobody here answers for the holder.
            holder = ::open((runtime + "/" + CkmVoxBenchApp::kWindowClass + ".lock").c_str(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);
        }
        QStringList told;
        QTimer answer;
        answer.setInterval(20);
        // The message box runs its own event loop inside StartApp, which does not return until the
        // box is closed. The timer fires within that loop, notes the text and presses OK; without
        // it the test would hang.
        connect(&answer, &QTimer::timeout, this, [&told] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                told << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start();
        // The result is only kept here and checked after the lock is released and the folder mode
        // set back. A failing QVERIFY returns at once and would leave both to the tests that
        // follow.
        const bool started = StartApp({});
        answer.stop();
        if (holder >= 0)
            ::close(holder);
        ::chmod(runtime.c_str(), 0700);
        QVERIFY(!started);
        // Told once and not repeated. The log is then searched for the very text of the box, so
        // both must carry the same message.
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(reason), qPrintable(told[0]));
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.LogText().find(told[0].toStdString()) != std::string::npos, 5000);
    }

    // A double-click on a group header or on empty space neither unlocks the
    // list nor stops, starts or edits.
    void doubleClickOutsideAMicrophone() {
        QVERIFY(StartApp());
        Monitor(QStringLiteral("SIM-0001"));
        // Set by hand with no editor running, so the watcher has nothing to end the lock and only
        // the double-click could.
        List()->SetEditorRunning(true);
        const QPoint header = List()->visualRect(List()->Model()->index(1, 0)).center();
        // Near the lower left corner of the viewport. The next check proves that no row reaches
        // there; with a longer list or a lower window this point would hit an item.
        const QPoint empty(5, List()->viewport()->height() - 3);
        QVERIFY(!List()->indexAt(empty).isValid());
        for (const QPoint& at : {header, empty}) {
            QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
            QVERIFY(List()->IsEditorRunning());
            // Lets a stop or restart the double-click might have asked for run first, so that the
            // checks after it mean something.
            QVERIFY(Settle());
            QVERIFY(Engine()->IsStarted());
            QCOMPARE(Sn(Selected()), std::string("SIM-0001"));
            QVERIFY(!m_app->Watcher().Process());
        }
    }

    // "restart" waits for the closing copy and runs on even while it still
    // holds the guard.
    void restartRunsOnBesideHeldGuard() {
        QVERIFY(StartApp({}));
        CProcess restarted;
        restarted.SetStandardFiles("/dev/null", m_rig.Folder() + "/restart.out",
                                   m_rig.Folder() + "/restart.err");
        QVERIFY(restarted.Start(CStudioTestRig::SuiteProgram("kmVoxBench2"), {"restart"},
                                {"QT_QPA_PLATFORM=offscreen"}));
        QTest::qWait(2500); // past the 1.5 s wait
        // Still running after the wait, although the studio in this process was never closed and
        // keeps the guard.
        QVERIFY(restarted.IsRunning());
        restarted.Signal(SIGTERM);
        QVERIFY(restarted.Wait(std::chrono::seconds(20)));
        QCOMPARE(restarted.ExitCode(), 0);
    }

    // The program itself: start-up and shutdown log lines in order; SIGTERM
    // closes the window as its close button does (placement and split saved).
    void startupAndShutdownLog() {
        CProcess studio;
        studio.SetStandardFiles("/dev/null", m_rig.Folder() + "/studio.out", m_rig.Folder() + "/studio.err");
        QVERIFY(studio.Start(CStudioTestRig::SuiteProgram("kmVoxBench2"), {}, {"QT_QPA_PLATFORM=offscreen"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.LogText().find("CoreAudio: RebuildCapture") != std::string::npos,
                                 20000);
        QTest::qWait(500);
        studio.Signal(SIGTERM);
        QVERIFY(studio.Wait(std::chrono::seconds(20)));
        QCOMPARE(studio.ExitCode(), 0);
        const std::string log = m_rig.LogText();
        const char* ordered[] = {"kmVoxBench2 product version: [",
                                 "Create instance CKMAudioEngine",
                                 "CoreAudio: Init ...",
                                 "Close main window",
                                 "Destroy main window",
                                 "Shutdown corea audio ...",
                                 "CoreAudio: Shutdown OK",
                                 "Exit Instance ..."};
        // Each search begins where the previous line was found, so the lines must come in this
        // order, while other log lines may stand between them.
        size_t at = 0;
        for (const char* line : ordered) {
            const size_t found = log.find(line, at);
            QVERIFY2(found != std::string::npos, line);
            at = found;
        }
        // Loaded from disk after the program has ended, so it shows what closing by SIGTERM saved.
        CStudioSettings stored;
        QVERIFY(stored.ReadPlacement(L"Geometry").has_value());
        CRegistryKey splitter;
        QVERIFY(stored.Store()
                    .OpenKey(kmRegHive::CurrentUser, L"Software\\KELMARINE\\kmVoxBench2\\Splitter", KEY_READ,
                             splitter)
                    .ok());
        // Per-product profile folders from config.xml.
        QVERIFY(
            std::filesystem::is_directory(m_rig.Folder() + "/home/data/kelmarine/KMProfile/Kelmarine P420"));
    }

    // The split ratio survives a restart.
    void splitRatioRestored() {
        QVERIFY(StartApp());
        Frame()->resize(1200, 800);
        QTRY_VERIFY(Frame()->ChildView()->height() > 300);
        Frame()->ChildView()->SetSplitRatio(0.3);
        // Read back instead of taken as 0.3, so that the store and the restarted window are
        // compared with the ratio the view really took.
        const double ratio = Frame()->ChildView()->SplitRatio();
        // The studio has to end before the store is read, as its queued writes are then done.
        StopApp();
        QCOMPARE(Stored().ReadSplitter(), ratio);
        QVERIFY(StartApp());
        Frame()->resize(1200, 800);
        // Compared after resizing to the same size as before, with a tolerance because the panes
        // are laid out in whole pixels. It is polled because the layout follows the resize.
        QTRY_VERIFY(std::abs(Frame()->ChildView()->SplitRatio() - ratio) < 0.01);
    }
};

// Supplies main with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(StudioTests)
#include "StudioTests.moc"
