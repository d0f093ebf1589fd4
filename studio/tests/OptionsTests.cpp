// The backstage's options page against the studio of this process (a private
// sound server and kmMicSim as for the other studio tests): its start state,
// the enabled rules of the three "Apply" buttons and what each Apply writes,
// the restart it asks for, and the studio in German.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <kmUiKit/kmUiLanguage.h>

#include "CBackStagePageOptions.h"
#include "CLangManager.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CStudioTestRig.h"
#include "CkmVoxBenchApp.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "ribbon/CBackstageView.h"

namespace {

using Choice = CBackStagePageOptions::Choice;

// A value under a key of the rig's registry, or empty.
std::wstring ReadString(kmRegHive hive, const std::wstring& path, const wchar_t* name) {
    CStudioSettings settings;
    CRegistryKey key;
    std::wstring text;
    if (settings.Store().OpenKey(hive, path, KEY_READ, key).ok())
        key.QueryString(name, text);
    return text;
}

std::optional<DWORD> ReadLanguage() {
    return CStudioSettings().ReadLanguage();
}

void WriteLanguage(DWORD language) {
    CStudioSettings settings;
    CRegistryKey key;
    QVERIFY(settings.Store()
                .CreateKey(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings",
                           KEY_READ | KEY_WRITE, key)
                .ok());
    QVERIFY(key.SetDword(L"UILanguage", language).ok());
}

// Everything logged in the log files of a folder.
std::string LogsIn(const std::string& folder) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// Types a whole new text into a field as a user would (textEdited follows).
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class OptionsTests : public QObject {
    Q_OBJECT

private:
    CStudioTestRig m_rig;
    std::unique_ptr<CkmVoxBenchApp> m_app;
    struct Launch {
        QString program;
        QStringList args;
        QString folder;
    };
    std::vector<Launch> m_launches;
    int m_questions = 0;

    bool StartApp() { return StartStudioApp(m_app); }
    void StopApp() { StopStudioApp(m_app); }
    // The page, with the restart's question answered `answer` and the
    // launcher recording what it was asked to start (and answering `started`).
    CBackStagePageOptions* Page(bool answer = true, bool started = true) {
        auto* page = m_app->MainFrame()->Backstage()->findChild<CBackStagePageOptions*>();
        if (page == nullptr)
            return nullptr;
        page->SetQuestion([this, answer](QWidget*, const QString& text) {
            ++m_questions;
            return text == ResStr(3314) && answer;
        });
        page->SetLauncher(
            [this, started](const QString& program, const QStringList& args, const QString& folder) {
                m_launches.push_back({program, args, folder});
                return started;
            });
        return page;
    }

private slots:
    void initTestCase() { QVERIFY2(m_rig.Start(), m_rig.Error().c_str()); }
    void init() {
        std::error_code ec;
        std::filesystem::remove_all(m_rig.Folder() + "/registry", ec);
        m_launches.clear();
        m_questions = 0;
    }
    void cleanup() { StopApp(); }

    // What the page shows before the user changes anything.
    void startState() {
        QVERIFY(StartApp());
        CBackStagePageOptions* page = Page();
        QVERIFY(page);
        for (Choice choice : {Choice::Language, Choice::LogFolder, Choice::ProfileFolder})
            QVERIFY(!page->ApplyButton(choice)->isEnabled());
        QCOMPARE(page->FolderEdit(Choice::LogFolder)->text(),
                 QString::fromStdWString(m_app->Settings().Text(kmSetting::FolderLog)));
        QCOMPARE(page->FolderEdit(Choice::ProfileFolder)->text(),
                 QString::fromStdWString(m_app->Settings().Text(kmSetting::FolderProfile)));
        // English, then the German translation; English chosen.
        QComboBox* language = page->LanguageBox();
        QCOMPARE(language->count(), 2);
        QCOMPARE(language->itemData(0).toUInt(), 1033u);
        QCOMPARE(language->itemData(1).toUInt(), 1031u);
        QCOMPARE(language->currentIndex(), 0);
        const QList<QLabel*> labels = page->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text() == QLatin1String("02.00.0047.0000"); }));
        QVERIFY(page->WebSiteLink()->text().contains(QLatin1String("https://")));
    }

    // The two folder choices: what enables their Apply and what Apply does.
    void folderApply_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("typed"); // relative to the rig's folder; "" empties the field
        QTest::addColumn<bool>("enabled");
        QTest::newRow("log folder emptied") << int(Choice::LogFolder) << "" << false;
        QTest::newRow("profile folder emptied") << int(Choice::ProfileFolder) << "" << false;
        QTest::newRow("log folder applied") << int(Choice::LogFolder) << "moved/logs" << true;
        QTest::newRow("profile folder applied") << int(Choice::ProfileFolder) << "moved/profiles" << true;
    }
    void folderApply() {
        QFETCH(int, choice);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        const auto which = static_cast<Choice>(choice);
        const bool isLog = which == Choice::LogFolder;
        const kmSetting setting = isLog ? kmSetting::FolderLog : kmSetting::FolderProfile;
        const wchar_t* value = isLog ? L"FolderLog" : L"FolderProfile";
        QVERIFY(StartApp());
        CBackStagePageOptions* page = Page();
        const std::wstring before = m_app->Settings().Text(setting);
        const std::wstring logBefore = m_app->Settings().Text(kmSetting::FolderLog);
        const QString folder =
            typed.isEmpty() ? QString() : QString::fromStdString(m_rig.Folder()) + '/' + typed;

        // An edit enables Apply; what the field holds at the end decides.
        QTest::keyClicks(page->FolderEdit(which), QStringLiteral("x"));
        QVERIFY(page->ApplyButton(which)->isEnabled());
        Retype(page->FolderEdit(which), folder);
        QCOMPARE(page->ApplyButton(which)->isEnabled(), enabled);
        QCOMPARE(page->IsChanged(which), enabled);
        if (!enabled) {
            page->ApplyFolder(which); // not changed: nothing happens
            QCOMPARE(ReadString(kmRegHive::LocalMachine, L"SOFTWARE\\KELMARINE\\kmCore\\Devices", value),
                     std::wstring());
            QCOMPARE(m_app->Settings().Text(setting), before);
            return;
        }
        QTest::mouseClick(page->ApplyButton(which), Qt::LeftButton);
        QVERIFY(!page->ApplyButton(which)->isEnabled());
        QVERIFY(!page->IsChanged(which));
        const std::wstring wide = folder.toStdWString();
        QCOMPARE(ReadString(kmRegHive::LocalMachine, L"SOFTWARE\\KELMARINE\\kmCore\\Devices", value), wide);
        // Kept for the next start of both programs (once the queued write is done).
        QVERIFY(m_app->Settings().Flush());
        QCOMPARE(ReadString(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings", value),
                 wide);
        QCOMPARE(m_app->Settings().Text(setting), wide);
        QVERIFY(std::filesystem::is_directory(folder.toStdString()));
        // The log follows the log folder only.
        const std::string moved = folder.toStdString() + "/kmVoxBench2";
        if (isLog) {
            QTRY_VERIFY_WITH_TIMEOUT(LogsIn(moved).find("Options: log folder [") != std::string::npos, 5000);
        } else {
            QVERIFY(!std::filesystem::exists(moved));
            QCOMPARE(m_app->Settings().Text(kmSetting::FolderLog), logBefore);
        }
    }

    // A folder the studio cannot create is stored nowhere else and changes nothing.
    void folderThatCannotBeMade() {
        QVERIFY(StartApp());
        CBackStagePageOptions* page = Page();
        const std::string file = m_rig.Folder() + "/plain-file";
        std::ofstream(file) << "x";
        const std::wstring before = m_app->Settings().Text(kmSetting::FolderLog);
        Retype(page->FolderEdit(Choice::LogFolder), QString::fromStdString(file + "/logs"));
        page->ApplyFolder(Choice::LogFolder);
        QCOMPARE(m_app->Settings().Text(kmSetting::FolderLog), before);
        QVERIFY(m_app->Settings().Flush());
        QCOMPARE(
            ReadString(kmRegHive::CurrentUser, std::wstring(KM_STUDIO_KEY) + L"\\Settings", L"FolderLog"),
            std::wstring());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_rig.LogText().find("Options: cannot create the folder") != std::string::npos, 5000);
    }

    // Language: any choice, the same one again included, enables Apply; Apply
    // stores the id, asks, and on OK starts the program again with "restart".
    void languageApply_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("closes");
        QTest::newRow("same language, OK") << 0 << true << true << true;
        QTest::newRow("German, OK") << 1 << true << true << true;
        QTest::newRow("German, Cancel") << 1 << false << true << false;
        QTest::newRow("restart cannot start") << 1 << true << false << false;
    }
    void languageApply() {
        QFETCH(int, item);
        QFETCH(bool, answer);
        QFETCH(bool, started);
        QFETCH(bool, closes);
        QVERIFY(StartApp());
        CMainFrame* frame = m_app->MainFrame();
        frame->show();
        CBackStagePageOptions* page = Page(answer, started);
        QComboBox* box = page->LanguageBox();
        const unsigned id = box->itemData(item).toUInt();
        emit box->activated(item); // as a user's choice in the list
        QVERIFY(page->ApplyButton(Choice::Language)->isEnabled());
        QCOMPARE(page->SelectedLanguage(), id);

        QTest::mouseClick(page->ApplyButton(Choice::Language), Qt::LeftButton);
        QVERIFY(!page->ApplyButton(Choice::Language)->isEnabled());
        QCOMPARE(ReadLanguage(), std::optional<DWORD>(id)); // also after Cancel
        QCOMPARE(m_questions, 1);
        if (answer) {
            QCOMPARE(m_launches.size(), size_t(1));
            QCOMPARE(m_launches[0].program, QCoreApplication::applicationFilePath());
            QCOMPARE(m_launches[0].args, QStringList{QStringLiteral("restart")});
            QCOMPARE(m_launches[0].folder, QCoreApplication::applicationDirPath());
        } else {
            QVERIFY(m_launches.empty());
        }
        QCoreApplication::processEvents();
        QCOMPARE(frame->isVisible(), !closes);
    }

    // With language id 1031 stored, the studio starts in German.
    void studioInGerman() {
        WriteLanguage(1031);
        QVERIFY(StartApp());
        QCOMPARE(LangMgr().Language(), 1031u);
        QCOMPARE(ResStr(3340), QStringLiteral("Übernehmen"));
        QCOMPARE(ResStr(3322), QStringLiteral("Optionen"));
        QCOMPARE(ResStr(4030), QStringLiteral("Plugins"));
        QCOMPARE(ResStr(4031), QStringLiteral("Transformations-Plugin wählen"));
        QVERIFY(ResStr(3324).startsWith(QStringLiteral("Die installierte Softwareversion %u.%u.%u")));
        QVERIFY(ResStr(kmId::TextShadeFirst).startsWith(QStringLiteral("Weiß, Hintergrund 1, ")));
        // Texts without an id of their own follow too.
        QCOMPARE(ResStr(kmId::StartPlayback, QStringLiteral("Start playback")),
                 QStringLiteral("Wiedergabe starten"));
        CBackStagePageOptions* page = Page();
        QCOMPARE(page->ApplyButton(Choice::LogFolder)->text(), QStringLiteral("Übernehmen"));
        QCOMPARE(page->LanguageBox()->currentData().toUInt(), 1031u);
        StopApp();
        // Back to English at the next start without a choice.
        std::error_code ec;
        std::filesystem::remove_all(m_rig.Folder() + "/registry", ec);
        QVERIFY(StartApp());
        QCOMPARE(ResStr(3340), QStringLiteral("Apply"));
    }

    // Every text of the studio's string table has its German text.
    void germanTranslationComplete() {
        QTranslator translator;
        QVERIFY(kmUi::LoadTranslation(translator, QStringLiteral("kmVoxBench2"), kmUi::kLanguageGerman));
        QStringList missing;
        for (const auto& [id, english] : LangMgr().English())
            if (id < kmId::TextShadeFirst || id >= kmId::TextShadeFirst + 50)
                if (translator.translate("kmVoxBench2", english.toUtf8().constData()).isEmpty())
                    missing << QString::number(id);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(OptionsTests)
#include "OptionsTests.moc"
