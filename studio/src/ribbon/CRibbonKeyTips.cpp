/*
 * Gives the ribbon's controls single-character keys and runs a small state machine over the
 * application's key events to show and use them. Assign builds the table of tips; eventFilter goes
 * from Off to Armed on an Alt press and to Tabs on its release or on F10, and hands keys typed
 * while tips are shown to OnKey. OnKey compares them with the table and calls Activate, which goes
 * on to Commands for a tab, or ends the tips and runs the control. Show starts with Hide, so the
 * labels of two levels are not up together.
 */
#include "CRibbonKeyTips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <set>

#include <kmUiKit/kmUiTheme.h>

#include "CLangManager.h"
#include "CRibbonBar.h"
#include "CRibbonPanel.h"

namespace {

// The letter of a label: its first letter not taken, else any of its letters
// not taken, else the first free letter or digit.
QString ChooseKey(const QString& label, std::set<QChar>& taken) {
    QString plain = label;
    plain.remove(QLatin1Char('&'));
    // insert() tests and reserves a character in one step. For "Copy", "Cut" and "Cup", in this
    // order, the keys are C, U and P. Characters outside ASCII are passed over.
    for (const QChar c : plain) {
        const QChar upper = c.toUpper();
        if (upper.isLetterOrNumber() && upper.unicode() < 128 && taken.insert(upper).second)
            return QString(upper);
    }
    for (const char c : QByteArrayLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789"))
        if (c != '\0' && taken.insert(QChar::fromLatin1(c)).second)
            return QString(QChar::fromLatin1(c));
    // Reached when the label offers nothing and all 35 fallback characters are taken.
    return {};
}

// The text a person reads on an element: a button's label, a check box's
// text, the label beside a list, else its tooltip without markup.
QString LabelOf(QWidget* element) {
    if (auto* button = qobject_cast<QAbstractButton*>(element))
        return button->text();
    if (auto* label = element->findChild<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    for (QWidget* w : element->findChildren<QWidget*>())
        if (!w->accessibleName().isEmpty())
            return w->accessibleName();
    return element->toolTip();
}

// The control of an element that takes the tooltip and the focus.
QWidget* ControlOf(QWidget* element) {
    // A button stands for itself; in a composite element a list is looked for before a slider.
    // Null makes Assign leave the element without a tip.
    if (qobject_cast<QAbstractButton*>(element) != nullptr)
        return element;
    if (auto* combo = element->findChild<QComboBox*>())
        return combo;
    if (auto* slider = element->findChild<QSlider*>())
        return slider;
    if (qobject_cast<QComboBox*>(element) != nullptr || qobject_cast<QSlider*>(element) != nullptr)
        return element;
    return nullptr;
}

} // namespace

CRibbonKeyTips::CRibbonKeyTips(CRibbonBar& ribbon) : QObject(&ribbon), m_ribbon(ribbon) {
    // Installed on the application because a key event goes to whichever widget has the focus, not
    // to the ribbon.
    qApp->installEventFilter(this);
}

CRibbonKeyTips::~CRibbonKeyTips() {
    qApp->removeEventFilter(this);
}

// Tabs have to be entered before commands, as the text for a command looks up its tab's key
// through TipOf. A second run would append the keys to the tooltips once more, since those are
// extended, not rebuilt.
void CRibbonKeyTips::Assign() {
    m_tips.clear();
    // Shared by the main button and the tabs, whose tips are on offer together; the main button
    // picks first.
    std::set<QChar> top;
    const auto add = [this](QWidget* element, const QString& keys, int category) {
        m_tips.push_back({element, keys, category});
        const QString shown =
            category < 0 ? QStringLiteral("Alt, %1").arg(keys)
                         : QStringLiteral("Alt, %1, %2").arg(TipOf(m_ribbon.CategoryTab(category)), keys);
        const QString line = LangMgr().Literal("Keys: %1").arg(shown);
        QString tip = element->toolTip();
        element->setToolTip(tip.isEmpty() ? line
                                          : tip + QStringLiteral("<br><i>%1</i>").arg(line.toHtmlEscaped()));
        // A screen reader reads the description, not the tooltip (rich text): what the
        // control does and its keys, as plain text.
        const QString about = element->statusTip();
        element->setAccessibleDescription(about.isEmpty() ? line : about + QLatin1Char(' ') + line);
    };
    add(m_ribbon.MainButton(), ChooseKey(m_ribbon.MainButton()->text(), top), -1);
    for (int c = 0; c < m_ribbon.CategoryCount(); ++c)
        add(m_ribbon.CategoryTab(c), ChooseKey(m_ribbon.CategoryTitle(c), top), -1);
    for (int c = 0; c < m_ribbon.CategoryCount(); ++c) {
        // A fresh set for each category: only one category's commands are on offer at a time, so a
        // letter may serve in several.
        std::set<QChar> taken;
        for (CRibbonPanel* panel : m_ribbon.Panels(c))
            for (QWidget* element : panel->Elements())
                if (QWidget* control = ControlOf(element))
                    add(control, ChooseKey(LabelOf(element), taken), c);
    }
}

QString CRibbonKeyTips::TipOf(const QWidget* element) const {
    for (const Tip& tip : m_tips)
        if (tip.element == element)
            return tip.keys;
    return {};
}

std::vector<QLabel*> CRibbonKeyTips::ShownTips() const {
    return m_labels;
}

void CRibbonKeyTips::Show(Level level, int category) {
    // Hide sets the level to Off, so the new level has to be written after it.
    Hide();
    m_level = level;
    m_category = category;
    m_typed.clear();
    const kmUi::ThemeColors& c = kmUi::Colors();
    QWidget* window = m_ribbon.window();
    for (const Tip& tip : m_tips) {
        // A destroyed control leaves a null pointer here, and a hidden one gets no label. This is
        // why Activate switches the category before it calls Show.
        if (tip.element == nullptr || tip.category != (level == Level::Tabs ? -1 : category) ||
            !tip.element->isVisible())
            continue;
        auto* label = new QLabel(tip.keys, window);
        label->setObjectName(QStringLiteral("ribbonKeyTip"));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                            " border-radius: 2px; padding: 0px 3px; font-weight: bold; }")
                                 .arg(c.window.name(), c.text.name(), c.accent.name()));
        label->adjustSize();
        const QWidget* e = tip.element;
        // The label is centred on the control and hangs 2 pixels below it. A 40 by 78 control at
        // (100, 30) gives the point (120, 108), and a 16 by 18 label then goes to (112, 92) and
        // ends at 110.
        const QPoint bottom = e->mapTo(window, QPoint(e->width() / 2, e->height()));
        label->move(bottom.x() - label->width() / 2, bottom.y() - label->height() + 2);
        label->show();
        label->raise();
        m_labels.push_back(label);
    }
}

void CRibbonKeyTips::Hide() {
    for (QLabel* label : m_labels)
        label->deleteLater();
    m_labels.clear();
    m_level = Level::Off;
    m_typed.clear();
}

void CRibbonKeyTips::Activate(const Tip& tip) {
    QWidget* element = tip.element;
    if (element == nullptr)
        return;
    if (tip.category < 0) {
        // A tab leads on to its commands. The main button has category -1 too, but matches no tab
        // and is clicked after the loop.
        for (int c = 0; c < m_ribbon.CategoryCount(); ++c)
            if (m_ribbon.CategoryTab(c) == element) {
                m_ribbon.SetCurrentCategory(c);
                Show(Level::Commands, c);
                return;
            }
        Hide();
        if (auto* button = qobject_cast<QAbstractButton*>(element))
            button->click();
        return;
    }
    // The tips go first: showMenu() returns only when the menu has closed, and a click may open a
    // dialog, so they would otherwise stay up all that time.
    Hide();
    // A tool button is also a QAbstractButton, so the test for a menu has to come first; click()
    // would not open it.
    if (auto* tool = qobject_cast<QToolButton*>(element); tool != nullptr && tool->menu() != nullptr) {
        tool->setFocus(Qt::ShortcutFocusReason);
        tool->showMenu();
    } else if (auto* button = qobject_cast<QAbstractButton*>(element)) {
        button->setFocus(Qt::ShortcutFocusReason);
        button->click();
    } else if (auto* combo = qobject_cast<QComboBox*>(element)) {
        combo->setFocus(Qt::ShortcutFocusReason);
        combo->showPopup();
    } else {
        element->setFocus(Qt::ShortcutFocusReason);
    }
}

bool CRibbonKeyTips::OnKey(int key, const QString& text) {
    if (key == Qt::Key_Alt) {
        // Alt again: the tips go, and its release does not bring them back.
        Hide();
        m_altClosed = true;
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (m_level == Level::Commands)
            Show(Level::Tabs, -1);
        else
            Hide();
        return true;
    }
    // Arrows and function keys carry no such text. They end the tips and, with false returned,
    // still reach the focused widget.
    if (text.isEmpty() || !text.at(0).isLetterOrNumber()) {
        Hide();
        return false;
    }
    // Upper case matches the keys made by ChooseKey, so "p" and "P" find the same tip.
    m_typed += text.toUpper();
    const int category = m_level == Level::Tabs ? -1 : m_category;
    bool partial = false;
    for (const Tip& tip : m_tips) {
        if (tip.category != category || tip.element == nullptr || !tip.element->isVisible())
            continue;
        if (tip.keys == m_typed) {
            // The control's command runs inside Activate; a copy stays valid even if the table
            // changes meanwhile, and returning at once keeps the loop off the table.
            const Tip chosen = tip;
            Activate(chosen);
            return true;
        }
        partial = partial || tip.keys.startsWith(m_typed);
    }
    // Without this, a wrong X followed by P would be compared as "XP".
    if (!partial)
        m_typed.clear(); // no such tip: the tips stay for another try
    return true;
}

// Returning true keeps the event from its target; false lets it through.
bool CRibbonKeyTips::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress &&
        type != QEvent::WindowDeactivate && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys for other windows, such as an open menu or dialog, pass untouched, but a mouse press
    // there still ends the tips.
    if (widget == nullptr || widget->window() != m_ribbon.window()) {
        if (type == QEvent::MouseButtonPress && m_level != Level::Off)
            Hide();
        return false;
    }
    // This also disarms: if the window is deactivated while Alt is held, as on a switch to another
    // program, a later release shows nothing.
    if (type == QEvent::MouseButtonPress || type == QEvent::WindowDeactivate) {
        if (m_level != Level::Off)
            Hide();
        return false;
    }
    // Only key press, key release and shortcut override are left, and each of them comes as a
    // QKeyEvent.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool shown = m_level == Level::Tabs || m_level == Level::Commands;
    if (type == QEvent::ShortcutOverride) {
        // While tips are shown every key is theirs, not a shortcut's.
        if (shown) {
            // Accepting the override makes Qt deliver the key as an ordinary press, which then
            // arrives at OnKey.
            key->accept();
            return true;
        }
        return false;
    }
    if (type == QEvent::KeyPress) {
        // A key held down counts once: its repeats are swallowed while tips are shown and do not
        // arm anything otherwise.
        if (key->isAutoRepeat())
            return shown;
        if (shown)
            return OnKey(key->key(), key->text());
        if (m_altClosed && key->key() == Qt::Key_Alt)
            return true;
        // The Alt key itself, alone (its press may or may not carry the Alt modifier yet).
        if (key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier) {
            // Only armed for now, as the release decides whether Alt was pressed alone.
            m_level = Level::Armed;
            return false;
        }
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            Show(Level::Tabs, -1);
            return true;
        }
        if (m_level == Level::Armed)
            m_level = Level::Off; // Alt with another key is a shortcut, not the tips
        return false;
    }
    // Key release: Alt let go alone shows the tips of the tabs; again hides them.
    if (key->key() == Qt::Key_Alt && !key->isAutoRepeat()) {
        if (m_altClosed) {
            m_altClosed = false;
            return true;
        }
        if (m_level == Level::Armed) {
            Show(Level::Tabs, -1);
            return true;
        }
        if (shown) {
            Hide();
            return true;
        }
    }
    return false;
}
