// The editor's language: the studio's "UILanguage" (a language id) chooses the
// translation, German (1031) is complete, anything else keeps English.
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <kmUiKit/kmUiLanguage.h>

#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmPlatform/kmRegistry.h"

namespace {

// Stores the id for the next kmLoadEditorLanguage to read, or deletes the value when given
// nullopt. The delete matters because all rows share one registry: without it the "no value" row
// would still find the id 1033 of the row before it.
void WriteLanguage(std::optional<DWORD> language) {
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise, so the first row also works on the
    // empty registry directory.
    QVERIFY(RegCreateKeyEx(HKEY_CURRENT_USER, KM_SETTINGS_KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                           &key, nullptr) == ERROR_SUCCESS);
    if (language)
        QVERIFY(RegSetValueEx(key, L"UILanguage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*language),
                              sizeof(DWORD)) == ERROR_SUCCESS);
    else
        RegDeleteValue(key, L"UILanguage");
    RegCloseKey(key);
}

} // namespace

class LanguageTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_registry;

private slots:
    void initTestCase() {
        QVERIFY(m_registry.isValid());
        // Has to come before the first WriteLanguage, so that the rows write into the temporary
        // directory and not into the user's own settings.
        qputenv("KM_REGISTRY_ROOT", m_registry.path().toUtf8());
    }

    // The value the options page writes, and values that name no translation.
    void languageChosenById_data() {
        QTest::addColumn<int>("stored"); // -1: no value
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("apply"); // text 165, as shown
        QTest::addColumn<QString>("literal");
        // Text 165 holds two parts divided by a newline. The test cuts part 1 out of the same
        // string, here "Anwenden", to check kmEditorTextPart against it.
        const QString german = QStringLiteral("Profil anwenden\nAnwenden");
        const QString english = QStringLiteral("Apply profile\nApply");
        QTest::newRow("German") << 1031 << "de" << german << "Gerät nicht gefunden";
        QTest::newRow("English") << 1033 << "en_US" << english << "Device not found";
        QTest::newRow("no value") << -1 << "en_US" << english << "Device not found";
        QTest::newRow("unknown id") << 1049 << "en_US" << english << "Device not found";
        QTest::newRow("an index, not an id") << 1 << "en_US" << english << "Device not found";
    }
    void languageChosenById() {
        QFETCH(int, stored);
        QFETCH(QString, language);
        QFETCH(QString, apply);
        QFETCH(QString, literal);
        WriteLanguage(stored < 0 ? std::nullopt : std::optional<DWORD>(static_cast<DWORD>(stored)));
        QTranslator translator;
        QCOMPARE(kmLoadEditorLanguage(translator), language);
        QCOMPARE(kmEditorText(165), apply);
        QCOMPARE(kmEditorTextPart(165, 1), apply.section(QLatin1Char('\n'), 1));
        QCOMPARE(kmEditorLiteral("Device not found"), literal);
        // A printf-style text keeps its place holder in every language.
        QVERIFY(kmEditorText(3690).contains(QStringLiteral("%s")));
        // Takes the row's translation out of the application again, so that a German row cannot
        // colour the English rows after it. Where no translator was installed the call does
        // nothing.
        QCoreApplication::removeTranslator(&translator);
    }

    // Every text of the editor's string table has its German text.
    void germanTranslationComplete() {
        // This translator is asked directly, so an absent entry comes back empty instead of
        // falling back to the English source text as tr() would.
        QTranslator translator;
        QVERIFY(kmUi::LoadTranslation(translator, QStringLiteral("DspTuner1"), kmUi::kLanguageGerman));
        // Collects the ids of all texts without a translation, so that one failing run names every
        // gap and not just the first.
        QStringList missing;
        for (const auto& [id, english] : kmEditorEnglishTexts())
            if (translator.translate("DspTuner1", english.toUtf8().constData()).isEmpty())
                missing << QString::number(id);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        // Looks a text up by its English source and checks that %d survives the translation.
        QCOMPARE(translator.translate("DspTuner1", "Apply profile EQ Band 3 gain try %d ..."),
                 QStringLiteral("Profil anwenden: EQ-Verstärkung Band 3, Versuch %d ..."));
    }
};

QTEST_MAIN(LanguageTests)
#include "LanguageTests.moc"
