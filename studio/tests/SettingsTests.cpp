// The settings store without windows: defaults, reading order, exact round
// trips, the "Preview" rule, and the colour lists and label bits the ribbon
// handlers rely on.
#include <QtTest>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "CEditorWatcher.h"
#include "CStudioSettings.h"
#include "kmColorLists.h"
#include "kmPlatform/CProcess.h"
#include "kmRibbonTable.h"
#include "kmSupport/kmFolders.h"

// Drives the settings object against a store in a temporary folder and compares what a second
// object reads back, then checks the colour and label tables and the editor watcher. Values are
// set in memory, written by the settings' own thread and read again in two phases, so a test has
// to flush or destroy the writer before it loads a reader. The user hive is deleted before every
// test and data row, which lets each start from defaults.
class SettingsTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Each call makes a new store object over the same folders, so a reader does not share the
    // writer's object.
    CRegistryStore Store() const {
        const std::string folder = m_dir.path().toStdString();
        return CRegistryStore(folder, folder, folder + "/sysfs");
    }
    // Creates the key if it is absent, so a test that expects no hive file must not call this.
    CRegistryKey SettingsKey() const {
        CRegistryKey key;
        Store().CreateKey(kmRegHive::CurrentUser, L"Software\\KELMARINE\\kmVoxBench2\\Settings",
                          KEY_ALL_ACCESS, key);
        return key;
    }
    // Loads phase 1 and then phase 2, the order readingOrder() checks in the table; after phase 1
    // alone, colours, direction, volume and output would still be defaults.
    static CStudioSettings Loaded(CRegistryStore store) {
        CStudioSettings settings(std::move(store));
        settings.Load(1);
        settings.Load(2);
        return settings;
    }

private slots:
    // Qt Test calls this before each data row too, so a value stored for one row cannot reach the
    // next. A hive that does not exist is no error for remove_all.
    void init() { std::filesystem::remove_all(m_dir.path().toStdString() + "/current-user.hive"); }

    // Nothing stored: every value is its default, and reading writes nothing.
    void defaults_data() {
        // Integers, colours and floating-point values share one double column, which holds all of
        // these numbers exactly.
        QTest::addColumn<int>("setting");
        QTest::addColumn<double>("expected");
        const std::pair<kmSetting, double> rows[] = {
            {kmSetting::ModeWave, 1},
            {kmSetting::ModeSpectrum, 0},
            {kmSetting::SpectrumLabel, 0},
            {kmSetting::OpacitySpectrumIn, 50},
            {kmSetting::ShowHoldIn, 1},
            {kmSetting::ShowHoldOut, 1},
            {kmSetting::Preview, 1},
            {kmSetting::WindowFunc, 4},
            {kmSetting::SpectrumBound, 80},
            {kmSetting::WaveScale, 480},
            {kmSetting::ColorAxis, 0x808080},
            {kmSetting::ColorBkg, 0x363636},
            {kmSetting::ColorPeakMin, 0xEDDAC3},
            {kmSetting::ColorPeakMid, 0x00FFFF},
            {kmSetting::ColorPeakMax, 0x0000FF},
            {kmSetting::ColorWaveIn, 0xEDDAC3},
            {kmSetting::ColorWaveOut, 0xEDDAC3},
            {kmSetting::ColorSpectrumIn, 0xEDDAC3},
            {kmSetting::ColorSpectrumOut, 0xEDDAC3},
            {kmSetting::ColorSpectrumHoldIn, 0x3232C8},
            {kmSetting::ColorSpectrumHoldOut, 0x3232C8},
            {kmSetting::ColorSpectrum_LPF, 0x00FFFF},
            {kmSetting::ColorSpectrum_HPF_1, 0xFF00FF},
            {kmSetting::ColorSpectrum_HPF_2, 0xFFFF00},
            {kmSetting::ColorSpectrum_EQ, 0x0080FF},
            {kmSetting::WaveDirection, 1},
            {kmSetting::VolumeOutput, 0.5},
            {kmSetting::OutputID, 0},
        };
        // Rows carry the name from the settings table, so a failure shows which stored value is
        // concerned.
        for (const auto& [setting, expected] : rows)
            QTest::newRow(QString::fromWCharArray(kmSettingDefOf(setting).name).toUtf8().constData())
                << static_cast<int>(setting) << expected;
    }
    void defaults() {
        QFETCH(int, setting);
        QFETCH(double, expected);
        const CStudioSettings settings = Loaded(Store());
        const kmSetting id = static_cast<kmSetting>(setting);
        // The declared type picks the accessor, and whatever is neither Double nor Color is read
        // as an integer. The two text settings would not fit this and are checked in
        // defaultFolders().
        const double value = kmSettingDefOf(id).type == kmSettingType::Double ? settings.Float(id)
                             : kmSettingDefOf(id).type == kmSettingType::Color
                                 ? static_cast<double>(settings.Color(id))
                                 : settings.Int(id);
        QCOMPARE(value, expected);
        // Loading both phases must not create the hive; init() removed any earlier one, so a file
        // here could only come from reading.
        QVERIFY(!std::filesystem::exists(m_dir.path().toStdString() + "/current-user.hive"));
    }

    void defaultFolders() {
        const CStudioSettings settings = Loaded(Store());
        QCOMPARE(settings.Text(kmSetting::FolderLog), kmDefaultLogFolder());
        QCOMPARE(settings.Text(kmSetting::FolderProfile), kmDefaultProfileFolder());
    }

    // The reading order: folders and the first group before the folders are
    // made, colours, direction, volume and output after.
    void readingOrder() {
        std::vector<std::wstring> names;
        // Joining phase and name, as in "2:ColorAxis", lets one comparison cover both the order
        // and the phase of every entry.
        for (const kmSettingDef& def : kmSettingTable())
            names.push_back(std::to_wstring(def.phase) + L":" + def.name);
        const std::vector<std::wstring> expected{L"1:ModeWave",
                                                 L"1:ModeSpectrum",
                                                 L"1:SpectrumLabel",
                                                 L"1:OpacitySpectrumIn",
                                                 L"1:ShowHoldIn",
                                                 L"1:ShowHoldOut",
                                                 L"1:Preview",
                                                 L"1:WindowFunc",
                                                 L"1:SpectrumBound",
                                                 L"1:WaveScale",
                                                 L"1:FolderLog",
                                                 L"1:FolderProfile",
                                                 L"2:ColorAxis",
                                                 L"2:ColorBkg",
                                                 L"2:ColorPeakMin",
                                                 L"2:ColorPeakMid",
                                                 L"2:ColorPeakMax",
                                                 L"2:ColorWaveIn",
                                                 L"2:ColorWaveOut",
                                                 L"2:ColorSpectrumIn",
                                                 L"2:ColorSpectrumOut",
                                                 L"2:ColorSpectrumHoldIn",
                                                 L"2:ColorSpectrumHoldOut",
                                                 L"2:ColorSpectrum_LPF",
                                                 L"2:ColorSpectrum_HPF_1",
                                                 L"2:ColorSpectrum_HPF_2",
                                                 L"2:ColorSpectrum_EQ",
                                                 L"2:WaveDirection",
                                                 L"2:VolumeOutput",
                                                 L"2:OutputID"};
        QVERIFY(names == expected);
        // Phase 1 leaves the values of phase 2 alone.
        SettingsKey().SetDword(L"ColorAxis", 0x123456);
        // WaveScale belongs to phase 1 and ColorAxis to phase 2; both are stored before the
        // settings object is made, so only the phase decides which one shows.
        SettingsKey().SetDword(L"WaveScale", 60);
        CStudioSettings settings(Store());
        settings.Load(1);
        QCOMPARE(settings.Int(kmSetting::WaveScale), 60);
        // Still the default, although 0x123456 is already in the store.
        QCOMPARE(settings.Color(kmSetting::ColorAxis), 0x808080ul);
        settings.Load(2);
        QCOMPARE(settings.Color(kmSetting::ColorAxis), 0x123456ul);
    }

    // Written values come back exactly, also floats that have no short decimal form.
    void roundTrip() {
        CStudioSettings writer(Store());
        const float volumes[] = {0.5f, 0.0f, 1.0f, 0.123f, 0.999f};
        for (float volume : volumes) {
            // The float is stored as a double. Widening is exact and narrowing gives the same
            // float back, so even 0.123f must return unchanged.
            writer.SetFloat(kmSetting::VolumeOutput, volume);
            QVERIFY(writer.Flush());
            const float back = Loaded(Store()).Float(kmSetting::VolumeOutput);
            // Compares the bytes, because QCOMPARE on floats accepts values that are merely close.
            QVERIFY(std::memcmp(&back, &volume, sizeof back) == 0);
        }
        writer.SetColor(kmSetting::ColorSpectrum_EQ, 0x00A1B2C3);
        writer.SetInt(kmSetting::SpectrumLabel, 0x0F0F);
        writer.SetInt(kmSetting::OutputID, 3);
        // The two characters outside ASCII check that the text survives the store's encoding.
        writer.SetText(kmSetting::FolderLog, L"/tmp/logs \u00e9\u4e2d");
        // 0.3125 is 5/16 and so has an exact binary form.
        writer.WriteSplitter(0.3125);
        QVERIFY(writer.Flush());
        const CStudioSettings reader = Loaded(Store());
        QCOMPARE(reader.Color(kmSetting::ColorSpectrum_EQ), 0x00A1B2C3ul);
        QCOMPARE(reader.Int(kmSetting::SpectrumLabel), 0x0F0F);
        QCOMPARE(reader.Int(kmSetting::OutputID), 3);
        QCOMPARE(reader.Text(kmSetting::FolderLog), std::wstring(L"/tmp/logs \u00e9\u4e2d"));
        QCOMPARE(reader.ReadSplitter(), 0.3125);
        // The volume is a double entry in the hive: 0.5 as its 8 bytes.
        std::vector<uint8_t> bytes;
        // The loop above left 0.999 as the volume, so a value with simple bytes is set before the
        // raw entry is read.
        writer.SetFloat(kmSetting::VolumeOutput, 0.5f);
        QVERIFY(writer.Flush());
        QVERIFY(SettingsKey().QueryBinary(L"VolumeOutput", bytes).ok());
        // As a double 0.5 is 0x3FE0000000000000; with the low byte first, e0 and 3f come last.
        QCOMPARE(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xe0, 0x3f}));
    }

    // The writes run on the settings' own thread: a burst of changes is in the
    // store once the settings end (nothing queued is lost at exit), the last
    // value of each setting wins, and a write that fails reaches the failure
    // handler with the value's name and the store's reason, the value staying
    // in memory.
    void writesOffTheCallersThread() {
        {
            CStudioSettings writer(Store());
            for (int i = 0; i <= 40; ++i) {
                // Queues 41 values for each of the two settings without waiting; the last ones are
                // 40 and 40/40 = 1.0, which the reader must find.
                writer.SetInt(kmSetting::OutputID, i);
                writer.SetFloat(kmSetting::VolumeOutput, float(i) / 40.0f);
            }
            // The length is given because these are raw bytes and not a text.
            writer.WritePlacement(L"Geometry", QByteArray("\x01\x02\x03", 3));
        } // no Flush: the destructor finishes the queued writes
        // Loaded only after the block has ended, since the writer's destructor is what completes
        // the queue.
        const CStudioSettings reader = Loaded(Store());
        QCOMPARE(reader.Int(kmSetting::OutputID), 40);
        QCOMPARE(reader.Float(kmSetting::VolumeOutput), 1.0f);
        // A missing entry turns into an empty array and fails the comparison, so the optional is
        // never read while empty.
        QCOMPARE(reader.ReadPlacement(L"Geometry").value_or(QByteArray()), QByteArray("\x01\x02\x03", 3));

        // A hive folder that is a file: no write can succeed.
        const std::string blocked = m_dir.path().toStdString() + "/blocked";
        // No folder can be created below a regular file, whatever rights the test runs with. The
        // temporary stream closes at the end of the statement, so the file is there before the
        // store is built.
        std::ofstream(blocked) << "not a folder";
        CStudioSettings writer(CRegistryStore(blocked + "/user", blocked + "/machine", blocked + "/sysfs"));
        // The handler fills these from the settings' thread, hence the mutex. It captures them by
        // reference and they end before the writer does, so the last Flush must leave nothing
        // queued.
        std::mutex lock;
        std::vector<std::pair<std::wstring, std::string>> failures;
        std::thread::id failedOn;
        writer.SetFailureHandler([&](const std::wstring& name, const std::string& reason) {
            std::lock_guard guard(lock);
            failures.push_back({name, reason});
            failedOn = std::this_thread::get_id();
        });
        writer.SetInt(kmSetting::OutputID, 7);
        // Flush waits for the queue and returns false when a write has failed, so the handler has
        // run by the time the list is checked.
        QVERIFY(!writer.Flush());
        QCOMPARE(writer.Int(kmSetting::OutputID), 7);
        // A failure counts for one Flush only, and the failed write is not tried again: the list
        // below still holds a single entry.
        QVERIFY(writer.Flush()); // nothing failed since
        std::lock_guard guard(lock);
        QCOMPARE(failures.size(), size_t(1));
        QCOMPARE(failures[0].first, std::wstring(L"Settings\\OutputID"));
        // The reason has to mention the path that could not be used; the second argument prints
        // the whole reason if it does not.
        QVERIFY2(failures[0].second.find("blocked") != std::string::npos, failures[0].second.c_str());
        QVERIFY(failedOn != std::this_thread::get_id());
    }

    // "Preview" is on only for exactly 1; a mistyped value is its default.
    void previewAndMistypedValues_data() {
        // Unsigned, so that 0xFFFFFFFF fits and is stored as it stands.
        QTest::addColumn<uint>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 is on") << 1u << 1;
        QTest::newRow("0 is off") << 0u << 0;
        QTest::newRow("2 is off") << 2u << 0;
        QTest::newRow("0xFFFFFFFF is off") << 0xFFFFFFFFu << 0;
    }
    void previewAndMistypedValues() {
        QFETCH(uint, stored);
        QFETCH(int, expected);
        SettingsKey().SetDword(L"Preview", stored);
        QCOMPARE(Loaded(Store()).Int(kmSetting::Preview), expected);
    }
    void mistypedValueYieldsDefault() {
        // Each value has the wrong type but tempting content: "240" must not be parsed into 240,
        // nor the integer 1 taken as full volume.
        SettingsKey().SetString(L"WaveScale", L"240");
        SettingsKey().SetDword(L"VolumeOutput", 1);
        const CStudioSettings settings = Loaded(Store());
        QCOMPARE(settings.Int(kmSetting::WaveScale), 480);
        QCOMPARE(settings.Float(kmSetting::VolumeOutput), 0.5f);
        // A value of another type is not damage, so the hive must still pass its check.
        QCOMPARE(Store().Check(kmRegHive::CurrentUser).code, static_cast<LONG>(ERROR_SUCCESS));
    }

    // "Show ..." buttons toggle bits 0-3 and 8-11 in id order.
    void labelBits() {
        const unsigned expected[] = {1, 2, 4, 8, 256, 512, 1024, 2048};
        // The eight ids fall into two runs of four: 33036 to 33039 give bits 0 to 3, and 33040 to
        // 33043 give bits 8 to 11. So 33041, the sixth, gives bit 9, which is 512.
        for (unsigned id = 33036; id <= 33043; ++id)
            QCOMPARE(kmLabelBit(id), expected[id - 33036]);
        // The ids on either side of the range give 0, so they toggle no label.
        QCOMPARE(kmLabelBit(33035), 0u);
        QCOMPARE(kmLabelBit(33044), 0u);
    }

    // Three groups of 10, 50 and 10 colours; the shades' named examples.
    void colorGroups() {
        const auto& groups = kmColorGroups();
        QCOMPARE(groups.size(), size_t(3));
        QCOMPARE(groups[0].colors.size(), size_t(10));
        QCOMPARE(groups[1].colors.size(), size_t(50));
        QCOMPARE(groups[2].colors.size(), size_t(10));
        QCOMPARE(groups[1].colors[0].color, QColor(242, 242, 242)); // White, Darker 5%
        QCOMPARE(groups[1].colors[0].nameId, 3070u);
        QCOMPARE(groups[1].colors[1].color, QColor(127, 127, 127)); // Black, Lighter 50%
        // Checking the first and last entry ties the name ids to the positions: 3070 + 49 = 3119.
        QCOMPARE(groups[1].colors[49].nameId, 3119u);
        // Orange, Darker 50%: half of each channel of 245,150,70.
        QCOMPARE(groups[1].colors[49].color, QColor(122, 75, 35));
        // Every darker shade of a coloured theme colour keeps its hue: its
        // channels are the theme colour's times one factor (to the rounding).
        for (int row = 0; row < 5; ++row)
            for (int column = 3; column < 10; ++column) {
                const kmShadeStep step = kmShadeStepOf(row, column);
                // Lighter steps are left out, because moving towards white does not multiply the
                // three channels by one factor.
                if (!step.darker)
                    continue;
                const QColor base = groups[0].colors[static_cast<size_t>(column)].color;
                // The shades lie row by row, ten to a row, in the column order of the theme
                // colours: row 4, column 9 is index 49.
                const QColor shade = groups[1].colors[static_cast<size_t>(row * 10 + column)].color;
                // A step of 50 percent gives 0.5, so 245 is expected near 122.5; the limit of 1.0
                // below allows for the lost fraction.
                const double factor = 1.0 - step.percent / 100.0;
                for (const auto& [b, s] :
                     {std::pair{base.red(), shade.red()}, std::pair{base.green(), shade.green()},
                      std::pair{base.blue(), shade.blue()}})
                    QVERIFY2(std::abs(b * factor - s) < 1.0,
                             qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
            }
        QCOMPARE(groups[2].colors[8].color, QColor(0, 36, 95));
        // The three channel bytes differ, so a conversion that mixes up channels in one direction
        // only would be noticed.
        QCOMPARE(kmColorToRef(kmColorFromRef(0x00C86432)), 0x00C86432ul);
    }

    // Ending a known editor that takes its time (here: one that ignores the
    // request) returns at once; the watcher forces it after the grace and reaps it.
    void watcherEndsAnEditorWithoutWaiting() {
        // Declared before the watcher that is given it, so it also outlives the watcher.
        std::atomic<uint8_t> flag{1};
        CEditorWatcher watcher(flag, std::chrono::milliseconds(50), std::chrono::milliseconds(300));
        watcher.Start();
        // Held by a shared pointer, so the test can still question the process after the watcher
        // has let go of it.
        auto editor = std::make_shared<CProcess>();
        // An ignored signal stays ignored across exec, so sleep does not react to TERM either;
        // exec also keeps the process id, so Pid() goes on naming the right process.
        QVERIFY(editor->Start("/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}));
        const std::string comm = "/proc/" + std::to_string(editor->Pid()) + "/comm";
        // Reads the process name anew on each call; it changes from the shell's to "sleep" at the
        // exec, which comes after the trap.
        const auto name = [&comm] {
            std::ifstream file(comm);
            std::string text;
            std::getline(file, text);
            return text;
        };
        QTRY_COMPARE(name(), std::string("sleep")); // the request is ignored from here on
        watcher.SetProcess(editor);

        watcher.TerminateProcess();
        // The watcher gives up its current process at once, while the editor itself is still
        // running and is counted as ending.
        QVERIFY(!watcher.Process());
        QVERIFY(editor->IsRunning());
        QCOMPARE(watcher.EndingCount(), size_t(1));
        // Far longer than the watcher's own 300 ms, so that a slow machine does not fail the test.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.EndingCount(), size_t(0), 10000);
        // A wait of zero succeeds only if the process has already ended.
        QVERIFY(editor->Wait(std::chrono::milliseconds(0)));
        // SIGKILL shows that the end was forced, as a process that obeyed the request would report
        // SIGTERM.
        QCOMPARE(editor->TermSignal(), SIGKILL);
        QCOMPARE(flag.load(), uint8_t(1)); // not the editor's normal exit
        watcher.Stop();
    }
};

// Starts without a GUI application, so these tests need no display; QColor works without one.
QTEST_GUILESS_MAIN(SettingsTests)
#include "SettingsTests.moc"
