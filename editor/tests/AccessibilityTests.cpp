// The editor for a person who uses the keyboard and a screen reader: the
// accessibility tree of the frame with every page and of the name dialog
// (each kind of control with its role, name and value), every control reached
// by Tab or by a key of its own, and a session driven by keys alone against
// kmMicSim, checked in the microphone's state.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CControlTab.h"
#include "kmEditor/CControlView.h"
#include "kmEditor/CDspTuner1App.h"
#include "kmEditor/CMediaSlider.h"
#include "kmEditor/CNameDescDlg.h"
#include "kmEditor/CProfileApply.h"
#include "kmEditor/CWaitDialog.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorTestRig.h"
#include "kmPlatform/kmRegistry.h"
#include "kmTestKit/kmTestKeyboard.h"

using namespace kmEditorTest;
namespace fs = std::filesystem;

namespace {

// What each kind of control must tell assistive technology.
struct Expected {
    const char* className;
    std::set<QAccessible::Role> roles;
    bool value; // a value text ("-6.0 dB") besides the name
    bool description;
};
const Expected kExpected[] = {
    {"CSwitch", {QAccessible::CheckBox, QAccessible::RadioButton}, false, false},
    {"CImageSlider", {QAccessible::Slider}, true, false},
    {"CBeamWnd", {QAccessible::Graphic}, false, true},
    {"CEQBandExWnd", {QAccessible::Grouping}, false, false},
    {"QComboBox", {QAccessible::ComboBox}, false, false},
    {"QPushButton", {QAccessible::Button}, false, false},
    {"QLineEdit", {QAccessible::EditableText}, false, false},
    {"QProgressBar", {QAccessible::ProgressBar}, true, false},
    {"QTreeWidget", {QAccessible::Tree, QAccessible::List}, false, false},
    {"QMessageBox", {QAccessible::AlertMessage, QAccessible::Dialog}, false, false}, // its text as its value
};
// Roles of things a person acts on: each needs a name.
const std::set<QAccessible::Role> kActing = {
    QAccessible::Button, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ComboBox,
    QAccessible::Slider, QAccessible::PageTab,  QAccessible::ButtonMenu,  QAccessible::EditableText};

QString Describe(QAccessibleInterface* a) {
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(a->object() ? QString::fromLatin1(a->object()->metaObject()->className()) : QStringLiteral("-"),
             a->text(QAccessible::Name))
        .arg(int(a->role()));
}

// Walks the shown part of the tree; returns the problems and counts each kind met.
void Walk(QAccessibleInterface* a, QStringList& problems, std::map<QString, int>& met) {
    if (a == nullptr || a->state().invisible)
        return;
    const QString cls = a->object() ? QString::fromLatin1(a->object()->metaObject()->className()) : QString();
    for (const Expected& e : kExpected)
        if (cls == QLatin1String(e.className)) {
            ++met[cls];
            if (!e.roles.count(a->role()))
                problems << QStringLiteral("role of %1").arg(Describe(a));
            if (a->text(QAccessible::Name).trimmed().isEmpty())
                problems << QStringLiteral("no name: %1").arg(Describe(a));
            if (e.value && (a->text(QAccessible::Value).isEmpty() || a->valueInterface() == nullptr))
                problems << QStringLiteral("no value: %1").arg(Describe(a));
            if (e.description && a->text(QAccessible::Description).isEmpty())
                problems << QStringLiteral("no description: %1").arg(Describe(a));
        }
    if (kActing.count(a->role()) && a->text(QAccessible::Name).trimmed().isEmpty() && !a->state().disabled)
        problems << QStringLiteral("unnamed control: %1").arg(Describe(a));
    for (int i = 0; i < a->childCount(); ++i)
        Walk(a->child(i), problems, met);
}

using kmtest::Focus;
using kmtest::PlainChanges;
using kmtest::TabRound;

// Controls a person acts on that neither Tab nor a key of their own reaches.
QStringList Unreachable(QWidget* window, const std::set<QWidget*>& reached) {
    QStringList missing;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || !w->isEnabled())
            continue;
        const bool acting = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                            qobject_cast<CMediaSlider*>(w) || qobject_cast<QLineEdit*>(w) ||
                            qobject_cast<QAbstractItemView*>(w);
        if (!acting || reached.count(w))
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(w);
            tool && tool->defaultAction() && !tool->defaultAction()->shortcut().isEmpty())
            continue; // a toolbar command with its shortcut
        if (qobject_cast<QLineEdit*>(w) && reached.count(w->parentWidget()))
            continue; // a list's own text field
        missing << QStringLiteral("%1 \"%2\"")
                       .arg(QString::fromLatin1(w->metaObject()->className()),
                            w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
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

// Answers a question box Yes from the keyboard: Tab to the button, then Space.
void AnswerYesWithKeys(QWidget* box) {
    for (int i = 0; i < 4; ++i) {
        auto* button = qobject_cast<QAbstractButton*>(box->focusWidget());
        if (button && button->text().remove(QLatin1Char('&')) == QLatin1String("Yes"))
            break;
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
    }
    QTest::keyClick(box->focusWidget(), Qt::Key_Space);
}

// Presses Tab until the focus is a control of this role and name; false when Tab went round without it.
bool TabTo(QAccessible::Role role, const QString& name) {
    for (int i = 0; i < 200; ++i) {
        if (QWidget* w = Focus()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            if (a && a->role() == role && a->text(QAccessible::Name) == name)
                return true;
            QTest::keyClick(w, Qt::Key_Tab);
        }
    }
    return false;
}

// Runs `act` on the next modal window once it is shown (a dialog's exec runs its own loop).
void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act, notThis] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == notThis || !modal->isVisible())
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

private slots:
    void initTestCase() {
        m_rig = std::make_unique<CRig>();
        kmUi::ApplyDarkTheme(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() {
        std::error_code ec;
        fs::remove_all(m_rig->Folder() + "/registry", ec);
        fs::remove_all(m_rig->ProfileRoot(), ec);
        fs::create_directories(m_rig->ProfileRoot() + "/Desk Mic"); // the microphone's profile folder
        WriteUserString(L"FolderLog", m_rig->LogFolder());
        WriteUserString(L"FolderProfile", m_rig->ProfileRoot());
    }
    void cleanup() {
        m_editor.reset();
        m_rig->StopSim();
    }

    // Every page of two models (together all six) and the name dialog.
    void treeAndTabOrder_data() {
        QTest::addColumn<QString>("product");
        QTest::newRow("direction and output pages") << "q3100";
        QTest::newRow("output and power out loop pages") << "P420";
    }
    void treeAndTabOrder() {
        QFETCH(QString, product);
        QVERIFY(m_rig->StartSim({"MIC7:" + product.toStdString()}));
        CMainFrame* frame = Start(product.toStdString());
        QVERIFY(frame != nullptr);
        CControlTab* tabs = frame->View()->Tabs();
        std::map<QString, int> met;
        for (int t = 0; t < tabs->count(); ++t) {
            if (!tabs->isTabVisible(t))
                continue;
            tabs->setCurrentIndex(t);
            QStringList problems;
            Walk(QAccessible::queryAccessibleInterface(frame), problems, met);
            QVERIFY2(problems.isEmpty(), qPrintable(tabs->tabText(t) + ": " + problems.join("; ")));
            frame->ProfileCombo()->setFocus();
            const QStringList missing = Unreachable(frame, TabRound(frame));
            QVERIFY2(missing.isEmpty(), qPrintable(tabs->tabText(t) + ": " + missing.join("; ")));
        }
        // Every kind of the page controls was met on the way.
        for (const char* kind : {"CSwitch", "CImageSlider", "QComboBox", "QPushButton"})
            QVERIFY2(met[QString::fromLatin1(kind)] > 0, kind);
        if (product == QLatin1String("q3100"))
            QVERIFY(met[QStringLiteral("CBeamWnd")] > 0 && met[QStringLiteral("CEQBandExWnd")] > 0);

        CNameDescDlg dialog(QStringLiteral("Desk"), frame);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList problems;
        Walk(QAccessible::queryAccessibleInterface(&dialog), problems, met);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QStringList missing = Unreachable(&dialog, TabRound(&dialog));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join("; ")));
    }

    // The dialogs as the editor opens them: the name dialog of "Save as", the
    // question before an apply, the apply's steps once done, the reset's wait.
    void dialogs() {
        QVERIFY(m_rig->StartSim({"MIC7:q3100"}));
        CMainFrame* frame = Start("q3100");
        QVERIFY(frame != nullptr);
        std::map<QString, int> met;
        QStringList problems;
        auto check = [&problems, &met](const QString& what, QWidget* window) {
            for (const QString& p : CheckWindow(window, met))
                problems << what + QStringLiteral(": ") + p;
        };

        WhenModal([&check](QWidget* dialog) {
            check(QStringLiteral("name dialog"), dialog);
            auto* name = dialog->findChild<QLineEdit*>();
            name->setFocus(Qt::BacktabFocusReason); // where the Tab round began
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, QStringLiteral("Dialog walk"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QTest::keySequence(frame, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        QCOMPARE(frame->ProfileCombo()->currentText(), QStringLiteral("Dialog walk"));

        QPointer<CProfileApply> apply;
        connect(frame, &CMainFrame::applyDialogOpened, this, [&apply](CProfileApply* d) { apply = d; });
        WhenModal([&check, &problems](QWidget* box) {
            check(QStringLiteral("question"), box);
            if (QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value) !=
                kmEditorText(kmText::AskApply))
                problems << QStringLiteral("question: its text is not its value");
            AnswerYesWithKeys(box);
        });
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QTest::keySequence(frame, QKeySequence(Qt::CTRL | Qt::Key_Return));
        QVERIFY(apply != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(apply->findChild<QPushButton*>()->isEnabled(), 60000);
        check(QStringLiteral("apply"), apply);
        QAccessibleInterface* steps = QAccessible::queryAccessibleInterface(apply->findChild<QTreeWidget*>());
        QVERIFY(steps->childCount() > 0);
        QVERIFY(!steps->child(0)->text(QAccessible::Name).isEmpty());
        QTest::keyClick(apply->findChild<QPushButton*>(), Qt::Key_Space);
        QTRY_VERIFY(apply == nullptr);

        CWaitDialog wait(kmEditorText(kmText::ResetWait), frame);
        wait.SetProgress(40);
        wait.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wait));
        check(QStringLiteral("reset wait"), &wait);
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(wait.findChild<QProgressBar*>());
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 40);
        QCOMPARE(bar->text(QAccessible::Description), kmEditorText(kmText::ResetWait));

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        for (const char* kind : {"QProgressBar", "QTreeWidget", "QLineEdit", "QPushButton"})
            QVERIFY2(met[QString::fromLatin1(kind)] > 0, kind);
    }

    // The keyboard's place is drawn plainly: with the focus (reached by keys) each
    // kind of control has pixels of a clearly other colour than without it.
    void focusIsDrawn() {
        QVERIFY(m_rig->StartSim({"MIC7:q3100"}));
        CMainFrame* frame = Start("q3100");
        QVERIFY(frame != nullptr);
        const std::pair<QAccessible::Role, QString> kinds[] = {
            {QAccessible::Slider, QStringLiteral("DSP Volume")},
            {QAccessible::CheckBox, QStringLiteral("ALC Mode")},
            {QAccessible::RadioButton, QStringLiteral("5,3 ms")},
            {QAccessible::Button, QStringLiteral("Mute")},
            {QAccessible::PageTabList, QString()},
        };
        for (const auto& [role, name] : kinds) {
            frame->ProfileCombo()->setFocus();
            if (role == QAccessible::PageTabList) {
                frame->View()->Tabs()->tabBar()->setFocus(Qt::TabFocusReason);
                QTest::keyClick(Focus(), Qt::Key_Tab, Qt::ShiftModifier);
                QTest::keyClick(Focus(), Qt::Key_Tab); // reached by the keys
                QCOMPARE(Focus(), static_cast<QWidget*>(frame->View()->Tabs()->tabBar()));
            } else {
                QVERIFY2(TabTo(role, name), qPrintable(name));
            }
            QWidget* w = Focus();
            const QImage focused = w->grab().toImage();
            frame->ProfileCombo()->setFocus(Qt::TabFocusReason);
            const int changed = PlainChanges(w->grab().toImage(), focused);
            QVERIFY2(changed >= 40, qPrintable(QStringLiteral("%1: %2 pixels").arg(name).arg(changed)));
        }
    }

    // What a screen reader reads of the switches and sliders follows what the page shows.
    void readsWhatThePageShows() {
        QVERIFY(m_rig->StartSim({"MIC7:P420"}));
        CMainFrame* frame = Start("P420");
        QVERIFY(frame != nullptr);
        auto find = [frame](QAccessible::Role role, const QString& name) -> QAccessibleInterface* {
            for (QWidget* w : frame->findChildren<QWidget*>()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                if (a && a->role() == role && a->text(QAccessible::Name) == name)
                    return a;
            }
            return nullptr;
        };
        QAccessibleInterface* volume = find(QAccessible::Slider, QStringLiteral("Output volume"));
        QVERIFY(volume != nullptr);
        auto* slider = qobject_cast<CMediaSlider*>(volume->object());
        // Through the value interface as a screen reader sets it: the page shows and sends it.
        volume->valueInterface()->setCurrentValue(QVariant::fromValue<qlonglong>(203 - 24));
        QCOMPARE(volume->text(QAccessible::Value), QString::fromStdWString(kmLevelTextO(24))); // "0 dB"
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["OUT_VOLUME"], 24, 10000);
        QCOMPARE(slider->GetPosition(), 203 - 24);
        QCOMPARE(volume->valueInterface()->minimumStepSize().toLongLong(), 10);
        QAccessibleInterface* lpf =
            find(QAccessible::CheckBox, QStringLiteral("LPF (Low Pass filter), On/Off"));
        QVERIFY(lpf != nullptr);
        QVERIFY(!lpf->state().checked);
        lpf->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(lpf->state().checked);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["LPF"], 1, 10000);
        // The tool bar's button for the commands a narrow window hides (shown only then) has a name too.
        auto* more = frame->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY(more != nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name),
                 QStringLiteral("More commands"));
        QAccessibleInterface* choice = find(QAccessible::RadioButton, QStringLiteral("7000 Hz"));
        QVERIFY(choice != nullptr && choice->state().checked && choice->state().checkable);
    }

    // Keys alone: DSP volume three steps up, the low-pass filter on at 2500 Hz,
    // the profile saved under a new name, applied, the editor closed.
    void keyboardSession() {
        QVERIFY(m_rig->StartSim({"MIC7:q3100"}));
        CMainFrame* frame = Start("q3100");
        QVERIFY(frame != nullptr);
        const int volumeBefore = m_rig->State("MIC7")["DspVolume"];
        frame->ProfileCombo()->setFocus();

        QVERIFY(TabTo(QAccessible::Slider, QStringLiteral("DSP Volume")));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(Focus(), Qt::Key_Up);
        const int step = (241 - 5) * 5 / 100;
        const int volume = std::min(volumeBefore + 3 * step, 241);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["DspVolume"], volume, 10000);

        QTest::keyClick(Focus(), Qt::Key_Tab, Qt::ControlModifier); // level page to filter page
        QCOMPARE(frame->View()->Tabs()->currentIndex(), 1);
        QVERIFY(TabTo(QAccessible::CheckBox, QStringLiteral("LPF (Low Pass filter), On/Off")));
        QTest::keyClick(Focus(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["LPF"], 1, 10000);
        QVERIFY(TabTo(QAccessible::RadioButton, QStringLiteral("7000 Hz")));
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(Focus(), Qt::Key_Down);
        QCOMPARE(QAccessible::queryAccessibleInterface(Focus())->text(QAccessible::Name),
                 QStringLiteral("2500 Hz"));
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["LPF"], 10, 10000);

        // Save as: the name dialog takes the new name and Return.
        WhenModal([](QWidget* dialog) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dialog->focusWidget(), QStringLiteral("Keyboard desk"));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        QTest::keySequence(frame, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        bool saved = false;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_rig->ProfileRoot()))
            saved = saved || entry.path().filename().string().find("Keyboard desk") != std::string::npos;
        QVERIFY(saved);
        QCOMPARE(frame->ProfileCombo()->currentText(), QStringLiteral("Keyboard desk"));

        // The microphone moves away from the profile (five steps down on the level page)...
        frame->activateWindow(); // the window manager's part when a dialog closes
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QTRY_VERIFY(Focus() != nullptr); // back where it was before the dialog
        QTest::keyClick(Focus(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(frame->View()->Tabs()->currentIndex(), 0);
        QVERIFY(TabTo(QAccessible::Slider, QStringLiteral("DSP Volume")));
        QTest::keyClick(Focus(), Qt::Key_Down);
        QTest::keyClick(Focus(), Qt::Key_PageDown);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["DspVolume"], std::max(volume - 5 * step, 5), 10000);

        // ...and the profile is applied: the question is answered Yes with the keys.
        bool asked = false, closed = false;
        WhenModal([&asked, &closed](QWidget* box) {
            asked = true;
            AnswerYesWithKeys(box);
            // The apply dialog: its close button takes the focus once the steps are done.
            WhenModal(
                [&closed](QWidget* apply) {
                    auto* poll = new QTimer(apply);
                    poll->setInterval(20);
                    QObject::connect(poll, &QTimer::timeout, apply, [apply, poll, &closed] {
                        auto* button = qobject_cast<QAbstractButton*>(apply->focusWidget());
                        if (button == nullptr || !button->isEnabled())
                            return;
                        poll->stop();
                        closed = true;
                        QTest::keyClick(button, Qt::Key_Space);
                    });
                    poll->start();
                },
                box);
        });
        QTest::keySequence(frame, QKeySequence(Qt::CTRL | Qt::Key_Return));
        QVERIFY(asked);
        // The apply runs on the link thread; its dialog closes when it is done.
        QTRY_VERIFY_WITH_TIMEOUT(closed, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["DspVolume"], volume, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_rig->State("MIC7")["LPF"], 10, 10000);

        frame->activateWindow(); // the window manager's part when a dialog closes
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QTest::keySequence(frame, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTRY_VERIFY(!frame->isVisible());
    }

private:
    CMainFrame* Start(const std::string& product) {
        kmEditorOptions options;
        options.watchRemoval = false;
        options.apply.stepPause = std::chrono::milliseconds(0);
        options.apply.restartPause = std::chrono::milliseconds(0);
        options.timerPeriod = std::chrono::hours(1);
        m_editor = std::make_unique<CDspTuner1App>(m_prompts, options);
        const std::string sn = "/SN:mic7", dn = "/DN:" + product;
        const char* argv[] = {"DspTuner1", sn.c_str(), "/API:1", "/FW:16", dn.c_str(), "/FN:Desk Mic"};
        if (!m_editor->InitInstance(CDspTuner1App::Arguments(6, const_cast<char**>(argv))))
            return nullptr;
        CMainFrame* frame = m_editor->Frame();
        frame->activateWindow();
        if (!QTest::qWaitForWindowActive(frame))
            return nullptr;
        // The pages show the microphone once their first reads came back on the link thread.
        if (!QTest::qWaitFor([frame] { return !frame->IsBusy(); }, 10000))
            return nullptr;
        return frame;
    }

    std::unique_ptr<CRig> m_rig;
    CQtPrompts m_prompts;
    std::unique_ptr<CDspTuner1App> m_editor;
};

QTEST_MAIN(AccessibilityTests)
#include "AccessibilityTests.moc"
