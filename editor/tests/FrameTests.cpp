// The editor in this process against a simulated microphone (kmMicSim and its
// wire log): start-up per model, the command line, the profile commands on a
// temporary folder, apply with a microphone that rejects set commands, reset
// with the wait dialog's progress. Questions are answered by script.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/CWaitDialog.h"
#include "kmEditorTestRig.h"
#include "kmPlatform/kmRegistry.h"

using namespace kmEditorTest;
namespace fs = std::filesystem;

namespace {

// The German-language test writes UILanguage under this key before it starts the editor.
const std::wstring kSettingsKey = L"Software\\KELMARINE\\kmVoxBench2\\Settings";

// Builds a main-style argument array with API 1 and firmware 16 fixed, and passes it through the
// editor's own conversion. The local strings own the text that argv points into, so they must live
// until Arguments returns.
std::vector<std::wstring> Args(const std::string& serial, const std::string& product,
                               const std::string& name) {
    const std::string sn = "/SN:" + serial, dn = "/DN:" + product, fn = "/FN:" + name;
    const char* argv[] = {"DspTuner1", sn.c_str(), "/API:1", "/FW:16", dn.c_str(), fn.c_str()};
    // The count must match the entries of argv, program name included.
    return CDspTuner1App::Arguments(6, const_cast<char**>(argv));
}

// A page that the model lacks can still be in the tab widget but hidden, so visibility decides
// here and not the tab count.
QStringList ShownTabs(const CMainFrame& frame) {
    QStringList shown;
    const CControlTab* tabs = frame.View()->Tabs();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            shown << tabs->tabText(i).trimmed();
    return shown;
}

QStringList ComboItems(const CMainFrame& frame) {
    QStringList items;
    for (int i = 0; i < frame.ProfileCombo()->count(); ++i)
        items << frame.ProfileCombo()->itemText(i);
    return items;
}

// The requests after the n-th one, as a list of texts.
std::vector<std::string> After(const std::vector<std::string>& all, size_t n) {
    // The guard keeps begin() + n inside the vector. With 10 requests and n = 7 the last three
    // come back; with n = 10 the list is empty.
    return n >= all.size() ? std::vector<std::string>{}
                           : std::vector<std::string>(all.begin() + n, all.end());
}

// Compares whole lines, so "09 64" does not count a longer request that merely starts with those
// bytes.
size_t Count(const std::vector<std::string>& lines, const std::string& what) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), what));
}

// The lines of the apply dialog once its worker is done; "Close" is clicked, and
// the frame is free again (the connection restarted, the pages read).
// `returnedAtOnce`: the command returned while the apply still ran.
QStringList RunApply(CMainFrame& frame, bool* returnedAtOnce = nullptr) {
    // Filled by the lambda below when the worker reports its end, so it stays empty while the
    // apply is still running. The lambdas hold it by reference.
    QStringList lines;
    QObject::connect(&frame, &CMainFrame::applyDialogOpened, &frame, [&lines](CProfileApply* dialog) {
        QObject::connect(dialog, &CProfileApply::workerFinished, dialog, [&lines, dialog] {
            for (int i = 0; i < dialog->Tree()->topLevelItemCount(); ++i)
                lines << dialog->Tree()->topLevelItem(i)->text(0);
            // Queued, so the click runs from the event loop after the workerFinished handlers have
            // returned, not in the middle of the signal that is still being delivered.
            QMetaObject::invokeMethod(dialog->CloseButton(), &QPushButton::click, Qt::QueuedConnection);
        });
    });
    frame.ApplyProfile();
    // Must be read before the wait below: busy with no lines yet means that ApplyProfile came back
    // before the worker had finished.
    if (returnedAtOnce != nullptr)
        *returnedAtOnce = frame.IsBusy() && lines.isEmpty();
    // A timeout is reported as an extra line, so the callers' checks on the number and text of the
    // lines fail instead of the test hanging.
    if (!WaitFor([&frame] { return !frame.IsBusy(); }))
        lines << QStringLiteral("(the frame stayed busy)");
    // Drops every connection to this signal, whoever made it. Without this a later apply on the
    // same frame would write into a list that no longer exists.
    QObject::disconnect(&frame, &CMainFrame::applyDialogOpened, nullptr, nullptr);
    return lines;
}

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test function and each data
// row, so every row gets its own simulator and editor while the rig is shared. A function named
// with _data supplies the rows for the test of the same name.
class FrameTests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void startUp_data();
    void startUp();
    void profileCommands();
    void profileFailuresAreToldInTheUsersLanguage_data();
    void profileFailuresAreToldInTheUsersLanguage();
    void applyRetriesARejectedStep();
    void applyStopsAtAStepThatAlwaysFails();
    void resetShowsItsProgressAndRestoresTheFactorySettings();

private:
    // Starts the editor on the simulator's microphone; null when the start-up failed.
    CDspTuner1App* StartEditor(const std::string& serial, const std::string& product,
                               const std::string& name);

    // Members are destroyed in reverse order: the editor first, then the prompts it was built
    // with, then the rig. Keep m_editor last, because the running editor takes its answers from
    // m_prompts.
    std::unique_ptr<CRig> m_rig;
    CScriptedPrompts m_prompts;
    std::unique_ptr<CDspTuner1App> m_editor;
};

void FrameTests::initTestCase() {
    m_rig = std::make_unique<CRig>();
    kmUi::ApplyDarkTheme(*qApp);
    QApplication::setQuitOnLastWindowClosed(false); // the frames close here without an event loop to end
}

// Both folders are emptied before the two settings are written, so no profile or setting of an
// earlier row carries over. A failed removal is ignored through ec, whereas create_directories
// throws if it can't make the folder.
void FrameTests::init() {
    m_prompts = CScriptedPrompts();
    std::error_code ec;
    fs::remove_all(m_rig->Folder() + "/registry", ec);
    fs::remove_all(m_rig->ProfileRoot(), ec);
    fs::create_directories(m_rig->ProfileRoot());
    WriteUserString(L"FolderLog", m_rig->LogFolder());
    WriteUserString(L"FolderProfile", m_rig->ProfileRoot());
}

// Runs after a failed check too, which is why the tests don't release anything themselves. The
// editor goes first, so that it is not left talking to a simulator that has stopped.
void FrameTests::cleanup() {
    m_editor.reset();
    m_rig->StopSim();
}

// Returns once the first page reads are done, so tests can count wire requests from a settled
// state. The pointer stays owned by m_editor and is valid until cleanup or the next call. Null
// means that InitInstance failed or the frame was still busy when the wait ran out.
CDspTuner1App* FrameTests::StartEditor(const std::string& serial, const std::string& product,
                                       const std::string& name) {
    kmEditorOptions options;
    options.watchRemoval = false;
    // The pauses are set to zero to keep the tests quick; the number of retries is left as the
    // program has it.
    options.apply.stepPause = std::chrono::milliseconds(0);
    options.apply.restartPause = std::chrono::milliseconds(0);
    options.reset.afterCommand = std::chrono::milliseconds(0);
    // The reset test counts 101 passes, so at 8 ms each the whole wait is roughly 0.8 s.
    // Shortening it could end the wait before the simulated microphone is back.
    options.reset.passPause = std::chrono::milliseconds(8); // longer in all than the microphone's restart
    options.reset.restartPause = std::chrono::milliseconds(0);
    // The timer itself still runs, which the TimerRunning checks rely on; its first tick just lies
    // beyond the end of the test.
    options.timerPeriod = std::chrono::hours(1); // no live read-out in the wire logs here
    m_editor = std::make_unique<CDspTuner1App>(m_prompts, options);
    if (!m_editor->InitInstance(Args(serial, product, name)))
        return nullptr;
    // The pages read the microphone on the link thread; the commands wait for them.
    if (!WaitFor([this] { return !m_editor->Frame()->IsBusy(); }))
        return nullptr;
    return m_editor.get();
}

// The program's arguments as the studio passes them, through the editor's own conversion.
void FrameTests::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("api");
    QTest::addColumn<QString>("friendly");
    // The umlaut checks that a name given as UTF-8 bytes arrives intact as wide characters.
    QTest::newRow("studio") << QStringList{"/SN:AB12", "/API:3", "/FW:17", "/DN:Q3100", "/FN:Küchen-Mikrofon"}
                            << 0 << "AB12" << 3 << QString::fromUtf8("Küchen-Mikrofon");
    // The version is kept in eight bits: 300 - 256 = 44. The command line is still accepted with
    // state 0.
    QTest::newRow("8-bit API") << QStringList{"/SN:x", "/API:300"} << 0 << "x" << 44 << "";
    // Text that is not a number is no error either: it gives version 0 and state 0.
    QTest::newRow("abc as 0") << QStringList{"/SN:x", "/API:abc"} << 0 << "x" << 0 << "";
    // An option without its colon and value gives state 2, which differs from the state 3 of an
    // unknown option and the state 4 of an empty command line.
    QTest::newRow("incomplete") << QStringList{"/SN"} << 2 << "" << 0 << "";
    QTest::newRow("unknown option") << QStringList{"/XY:1"} << 3 << "" << 0 << "";
    QTest::newRow("nothing") << QStringList{} << 4 << "" << 0 << "";
}

void FrameTests::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, state);
    QFETCH(QString, serial);
    QFETCH(int, api);
    QFETCH(QString, friendly);
    // Owns the bytes that argv points into. The pointers are taken in a second loop, once this
    // vector has stopped growing, and it must outlive the parse.
    std::vector<QByteArray> utf8{QByteArray("DspTuner1")};
    for (const QString& a : args)
        utf8.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : utf8)
        argv.push_back(a.data());
    kmEditorCommandLine parsed;
    // The fields below are compared after a refused command line as well, so a failed parse must
    // leave them at their starting values.
    QCOMPARE(kmParseEditorCommandLine(CDspTuner1App::Arguments(static_cast<int>(argv.size()), argv.data()),
                                      parsed),
             state);
    QCOMPARE(QString::fromStdWString(parsed.serialNumber), serial);
    QCOMPARE(int(parsed.apiVersion), api);
    QCOMPARE(QString::fromStdWString(parsed.friendlyName), friendly);
}

void FrameTests::startUp_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QStringList>("pageReads");
    // The three level pages are present on each known model and account for the five common reads.
    // The direction page adds "04 00", the analog volume page "10 09" and the power page "10 0A".
    const QStringList level{"DSP Volume\\ALC", "LPF\\HPF 1\\HPF 2", "Equalizer"};
    const QStringList common{"08 00", "08 01", "08 02", "08 03", "08 04"};
    QTest::newRow("model 0") << "CP2114 USB-Audio Bridge"
                             << level + QStringList{"Beam\\Zoom\\Direction volume"}
                             << common + QStringList{"04 00"};
    // Written in lower case on purpose: the product name must be matched without regard to case.
    QTest::newRow("model 2") << "q3100"
                             << level + QStringList{"Beam\\Zoom\\Direction volume", "Output analog volume"}
                             << common + QStringList{"04 00", "10 09"};
    QTest::newRow("model 3") << "Q110" << level + QStringList{"Output analog volume"}
                             << common + QStringList{"10 09"};
    QTest::newRow("model 4") << "P420" << level + QStringList{"Output analog volume", "Power Out Loop"}
                             << common + QStringList{"10 09", "10 0A"};
    // An unknown product is no start-up failure: the editor opens with no pages and sends no page
    // reads.
    QTest::newRow("unknown product") << "Z900" << QStringList{} << QStringList{};
}

void FrameTests::startUp() {
    QFETCH(QString, product);
    QFETCH(QStringList, tabs);
    QFETCH(QStringList, pageReads);
    QVERIFY(m_rig->StartSim({"MIC7:" + product.toStdString()}));
    // The simulator knows the microphone as "MIC7" and the editor is given "mic7", so the serial
    // number has to match regardless of case. The window title keeps the spelling of the command
    // line.
    CDspTuner1App* editor = StartEditor("mic7", product.toStdString(), "Desk Mic");
    QVERIFY(editor != nullptr);
    CMainFrame& frame = *editor->Frame();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.windowTitle(), QStringLiteral("Desk Mic - S/N: mic7"));
    QCOMPARE(ShownTabs(frame), tabs);
    QVERIFY(frame.TimerRunning());
    // No profile folder exists for this name, so the list holds just its heading entry.
    QCOMPARE(ComboItems(frame), QStringList{"Select Profile"});

    // The start-up reads of the device link, then each page's own reads in tab order.
    const std::vector<std::string> requests = m_rig->Wire("MIC7", '>');
    QVERIFY(!requests.empty());
    QCOMPARE(requests.front(), std::string("03"));
    // Guards the unsigned subtraction below, which would wrap to a huge index if there were fewer
    // requests than page reads.
    QVERIFY(requests.size() >= static_cast<size_t>(pageReads.size()));
    QStringList tail;
    for (size_t i = requests.size() - static_cast<size_t>(pageReads.size()); i < requests.size(); ++i)
        tail << QString::fromStdString(requests[i]);
    QCOMPARE(tail, pageReads);
    // Six reads are common to all models, and one is added for each of the three optional pages.
    // For q3100 that is 6 + 1 + 1 = 8 start-up reads, followed by 7 page reads, 15 requests in
    // all.
    const size_t startupReads = requests.size() - static_cast<size_t>(pageReads.size());
    QCOMPARE(startupReads, static_cast<size_t>(6 + (tabs.contains("Beam\\Zoom\\Direction volume") ? 1 : 0) +
                                               (tabs.contains("Output analog volume") ? 1 : 0) +
                                               (tabs.contains("Power Out Loop") ? 1 : 0)));

    // The placement is kept on close under "DspTuner1".
    frame.close();
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\KELMARINE\\DspTuner1\\WindowPlacement", 0, KEY_READ,
                          &key),
             LONG(ERROR_SUCCESS));
    DWORD type = 0, size = 0;
    // With a null data pointer the call yields the type and size alone; the placement's content is
    // not compared.
    QCOMPARE(RegQueryValueEx(key, L"DspTuner1", nullptr, &type, nullptr, &size), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    QCOMPARE(type, DWORD(REG_BINARY));
    QCOMPARE(editor->ExitInstance(), 0xAA);
}

void FrameTests::profileCommands() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    // The folder carries the friendly name given to StartEditor. It is filled before the start
    // because the editor lists the profiles when it comes up.
    const std::string folder = m_rig->ProfileRoot() + "/Kelmarine Q3100/";
    fs::create_directories(folder);
    {
        CProfile existing;
        existing.values[kmMic::DspVolume] = L"100";
        existing.path = std::wstring(folder.begin(), folder.end()) + L"Existing.profile";
        // The 2 is the model number of the Q3100, as in the start-up rows; the same number is
        // passed to Load and Fill.
        QVERIFY(existing.Write(2));
    }
    CDspTuner1App* editor = StartEditor("Q31", "Q3100", "Kelmarine Q3100");
    QVERIFY(editor != nullptr);
    CMainFrame& frame = *editor->Frame();
    QCOMPARE(ComboItems(frame), (QStringList{"Select Profile", "Existing"}));
    // These four commands need a selected profile, so they are off while the list stands on its
    // heading and come on after the save below.
    for (int id : {161, 163, 164, 165})
        QVERIFY2(!frame.Command(id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(frame.Command(162)->isEnabled() && frame.Command(166)->isEnabled());

    // Save as: the pages' values (the microphone's factory settings) in a new file.
    m_prompts.names = {QStringLiteral("Desk")};
    frame.SaveProfileAs();
    QCOMPARE(m_prompts.namesAsked, QStringList{""});
    QCOMPARE(ComboItems(frame), (QStringList{"Select Profile", "Existing", "Desk"}));
    // Index 0 is the heading and "Existing" is 1. The new profile is appended and selected, not
    // sorted in: by name "Desk" would come first.
    QCOMPARE(frame.ProfileCombo()->currentIndex(), 2);
    for (int id : {161, 163, 164, 165})
        QVERIFY(frame.Command(id)->isEnabled());
    CProfile desk;
    QVERIFY(desk.Load(QString::fromStdString(folder + "Desk.profile").toStdWString(), 2));
    QCOMPARE(desk.values[kmMic::DspVolume], std::wstring(L"145"));
    QCOMPARE(desk.values[kmMic::EQ_3_BW_MODE], std::wstring(L"21"));
    QCOMPARE(desk.values[kmMic::OUT_VOLUME], std::wstring(L"24"));
    QCOMPARE(desk.values[kmMic::TPA], std::wstring()); // model 2 has none

    // A name that would leave the folder is refused with a message; nothing is written anywhere.
    m_prompts.names = {QStringLiteral("../Escape")};
    frame.SaveProfileAs();
    // Exactly one message for the refused name; the successful save before it told nothing.
    QCOMPARE(m_prompts.told.size(), 1);
    QVERIFY(m_prompts.told.front().contains("would leave its folder"));
    // "../Escape" seen from the microphone's folder would land here, one level up in the profile
    // root.
    QVERIFY(!fs::exists(m_rig->ProfileRoot() + "/Escape.profile"));
    QCOMPARE(ComboItems(frame), (QStringList{"Select Profile", "Existing", "Desk"}));

    // Save writes the pages' values into the selected file's attributes.
    {
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // SaveProfile reads it. The file holds just two attributes, with values that differ from
        // the pages: saving must turn 1 into 145 and 9 into 0.
        std::ofstream(folder + "Desk.profile") << "<?xml version=\"1.0\"?>\n<Profile><Device DspVolume=\"1\" "
                                                  "LPF=\"9\"/></Profile>\n";
    }
    frame.SaveProfile();
    QVERIFY(desk.Load(QString::fromStdString(folder + "Desk.profile").toStdWString(), 2));
    QCOMPARE(desk.values[kmMic::DspVolume], std::wstring(L"145"));
    QCOMPARE(desk.values[kmMic::LPF], std::wstring(L"0"));
    QCOMPARE(desk.values[kmMic::HPF_1], std::wstring()); // no attribute is added

    // Rename: the file moves, the list keeps the position.
    m_prompts.names = {QStringLiteral("Booth")};
    frame.RenameProfile();
    // The prompt offers the current name as its starting text.
    QCOMPARE(m_prompts.namesAsked.back(), QStringLiteral("Desk"));
    QVERIFY(!fs::exists(folder + "Desk.profile"));
    QVERIFY(fs::exists(folder + "Booth.profile"));
    QCOMPARE(ComboItems(frame), (QStringList{"Select Profile", "Existing", "Booth"}));
    QCOMPARE(frame.ProfileCombo()->currentIndex(), 2);

    // Remove asks first; No keeps the file.
    m_prompts.answers = {false, true};
    // Answers are used up in order: this call gets the No, the second call below the Yes.
    frame.RemoveProfile();
    QCOMPARE(m_prompts.asked.back(), QStringLiteral("Remove profile: Booth"));
    QVERIFY(fs::exists(folder + "Booth.profile"));
    frame.RemoveProfile();
    QVERIFY(!fs::exists(folder + "Booth.profile"));
    QCOMPARE(ComboItems(frame), (QStringList{"Select Profile", "Existing"}));
    // With its profile gone, the selection falls back to the heading and the profile commands go
    // off again.
    QCOMPARE(frame.ProfileCombo()->currentIndex(), 0);
    QVERIFY(!frame.Command(165)->isEnabled());
    QVERIFY(fs::exists(folder + "Existing.profile"));
}

// A failed profile command is told in the language the studio chose: the
// sentence from the editor's string table, then the file layer's detail.
void FrameTests::profileFailuresAreToldInTheUsersLanguage_data() {
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<QString>("name"); // given to "Save profile as"
    QTest::addColumn<QString>("told"); // the message's first line
    QTest::addColumn<QString>("detail");
    QTest::newRow("a name that leaves the folder")
        << "Kelmarine Q3100"
        << "../Escape"
        << "Das Profil konnte nicht unter dem neuen Namen gespeichert werden."
        << "would leave its folder";
    // A friendly name of ".." would point out of the profile root, so the editor must report that
    // there is no folder before any file is involved.
    QTest::newRow("no profile folder") << ".."
                                       << "Desk"
                                       << "Dieses Mikrofon hat keinen Profilordner: sein Name kann keinen "
                                          "Ordner benennen."
                                       << "";
}

void FrameTests::profileFailuresAreToldInTheUsersLanguage() {
    QFETCH(QString, friendlyName);
    QFETCH(QString, name);
    QFETCH(QString, told);
    QFETCH(QString, detail);
    HKEY key = nullptr;
    QVERIFY(RegCreateKeyEx(HKEY_CURRENT_USER, kSettingsKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                           nullptr) == ERROR_SUCCESS);
    // 1031 (0x0407) is the Windows language identifier for German. It is stored before StartEditor
    // so that the editor finds it when it starts.
    const DWORD german = 1031;
    RegSetValueEx(key, L"UILanguage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&german), sizeof german);
    RegCloseKey(key);
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    CDspTuner1App* editor = StartEditor("Q31", "Q3100", friendlyName.toStdString());
    QVERIFY(editor != nullptr);
    m_prompts.names = {name};
    editor->Frame()->SaveProfileAs();
    QCOMPARE(m_prompts.told.size(), 1);
    // Just the first line is compared exactly, because the file layer's detail follows on later
    // lines and is checked by its key phrase.
    QCOMPARE(m_prompts.told.front().section(QLatin1Char('\n'), 0, 0), told);
    QVERIFY2(m_prompts.told.front().contains(detail), qPrintable(m_prompts.told.front()));
    QVERIFY(m_rig->LogText().find("<Error> ") != std::string::npos);
}

void FrameTests::applyRetriesARejectedStep() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    const std::string folder = m_rig->ProfileRoot() + "/Kelmarine Q3100/";
    fs::create_directories(folder);
    {
        CProfile studio;
        studio.path = QString::fromStdString(folder + "Studio.profile").toStdWString();
        DspParams params;
        params.DspVolume = 100;
        params.LPF = 3;
        params.DirZoom = 77;
        params.OUT_VOLUME = 30;
        // Steps through the five equalizer bands by adding to the field number, so the five gain
        // fields must be consecutive in kmMic::Field, and the five mode fields likewise.
        for (int b = 0; b < 5; ++b) {
            params[static_cast<kmMic::Field>(kmMic::EQ_1_GAIN + b)] = 29;
            params[static_cast<kmMic::Field>(kmMic::EQ_1_BW_MODE + b)] = 0x11;
        }
        params.ALC_REF_VALUE = 145;
        studio.Fill(params, 2);
        QVERIFY(studio.Write(2));
    }
    CDspTuner1App* editor = StartEditor("Q31", "Q3100", "Kelmarine Q3100");
    QVERIFY(editor != nullptr);
    CMainFrame& frame = *editor->Frame();
    frame.ProfileCombo()->setCurrentIndex(1);
    // Qt does not emit activated when the index is set from code, so the signal is sent by hand to
    // stand for the user's choice. Index 1 is "Studio", the one profile after the heading.
    emit frame.ProfileCombo()->activated(1);
    QVERIFY(frame.Command(165)->isEnabled());

    // The simulator is told to reject three set commands. This comes after the start-up so that
    // the rejections fall on the apply.
    QCOMPARE(m_rig->Ctl({"fail", "Q31", "3"}), 0);
    // Marks where the start-up requests end, so that the counts below cover the apply and what
    // follows it.
    const size_t before = m_rig->Wire("Q31", '>').size();
    m_prompts.answers = {true};
    bool returnedAtOnce = false;
    const QStringList lines = RunApply(frame, &returnedAtOnce);
    QCOMPARE(m_prompts.asked, QStringList{"Apply data selected profile ?"});
    QVERIFY2(returnedAtOnce, "the apply held the user-interface thread");

    // The first step failed three times, one line each, then succeeded; the other 22 steps once each.
    QCOMPARE(lines.size(), 3 + 23);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(lines[i], QStringLiteral("Apply profile DSP volume error!"));
    QCOMPARE(lines[3], QStringLiteral("Apply profile DSP volume sucessfully!"));
    QCOMPARE(lines.last(), QStringLiteral("Apply profile analog output volume sucessfully!"));
    const std::vector<std::string> sent = After(m_rig->Wire("Q31", '>'), before);
    // 100 is 64 in hexadecimal: three rejected attempts and the one that succeeded.
    QCOMPARE(Count(sent, "09 64"), size_t(4));
    QCOMPARE(Count(sent, "02 01 5A A5"), size_t(3)); // a status reset after each rejection
    // After the dialog: the connection restarted (version read) and the pages read again.
    const auto last = std::find(sent.rbegin(), sent.rend(), "15 1E");
    // The profile's output volume 30 is 1E in hexadecimal, so "15 1E" is the last set command of
    // the apply. The search runs from the end of the list, which finds its latest occurrence.
    QVERIFY(last != sent.rend());
    // In reverse order the range from rbegin to last holds what was sent after that command.
    // Finding "03" in it shows that the version read came after the apply and not before.
    QVERIFY(std::find(sent.rbegin(), last, "03") != last);
    QCOMPARE(sent.back(), std::string("10 09"));
    QVERIFY(!frame.IsBusy());
    QVERIFY(frame.TimerRunning());
    QCOMPARE(ShownTabs(frame).size(), 5);

    // The microphone holds the profile, as kmdsp shows it once the editor has let it go.
    QCOMPARE(editor->ExitInstance(), 0xAA);
    const CRun show = m_rig->Run({CRig::ProgramPath("kmdsp"), "show", "--sn", "Q31"});
    QVERIFY2(show.exitCode == 0, show.err.c_str());
    std::map<std::string, int> shown;
    std::istringstream in(show.out);
    // Takes the first two words of each output line and drops the rest. Lines whose second word
    // does not start with a digit are skipped, since stoi would throw on plain text. The cast is
    // needed because isdigit is undefined for negative characters.
    for (std::string name, value, rest; in >> name >> value && std::getline(in, rest);)
        if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
            shown[name] = std::stoi(value);
    // A name missing from the output would read as 0 through operator[], so the values compared
    // here are all non-zero.
    QCOMPARE(shown["DspVolume"], 100);
    QCOMPARE(shown["LPF"], 3);
    QCOMPARE(shown["DirZoom"], 77);
    QCOMPARE(shown["OUT_VOLUME"], 30);
}

void FrameTests::applyStopsAtAStepThatAlwaysFails() {
    QVERIFY(m_rig->StartSim({"P1:P420"}));
    CDspTuner1App* editor = StartEditor("P1", "P420", "Kelmarine P420");
    QVERIFY(editor != nullptr);
    CMainFrame& frame = *editor->Frame();
    // The folder is made after the start here, so the list begins empty and the saved profile
    // takes index 1, already selected for the apply.
    fs::create_directories(m_rig->ProfileRoot() + "/Kelmarine P420");
    m_prompts.names = {QStringLiteral("Any")};
    frame.SaveProfileAs();
    QCOMPARE(frame.ProfileCombo()->currentIndex(), 1);

    // Far more rejections than the apply has attempts, so the first step can never succeed.
    QCOMPARE(m_rig->Ctl({"fail", "P1", "1000"}), 0);
    const size_t before = m_rig->Wire("P1", '>').size();
    const QStringList lines = RunApply(frame);
    // Nine attempts at one step are the limit, each with its own line; then the apply gives up.
    QCOMPARE(lines.size(), 9);
    for (const QString& line : lines)
        QCOMPARE(line, QStringLiteral("Apply profile DSP volume error!"));
    const std::vector<std::string> sent = After(m_rig->Wire("P1", '>'), before);
    // The profile was saved from the factory settings, so the volume sent is 145, 91 in
    // hexadecimal.
    QCOMPARE(Count(sent, "09 91"), size_t(9));
    QCOMPARE(
        std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("0A ", 0) == 0; }),
        0L); // no further step
    // Clears the rejections that are left over before the editor is closed.
    QCOMPARE(m_rig->Ctl({"fail", "P1", "0"}), 0);
}

void FrameTests::resetShowsItsProgressAndRestoresTheFactorySettings() {
    QVERIFY(m_rig->StartSim({"Q31:Q3100"}));
    CDspTuner1App* editor = StartEditor("Q31", "Q3100", "Kelmarine Q3100");
    QVERIFY(editor != nullptr);
    CMainFrame& frame = *editor->Frame();
    // Moves the volume away from its factory value of 145; otherwise the check after the reset
    // would pass even if nothing had been restored.
    QCOMPARE(editor->Device().SetDspVolume(60), S_OK);
    QCOMPARE(editor->Device().GetLastStatus(), S_OK);
    QCOMPARE(m_rig->State("Q31").at("DspVolume"), 60);

    QList<int> passes;
    // Both flags start true and, once false, stay false, so a single bad pass is still seen at the
    // end. They would also stay true with no pass at all, which the count of 101 rules out.
    bool waitShown = true;
    bool commandsOff = true;
    connect(&frame, &CMainFrame::resetProgress, this, [&](int pass) {
        passes << pass;
        // Looked up anew on each pass: there must be exactly one wait dialog, visible and showing
        // the same number as the signal.
        const auto waits = frame.findChildren<CWaitDialog*>();
        waitShown =
            waitShown && waits.size() == 1 && waits.front()->isVisible() && waits.front()->Progress() == pass;
        commandsOff = commandsOff && !frame.Command(166)->isEnabled() && !frame.Command(162)->isEnabled();
    });
    const size_t before = m_rig->Wire("Q31", '>').size();
    m_prompts.answers = {false, true};
    frame.ResetDevice(); // No: nothing happens
    QVERIFY(passes.isEmpty());
    frame.ResetDevice();
    QCOMPARE(m_prompts.asked.back(), QStringLiteral("Reset hardware settings to default ?"));
    // The reset runs on the link thread: the command returns at once, and the
    // passes come while the window goes on.
    QVERIFY(frame.IsBusy());
    // Fewer than 101 right after the return means that passes were still to come. A reset run
    // inside the call would have delivered them all by now.
    QVERIFY2(passes.size() < 101, "the reset held the user-interface thread");
    QVERIFY(WaitFor([&frame] { return !frame.IsBusy(); }));

    // The progress runs from 0 to 100 with both ends included, hence 101 passes.
    QCOMPARE(passes.size(), 101);
    QCOMPARE(passes.front(), 0);
    QCOMPARE(passes.back(), 100);
    QVERIFY(std::is_sorted(passes.begin(), passes.end()));
    QVERIFY(waitShown);
    QVERIFY(commandsOff);
    // Retried while events are processed, because the dialog may be deleted slightly after the
    // frame stops being busy.
    QTRY_VERIFY(frame.findChildren<CWaitDialog*>().isEmpty()); // removed at the end
    QVERIFY(!frame.IsBusy() && frame.Command(166)->isEnabled());

    QCOMPARE(m_rig->State("Q31").at("DspVolume"), 145);
    const std::vector<std::string> sent = After(m_rig->Wire("Q31", '>'), before);
    QVERIFY(!sent.empty());
    // The reset command must come first. It differs in its second byte from the "02 01 5A A5" that
    // the apply sends after a rejection.
    QCOMPARE(sent.front(), std::string("02 00 5A A5"));
    QCOMPARE(sent.back(), std::string("10 09")); // the pages read again
    QCOMPARE(ShownTabs(frame).size(), 5);
}

// Supplies a main with a QApplication, which the widgets need. The generated file is included
// below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(FrameTests)
#include "FrameTests.moc"
