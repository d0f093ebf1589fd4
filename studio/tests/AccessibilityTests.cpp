// The studio for a person who uses the keyboard and a screen reader: the
// accessibility tree of the main window on every ribbon tab and of the
// backstage (each kind of control with its role, name and value), every
// control reached by Tab, and a session driven by keys alone against kmMicSim.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "CDeviceListModel.h"
#include "CMainFrame.h"
#include "CPaneDevice.h"
#include "CRoomCheckWindow.h"
#include "CSourceListCtrl.h"
#include "CStudioSession.h"
#include "CStudioTestRig.h"
#include "CTestGroup.h"
#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmStudioAppUnderTest.h"
#include "kmStudioIds.h"
#include "kmTestKit/kmTestKeyboard.h"
#include "ribbon/CColorGrid.h"
#include "ribbon/CRibbonBar.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonKeyTips.h"

namespace {

struct Expected {
    const char* className;
    std::set<QAccessible::Role> roles;
    bool value;
    bool description;
    bool inMainWindow; // met there on every start
};
// What each kind of control must tell assistive technology.
const Expected kExpected[] = {
    {"CRibbonButton", {QAccessible::Button, QAccessible::ButtonMenu}, false, true, true},
    {"CRibbonColorButton", {QAccessible::ButtonMenu}, true, true, true},
    {"CRibbonPaletteButton", {QAccessible::ButtonMenu}, true, true, true},
    {"QComboBox", {QAccessible::ComboBox}, false, false, true},
    {"QSlider", {QAccessible::Slider}, true, false, true},
    {"QCheckBox", {QAccessible::CheckBox}, false, false, true},
    {"CKMCorePeakWnd", {QAccessible::Graphic}, false, true, true},
    {"CKMCoreWaveformWnd", {QAccessible::Graphic}, false, true, true},
    {"CKMCoreSpectrumWnd", {QAccessible::Graphic}, false, true, true},
    {"CSourceListCtrl", {QAccessible::Tree, QAccessible::List, QAccessible::Table}, false, false, true},
    {"QPushButton", {QAccessible::Button, QAccessible::PageTab}, false, false, true},
    {"QProgressBar", {QAccessible::ProgressBar}, true, false, false},
    {"CRoomBar", {QAccessible::Graphic}, false, true, false},
    {"QMessageBox",
     {QAccessible::AlertMessage, QAccessible::Dialog},
     false,
     false,
     false}, // its text as its value
};
const std::set<QAccessible::Role> kActing = {
    QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
    QAccessible::Slider, QAccessible::PageTab,  QAccessible::ButtonMenu,  QAccessible::EditableText};

QString Describe(QAccessibleInterface* a) {
    return QStringLiteral("%1 \"%2\"")
        .arg(a->object() ? QString::fromLatin1(a->object()->metaObject()->className()) : QStringLiteral("-"),
             a->text(QAccessible::Name));
}

void Walk(QAccessibleInterface* a, QStringList& problems, std::map<QString, int>& met) {
    if (a == nullptr || a->state().invisible)
        return;
    const QString cls = a->object() ? QString::fromLatin1(a->object()->metaObject()->className()) : QString();
    for (const Expected& e : kExpected)
        if (cls == QLatin1String(e.className)) {
            ++met[cls];
            if (!e.roles.count(a->role()))
                problems << QStringLiteral("role %1 of %2").arg(int(a->role())).arg(Describe(a));
            if (a->text(QAccessible::Name).trimmed().isEmpty())
                problems << QStringLiteral("no name: %1").arg(Describe(a));
            if (e.value && a->text(QAccessible::Value).isEmpty() && a->valueInterface() == nullptr)
                problems << QStringLiteral("no value: %1").arg(Describe(a));
            if (e.description && a->text(QAccessible::Description).isEmpty())
                problems << QStringLiteral("no description: %1").arg(Describe(a));
        }
    if (kActing.count(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty())
        problems << QStringLiteral("unnamed control: %1").arg(Describe(a));
    if (cls == QLatin1String("CSourceListCtrl"))
        return; // its rows are checked by their texts
    for (int i = 0; i < a->childCount(); ++i)
        Walk(a->child(i), problems, met);
}

using kmtest::Focus;
using kmtest::PlainChanges;
using kmtest::TabRound;

QStringList Unreachable(QWidget* window, const std::set<QWidget*>& reached) {
    QStringList missing;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled() || reached.count(w))
            continue;
        const bool acting = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                            qobject_cast<QSlider*>(w) || qobject_cast<QTreeView*>(w);
        if (!acting)
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(w);
            tool && tool->defaultAction() && !tool->defaultAction()->shortcut().isEmpty())
            continue; // a toolbar command with its shortcut
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->group() && b->group()->exclusive()) {
            const QList<QAbstractButton*> set = b->group()->buttons();
            if (std::any_of(set.begin(), set.end(),
                            [&reached](QAbstractButton* other) { return reached.count(other) != 0; }))
                continue; // one of a set of tabs: Tab reaches the set, the arrows the others
        }
        if (w->inherits("QDockWidgetTitleButton"))
            continue; // the pane's frame, as a window's title bar
        if (!w->isVisibleTo(window) || w->width() <= 1)
            continue;
        missing << QStringLiteral("%1 in %3 \"%2\"")
                       .arg(QString::fromLatin1(w->metaObject()->className()),
                            QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name),
                            QString::fromLatin1(w->parentWidget()->metaObject()->className()));
    }
    return missing;
}

// The walk and the Tab round of one window, from its first control; the problems found.
QStringList CheckWindow(QWidget* window, std::map<QString, int>& met) {
    QStringList problems;
    Walk(QAccessible::queryAccessibleInterface(window), problems, met);
    if (!kmtest::FocusFirstControl(window))
        return problems << QStringLiteral("not active");
    problems << Unreachable(window, TabRound(window));
    return problems;
}

// Runs `act` on the next modal window once it is shown (a dialog's exec runs its own loop).
void WhenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

} // namespace

class AccessibilityTests : public QObject {
    Q_OBJECT

private:
    CStudioTestRig m_rig;
    std::unique_ptr<CkmVoxBenchApp> m_app;

    CMainFrame* Frame() const { return m_app->MainFrame(); }
    CRibbonBar* Ribbon() const { return Frame()->Ribbon(); }
    CSourceListCtrl* List() const { return Frame()->PaneDevice()->List(); }
    CKMAudioEngine* Engine() const { return &Frame()->Session()->Engine(); }
    std::optional<CWMAudioDevice> Selected() const { return Frame()->Session()->State().selected; }
    bool Start() {
        if (!StartStudioApp(m_app))
            return false;
        Frame()->activateWindow();
        return QTest::qWaitForWindowActive(Frame());
    }
    QString RowText(const QString& serial) {
        CDeviceListModel* model = List()->Model();
        for (int g = 0; g < model->rowCount(); ++g)
            for (int d = 0; d < model->rowCount(model->index(g, 0)); ++d) {
                const QModelIndex index = model->index(d, 0, model->index(g, 0));
                if (index.data(CDeviceListModel::SerialRole).toString() == serial)
                    return index.data(Qt::AccessibleTextRole).toString();
            }
        return {};
    }
    // Alt pressed and let go alone, then the letters of a key tip.
    void KeyTip(const QString& keys) {
        QWidget* at = Focus() ? Focus() : Frame();
        QTest::keyPress(at, Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(at, Qt::Key_Alt, Qt::NoModifier);
        for (const QChar c : keys)
            QTest::keyClick(Focus() ? Focus() : Frame(), c.toLatin1());
    }

private slots:
    void initTestCase() { QVERIFY2(m_rig.Start(), m_rig.Error().c_str()); }
    void cleanup() { StopStudioApp(m_app); }

    // The main window on each ribbon tab, then the backstage.
    void treeAndTabOrder() {
        QVERIFY(Start());
        std::map<QString, int> met;
        QStringList unreached;
        for (int c = 0; c < Ribbon()->CategoryCount(); ++c) {
            Ribbon()->SetCurrentCategory(c);
            QStringList problems;
            Walk(QAccessible::queryAccessibleInterface(Frame()), problems, met);
            QVERIFY2(problems.isEmpty(), qPrintable(Ribbon()->CategoryTitle(c) + ": " + problems.join("; ")));
            List()->setFocus();
            for (const QString& m : Unreachable(Frame(), TabRound(Frame())))
                unreached << Ribbon()->CategoryTitle(c) + ": " + m;
        }
        QVERIFY2(unreached.isEmpty(), qPrintable(unreached.join("; ")));
        for (const Expected& e : kExpected)
            QVERIFY2(!e.inMainWindow || met[QString::fromLatin1(e.className)] > 0, e.className);

        // The pane tool bar's button for the commands a narrow pane hides (shown only then) has a name too.
        auto* more = Frame()->PaneDevice()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more != nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name),
                 QStringLiteral("More commands"));

        // The ribbon's tabs as a tab bar's: Tab reaches the current one, the arrows choose another.
        Ribbon()->SetCurrentCategory(0);
        Ribbon()->MainButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Focus(), Qt::Key_Tab);
        QCOMPARE(Focus(), static_cast<QWidget*>(Ribbon()->CategoryTab(0)));
        QTest::keyClick(Focus(), Qt::Key_Right);
        QCOMPARE(Ribbon()->CurrentCategory(), 1);
        QCOMPARE(Focus(), static_cast<QWidget*>(Ribbon()->CategoryTab(1)));
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(Focus());
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), Ribbon()->CategoryTitle(1));
        QVERIFY(tab->state().selected && tab->state().focused);
        QTest::keyClick(Focus(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(Focus(), static_cast<QWidget*>(Ribbon()->MainButton()));
        QTest::keyClick(Focus(), Qt::Key_Tab); // back to the chosen tab, not the first
        QCOMPARE(Focus(), static_cast<QWidget*>(Ribbon()->CategoryTab(1)));

        // The colour boxes read by their names; the one of the button's colour is selected.
        CRibbonColorButton* color = Ribbon()->ColorButton(32900);
        QVERIFY(color != nullptr);
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(color->Grid());
        QCOMPARE(grid->childCount(), 70);
        QStringList names;
        for (int i = 0; i < grid->childCount(); ++i)
            names << grid->child(i)->text(QAccessible::Name);
        QVERIFY(names.contains(QStringLiteral("Orange, Accent 6, Darker 50%")));
        QCOMPARE(names.indexOf(QStringLiteral("Orange, Accent 6")), 9);
        int chosen = -1;
        for (int i = 0; i < color->Grid()->BoxCount(); ++i)
            if (chosen < 0 && color->Grid()->BoxColor(i).color == color->Color())
                chosen = i;
        // A colour of the table reads by its name, another by its parts.
        color->SetColor(color->Grid()->BoxColor(59).color);
        QCOMPARE(QAccessible::queryAccessibleInterface(color)->text(QAccessible::Value), names.at(59));
        color->SetColor(QColor(1, 2, 3));
        QCOMPARE(QAccessible::queryAccessibleInterface(color)->text(QAccessible::Value),
                 QStringLiteral("Red 1, Green 2, Blue 3"));
        color->Grid()->SetCurrent(color->Grid()->BoxColor(59).color);
        QVERIFY(grid->child(59)->state().selected);
        QVERIFY(!grid->child(58)->state().selected);
        (void)chosen;

        // The backstage: its commands named and reached by Tab.
        Ribbon()->MainButton()->click();
        QWidget* backstage = Frame()->findChild<QWidget*>(QStringLiteral("backstage"));
        QVERIFY(backstage != nullptr && backstage->isVisible());
        QStringList problems;
        Walk(QAccessible::queryAccessibleInterface(backstage), problems, met);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        backstage->findChild<QPushButton*>(QStringLiteral("backstageBack"))->setFocus(Qt::TabFocusReason);
        const std::set<QWidget*> reached = TabRound(Frame());
        QStringList missing;
        for (QWidget* w : backstage->findChildren<QAbstractButton*>())
            if (w->isVisible() && w->isEnabled() && !reached.count(w))
                missing << w->objectName() + QLatin1Char(' ') + w->accessibleName();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("; ")));
    }

    // The keyboard's place is drawn plainly: with the focus (reached by keys) each
    // kind of control has pixels of a clearly other colour than without it.
    void focusIsDrawn() {
        QVERIFY(Start());
        QTest::keyClick(List(), Qt::Key_Down);
        QTest::keyClick(List(), Qt::Key_Down);
        QCheckBox* check = nullptr;
        for (QCheckBox* c : Ribbon()->findChildren<QCheckBox*>())
            if (c->isVisible())
                check = c;
        QVERIFY(check != nullptr);
        const std::pair<const char*, QWidget*> kinds[] = {
            {"device row", List()},
            {"ribbon button", Ribbon()->Button(kmId::TestRecord)},
            {"ribbon tab", Ribbon()->CategoryTab(Ribbon()->CurrentCategory())},
            {"check box", check},
            {"slider", Ribbon()->Slider(kmId::OutputVolume)},
        };
        for (const auto& [kind, w] : kinds) {
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key_Tab, Qt::ShiftModifier); // reached by the keys
            QTest::keyClick(Focus(), Qt::Key_Tab);
            QVERIFY2(Focus() == w, kind);
            const QImage focused = w->grab().toImage();
            Ribbon()->MainButton()->setFocus(Qt::TabFocusReason);
            const int changed = PlainChanges(w->grab().toImage(), focused);
            QVERIFY2(changed >= 40, qPrintable(QStringLiteral("%1: %2 pixels").arg(kind).arg(changed)));
        }
    }

    // The studio's own windows besides the main one: the room check with its
    // figures, the question before a restart for another language.
    void dialogs() {
        QVERIFY(Start());
        std::map<QString, int> met;
        QStringList problems;
        auto check = [&problems, &met](const QString& what, QWidget* window) {
            for (const QString& p : CheckWindow(window, met))
                problems << what + QStringLiteral(": ") + p;
        };

        Ribbon()->Button(kmId::TestRoomCheck)->click();
        CRoomCheckWindow* room = Frame()->TestGroup()->RoomCheck();
        QVERIFY(room != nullptr && room->isVisible());
        kmRoomFigures figures;
        figures.noiseFloorDbA = -62.5;
        figures.noise = kmVerdict::Good;
        kmRoomSuggestion louder;
        louder.kind = kmRoomSuggestion::Kind::LevelUp;
        louder.changeDb = 4;
        louder.valueText = "- 3.0 dB";
        louder.page = "DSP Volume\\ALC";
        room->ShowResults(figures, {louder}, kmMicState{});
        check(QStringLiteral("room check"), room);
        QAccessibleInterface* floor = nullptr;
        for (QWidget* w : room->findChildren<QWidget*>())
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                a->role() == QAccessible::Graphic &&
                a->text(QAccessible::Name) == QStringLiteral("Noise floor"))
                floor = a;
        QVERIFY(floor != nullptr);
        QVERIFY2(floor->text(QAccessible::Description).startsWith(QStringLiteral("-62.5 ")),
                 qPrintable(floor->text(QAccessible::Description)));
        room->close();

        // The options: a language chosen and applied asks before the restart; Escape says no.
        Ribbon()->MainButton()->click();
        auto* language = Frame()->findChild<QComboBox*>(QStringLiteral("optionsLanguage"));
        QVERIFY(language != nullptr && language->isVisible());
        language->setFocus(Qt::TabFocusReason);
        QTest::keyClick(language, Qt::Key_Down);
        QTest::keyClick(language, Qt::Key_Up); // back to the language in use: still a choice
        QPushButton* apply = nullptr;
        for (QPushButton* b : language->parentWidget()->findChildren<QPushButton*>())
            apply = b;
        QVERIFY(apply != nullptr);
        QTRY_VERIFY(apply->isEnabled());
        bool asked = false;
        WhenModal([&check, &asked](QWidget* box) {
            asked = true;
            check(QStringLiteral("restart question"), box);
            QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
        });
        apply->setFocus(Qt::TabFocusReason);
        QTest::keyClick(apply, Qt::Key_Space);
        QVERIFY(asked);
        QVERIFY(Frame()->isVisible()); // no restart

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        for (const char* kind : {"QPushButton", "QProgressBar", "CRoomBar", "QMessageBox"})
            QVERIFY2(met[QString::fromLatin1(kind)] > 0, kind);
    }

    // Keys alone: a microphone chosen and monitored, the output changed
    // through the key tips, the editor opened.
    void keyboardSession() {
        QCOMPARE(kmtest::Pactl(m_rig.Server(), {"load-module", "module-null-sink", "sink_name=km_a11y",
                                                "sink_properties=device.description=KmA11yOutput"}),
                 0);
        const std::string out = m_rig.Folder() + "/standin-a11y.args";
        std::filesystem::remove(out);
        ::setenv("KM_STANDIN_OUT", out.c_str(), 1);
        ::setenv("KM_STANDIN_EXIT", "170", 1);
        QVERIFY(Start());
        QComboBox* outputs = Ribbon()->Combo(kmId::OutputDevice);
        QTRY_VERIFY(outputs->count() >= 2);

        // The device list by Tab, the first microphone with the arrows, Return monitors it.
        for (int i = 0; i < 100 && Focus() != List(); ++i)
            QTest::keyClick(Focus() ? Focus() : Frame(), Qt::Key_Tab);
        QCOMPARE(Focus(), static_cast<QWidget*>(List()));
        for (int i = 0; i < 6 && !Selected(); ++i)
            QTest::keyClick(List(), Qt::Key_Down);
        QVERIFY(Selected().has_value());
        const QString serial = QString::fromStdWString(Selected()->GetSN());
        QVERIFY(!Engine()->IsStarted());
        QTest::keyClick(List(), Qt::Key_Return);
        QTRY_VERIFY(Engine()->IsStarted());
        QTRY_VERIFY(RowText(serial).endsWith(QStringLiteral(", monitoring")));
        QVERIFY(RowText(serial).startsWith(serial + QStringLiteral(", ")));

        // Alt, the first tab's tip, the output list's tip: the list opens; Down and Return choose.
        CRibbonKeyTips* tips = Ribbon()->KeyTips();
        const int before = outputs->currentIndex();
        KeyTip(tips->TipOf(Ribbon()->CategoryTab(0)));
        QCOMPARE(tips->CurrentLevel(), CRibbonKeyTips::Level::Commands);
        QVERIFY(!tips->ShownTips().empty());
        KeyTip(QString()); // Alt again leaves the tips
        QCOMPARE(tips->CurrentLevel(), CRibbonKeyTips::Level::Off);
        KeyTip(tips->TipOf(Ribbon()->CategoryTab(0)) + tips->TipOf(outputs));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QTest::keyClick(Focus(), before == 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(Focus(), Qt::Key_Return);
        QTRY_VERIFY(outputs->currentIndex() != before);
        QCOMPARE(m_app->Settings().Int(kmSetting::OutputID), outputs->currentIndex());
        QVERIFY(Frame()->Session()->Core().WaitIdle(std::chrono::seconds(10)));
        QVERIFY(Engine()->IsStarted()); // monitoring goes on on the new output

        // Ctrl+E opens the editor for the monitored microphone.
        QTest::keySequence(Frame(), QKeySequence(Qt::CTRL | Qt::Key_E));
        QTRY_VERIFY(std::filesystem::exists(out));
        QTRY_VERIFY(QString::fromStdString(CStudioTestRig::ReadFile(out)).startsWith("/SN:" + serial + "\n"));
        ::unsetenv("KM_STANDIN_OUT");
        ::unsetenv("KM_STANDIN_EXIT");
        QCOMPARE(kmtest::Pactl(m_rig.Server(), {"unload-module", "module-null-sink"}), 0);
    }
};

QTEST_MAIN(AccessibilityTests)
#include "AccessibilityTests.moc"
