// The device pane's "Profile on plug-in" submenu without the pane: the profiles
// of the microphone's model in its profile folder and "None", the assignment a
// choice stores, the tooltip of the assigned profile, and the German texts.
#include <QtTest>

#include <QMenu>

#include <cstdlib>
#include <fstream>

#include "CLangManager.h"
#include "kmAudioEngine/CWMAudioDevice.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmEditorCore/kmProfileAssignments.h"
#include "kmPlatform/kmRegistry.h"
#include "kmProfileOnPlugInMenu.h"
#include "kmSupport/kmMicProtocol.h"

// Builds the submenu into bare QMenu objects and checks its entries, its tick, its tooltip and
// what triggering an entry stores. The set-up puts the registry root and the profile folder into
// one temporary directory and writes three profile files there. The cases share that state and
// nothing is cleared between them, so their order matters: the German case expects the model
// assignment that the first case leaves behind.
class ProfileMenuTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The last part equals the friendly name the tests give their microphone; the registry gets
    // only the parent, ".../profiles".
    QString Folder() const { return m_dir.path() + QStringLiteral("/profiles/Kelmarine Q3100"); }
    // A profile with the keys of a model (2: Q3100 with direction, 4: P420 with power out loop).
    void Write(const QString& name, int model) const {
        // An output stream creates the file but no folders, so Folder() must exist before the
        // first call.
        std::ofstream out((Folder() + "/" + name + ".profile").toStdString());
        out << "<Profile><Device";
        // The set of keys is what tells the models apart here, as the value "17" is the same for
        // every field.
        for (int f = 0; f < kmMic::FieldCount; ++f)
            if (kmMic::ModelHasField(model, static_cast<kmMic::Field>(f)))
                out << " " << kmMic::kFieldNames[static_cast<size_t>(f)] << "=\"17\"";
        out << " /></Profile>\n";
    }
    static QMenu* Submenu(QMenu& menu) {
        return menu.findChild<QMenu*>(QStringLiteral("profileOnPlugInMenu"));
    }
    // Separators are dropped, so a position in this list need not be the same position in
    // actions().
    static QStringList Texts(QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                texts << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
        return texts;
    }

private slots:
    void initTestCase() {
        ::setenv("KM_REGISTRY_ROOT", m_dir.path().toUtf8().constData(), 1);
        // Creates the parent "profiles" as well, which the registry value below names.
        QDir().mkpath(Folder());
        Write(QStringLiteral("ward b"), 2);
        Write(QStringLiteral("ward a"), 2);
        Write(QStringLiteral("loudspeaker desk"), 4); // another model's
        const std::wstring root = (m_dir.path() + QStringLiteral("/profiles")).toStdWString();
        HKEY key = nullptr;
        QCOMPARE(RegCreateKeyEx(HKEY_CURRENT_USER, KM_SETTINGS_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
                 ERROR_SUCCESS);
        // The size counts bytes and includes the terminating null: a path of 10 characters gives
        // 11 * sizeof(wchar_t).
        RegSetValueEx(key, L"FolderProfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                      static_cast<DWORD>((root.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    void listsTheModelsProfilesAndStoresTheChoice() {
        CWMAudioDevice mic;
        mic.SetSN(L"Q7");
        mic.SetProduct(L"Q3100");
        mic.SetFriendlyName(L"Kelmarine Q3100");
        QMenu menu;
        kmAddProfileOnPlugInMenu(&menu, &mic);
        QMenu* sub = Submenu(menu);
        QVERIFY(sub);
        QCOMPARE(sub->title(), QStringLiteral("Profile on plug-in"));
        // "ward b" was written first, so this also checks the sorting; "loudspeaker desk" must be
        // absent, and "None" is ticked while nothing is assigned.
        QCOMPARE(Texts(sub), (QStringList{"ward a", "ward b", "None *"}));
        // KM_MENU_SHOT=<folder>: the menu and its submenu as pictures, to look at.
        if (const char* shots = std::getenv("KM_MENU_SHOT")) {
            // popup() returns at once, where exec() would block the test until the menu closes.
            menu.popup(QPoint(10, 10));
            sub->popup(QPoint(10 + menu.width(), 10));
            QVERIFY(QTest::qWaitForWindowExposed(sub));
            QVERIFY(sub->grab().save(QString::fromUtf8(shots) + "/profile-menu.png"));
            sub->hide();
            menu.hide();
        }
        QCOMPARE(sub->menuAction()->toolTip(), QStringLiteral("No profile on plug-in"));

        // Counts raw actions, so this holds only while no separator or heading stands before the
        // profiles.
        sub->actions().at(1)->trigger(); // "ward b"
        // The lower-case serial checks that the look-up ignores case: the microphone was set up as
        // "Q7".
        QCOMPARE(QString::fromStdWString(kmAssignedProfile(L"q7", 2)), Folder() + "/ward b.profile");
        QMenu again;
        kmAddProfileOnPlugInMenu(&again, &mic);
        QCOMPARE(Texts(Submenu(again)), (QStringList{"ward a", "ward b *", "None"}));
        QCOMPARE(Submenu(again)->menuAction()->toolTip(), QStringLiteral("Profile on plug-in: ward b"));

        std::wstring error;
        // With false the key is a model name and not a serial, so this assignment lies beneath the
        // one of Q7.
        QVERIFY(kmSetAssignment(false, L"Q3100", (Folder() + "/ward a.profile").toStdWString(), error));
        Submenu(again)
            ->actions()
            .last()
            ->trigger(); // "None": the serial's assignment goes, the model's stays
        QCOMPARE(QString::fromStdWString(kmAssignedProfile(L"Q7", 2)), Folder() + "/ward a.profile");
        QCOMPARE(kmProfileOnPlugInToolTip(L"Q7", 2),
                 QStringLiteral("Profile on plug-in: ward a (for its model)"));
    }

    void disabledWithoutAMicrophone() {
        QMenu menu;
        kmAddProfileOnPlugInMenu(&menu, nullptr);
        QVERIFY(Submenu(menu));
        QVERIFY(!Submenu(menu)->isEnabled());
    }

    void germanTexts() {
        QVERIFY(LangMgr().LoadTranslations() > 0);
        QVERIFY(LangMgr().SetLanguage(1031));
        CWMAudioDevice mic;
        // Q8 has no assignment of its own, so "None" is ticked although the tooltip names the
        // profile that applies through the model.
        mic.SetSN(L"Q8");
        mic.SetProduct(L"Q3100");
        mic.SetFriendlyName(L"Kelmarine Q3100");
        QMenu menu;
        kmAddProfileOnPlugInMenu(&menu, &mic);
        QCOMPARE(Submenu(menu)->title(), QStringLiteral("Profil beim Einstecken"));
        QCOMPARE(Texts(Submenu(menu)).last(), QStringLiteral("Keines *"));
        QCOMPARE(Submenu(menu)->menuAction()->toolTip(),
                 QStringLiteral("Profil beim Einstecken: ward a (für sein Modell)"));
        // The language manager is shared by the whole process, so English is put back.
        LangMgr().SetLanguage(1033);
    }
};

QTEST_MAIN(ProfileMenuTests)
#include "ProfileMenuTests.moc"
