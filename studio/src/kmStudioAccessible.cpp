/*
 * Describes the studio's own widgets to screen readers through Qt's accessibility interfaces. Once
 * the factory is installed, Qt asks it for an interface when a widget is first queried, and it
 * picks one by class name and, for tabs, by object name. The interfaces read their answers from
 * the widget at each call and pass actions back to it, so they hold no copy of its state. The
 * colour grid differs in that its boxes are no widgets: its interface creates, registers and
 * finally deletes one child interface per box.
 */
#include "kmStudioAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QMenu>
#include <QTextDocumentFragment>

#include <vector>

#include "CLangManager.h"
#include "kmColorLists.h"
#include "ribbon/CColorGrid.h"
#include "ribbon/CRibbonButton.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonPaletteButton.h"

namespace {

// Removes each '&', so a doubled "&&", which Qt shows as one ampersand, disappears as well.
QString Plain(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

// Serves plain, colour and palette buttons alike and tells them apart by cast where their value
// matters. The role is fixed at construction, while state and actions look at the button anew each
// time, so a menu set later changes those but not the role.
class CRibbonButtonAccessible : public QAccessibleWidget {
public:
    explicit CRibbonButtonAccessible(CRibbonButton* button)
        : QAccessibleWidget(button,
                            button->menu() != nullptr ? QAccessible::ButtonMenu : QAccessible::Button) {}

    // The cast is unchecked; it holds because StudioFactory creates this class only when asked for
    // "CRibbonButton".
    CRibbonButton* Button() const { return static_cast<CRibbonButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return Button()->accessibleName().isEmpty() ? Plain(Button()->text())
                                                        : Button()->accessibleName();
        case QAccessible::Description: {
            // Its description, else its tooltip as plain text (which names its keys); a colour
            // or palette button's choice first, as the bridge to AT-SPI carries no value text.
            QString about = Button()->accessibleDescription();
            if (about.isEmpty())
                about = Button()->statusTip();
            if (about.isEmpty())
                about = QTextDocumentFragment::fromHtml(Button()->toolTip()).toPlainText();
            // Plain buttons have an empty value and are read with the description alone. With a
            // value of "50 %" the result is "50 %. " followed by the description.
            const QString value = text(QAccessible::Value);
            return value.isEmpty() ? about : value + QStringLiteral(". ") + about;
        }
        case QAccessible::Value:
            if (auto* color = qobject_cast<CRibbonColorButton*>(Button()))
                return kmColorName(color->Color());
            // A negative Selected() means that nothing is chosen, and must not reach ItemAt.
            if (auto* palette = qobject_cast<CRibbonPaletteButton*>(Button()))
                return palette->Selected() >= 0 ? palette->ItemAt(palette->Selected()).tooltip : QString();
            return {};
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (Button()->isCheckable()) {
            s.checkable = true;
            s.checked = Button()->isChecked();
        }
        s.pressed = Button()->isDown();
        s.hasPopup = Button()->menu() != nullptr;
        return s;
    }

    // Exactly one action is offered: opening the menu if there is one, else toggling for a
    // checkable button, else pressing.
    QStringList actionNames() const override {
        if (Button()->menu() != nullptr)
            return {showMenuAction()};
        return {Button()->isCheckable() ? toggleAction() : pressAction()};
    }
    // Press and toggle both end in click(), so the command goes out just as after a mouse click.
    // As the calls are queued, the caller gets its answer before the effect is visible, and a call
    // is dropped if the button is deleted first.
    void doAction(const QString& name) override {
        if (!Button()->isEnabled())
            return;
        // A menu runs its own event loop until it closes: it opens after the call has
        // returned, or the screen reader would wait for its answer until then.
        if (name == showMenuAction() && Button()->menu() != nullptr)
            QMetaObject::invokeMethod(Button(), &QToolButton::showMenu, Qt::QueuedConnection);
        else if (name == pressAction() || name == toggleAction())
            QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("Space")}; }
};

// A tab of the ribbon or the backstage: a page tab, selected when its page is shown.
class CRibbonTabAccessible : public QAccessibleWidget {
public:
    explicit CRibbonTabAccessible(QAbstractButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QAbstractButton* Tab() const { return static_cast<QAbstractButton*>(widget()); }

    // Tabs describe themselves by the tooltip alone; its HTML is turned into plain text so that no
    // tags are read out.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return Tab()->accessibleName().isEmpty() ? Plain(Tab()->text()) : Tab()->accessibleName();
        if (t == QAccessible::Description)
            return QTextDocumentFragment::fromHtml(Tab()->toolTip()).toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // The checked tab is the one whose page is shown, so it is reported as selected and not as
        // a pressed button.
        s.selected = Tab()->isChecked();
        s.focusable = true;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && Tab()->isEnabled())
            Tab()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override {
        return {QStringLiteral("Left"), QStringLiteral("Right")};
    }
};

// One colour box of the grid; it lives as long as the grid's interface.
class CColorBoxAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps a bare pointer to the grid and owns nothing. It relies on being deleted by the grid's
    // interface, as nothing here clears the pointer.
    CColorBoxAccessible(CColorGrid* grid, int index) : m_grid(grid), m_index(index) {}

    // Qt finds the action interface only through this cast; without it a screen reader could not
    // choose a colour.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    // Turns false for a box whose index is past the end after the grid's number of boxes has
    // shrunk.
    bool isValid() const override { return m_grid != nullptr && m_index < m_grid->BoxCount(); }
    // There is no QObject behind a box, so Qt cannot look it up by object; it is reached through
    // the parent's child() and its registered id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent()->window(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? ResStr(m_grid->BoxColor(m_index).nameId) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QRect box = m_grid->BoxRect(m_index);
        // The grid gives the box in its own coordinates, but accessibility clients expect screen
        // coordinates. Only the corner needs mapping; the size stays the same.
        return QRect(m_grid->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        // Selection goes by colour and not by index, so two boxes of equal colour both count as
        // selected. With no valid current colour none does.
        s.selected = m_grid->Current().isValid() && m_grid->BoxColor(m_index).color == m_grid->Current();
        // The keyboard cursor is separate from the chosen colour: moving it changes the focused
        // box but not the selected one.
        s.focused = m_grid->hasFocus() && m_grid->Cursor() == m_index;
        s.invisible = !m_grid->isVisible();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            m_grid->ChooseBox(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("Return")}; }

private:
    CColorGrid* m_grid;
    int m_index;
};

// Presents the grid as a list whose children are made on demand. m_children holds one registered
// id per box index, with 0 for a box nobody has asked for yet.
class CColorGridAccessible : public QAccessibleWidget {
public:
    explicit CColorGridAccessible(CColorGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    // Qt's registry keeps registered interfaces until they are deleted by id. Without this loop
    // the boxes would outlive the grid and keep pointing to it.
    ~CColorGridAccessible() override {
        for (QAccessible::Id id : m_children)
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
    }

    CColorGrid* Grid() const { return static_cast<CColorGrid*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Grid()->accessibleName().isEmpty())
            return LangMgr().Literal("Colors");
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return Grid()->BoxCount(); }
    // Returns the same interface for an index at each call, as the id is stored at the first one.
    // indexOfChild depends on this because it compares pointers. An index out of range gives null.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Only grows, so ids already given out are kept if the grid later has fewer boxes. New
        // slots start at 0. The vector is mutable because child() is const in Qt's interface.
        if (m_children.size() < size_t(childCount()))
            m_children.resize(size_t(childCount()), 0);
        QAccessible::Id& id = m_children[size_t(index)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new CColorBoxAccessible(Grid(), index));
        return QAccessible::accessibleInterface(id);
    }
    // The box under the keyboard's cursor, which a screen reader reads when the grid takes the focus.
    QAccessibleInterface* focusChild() const override {
        // A cursor below 0 means no box, and then no child is reported as focused.
        return Grid()->hasFocus() && Grid()->Cursor() >= 0 ? child(Grid()->Cursor()) : nullptr;
    }
    // Finds only boxes that child() has already created, which covers any box a client can hold.
    // Other interfaces give -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i] != 0 && QAccessible::accessibleInterface(m_children[i]) == child)
                return int(i);
        return -1;
    }
    // Takes screen coordinates, so the point is first moved into the grid's own. A point between
    // two boxes belongs to none and gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = Grid()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i)
            if (Grid()->BoxRect(i).contains(local))
                return child(i);
        return nullptr;
    }

private:
    mutable std::vector<QAccessible::Id> m_children;
};

// Qt calls this with the object's class name and then with the names of its base classes until an
// interface comes back. Null therefore means "not mine", and a colour button without an entry of
// its own still arrives here as "CRibbonButton".
QAccessibleInterface* StudioFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("CRibbonButton"))
        return new CRibbonButtonAccessible(static_cast<CRibbonButton*>(object));
    // The class names are Qt's general ones, so the object name decides. It has to be set before
    // the first query, because Qt keeps the interface it got for an object; a name set later has
    // no effect on it.
    if ((className == QLatin1String("QToolButton") && object->objectName() == QLatin1String("ribbonTab")) ||
        (className == QLatin1String("QPushButton") && object->objectName() == QLatin1String("backstageTab")))
        return new CRibbonTabAccessible(static_cast<QAbstractButton*>(object));
    if (className == QLatin1String("CRoomBar")) // the room check's figures
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    if (className == QLatin1String("CColorGrid"))
        return new CColorGridAccessible(static_cast<CColorGrid*>(object));
    return nullptr;
}

} // namespace

void kmStudioInstallAccessible() {
    // The static's initialiser runs once, so further calls do nothing, even from several threads.
    static const bool installed = [] {
        QAccessible::installFactory(StudioFactory);
        return true;
    }();
    (void)installed;
}

// Name of a colour for screen readers; an invalid colour has an empty name. The groups are
// searched in the order theme colours, shades, standard colours, and the first match wins where
// two share a value. rgb() leaves out the alpha, so a translucent colour gets the name of its
// opaque one. A colour not in the lists is spelled out, such as "Red 18, Green 52, Blue 86".
QString kmColorName(const QColor& color) {
    if (!color.isValid())
        return {};
    for (const kmColorGroup& group : kmColorGroups())
        for (const kmNamedColor& named : group.colors)
            if (named.color.rgb() == color.rgb())
                return ResStr(named.nameId);
    return LangMgr()
        .Literal("Red %1, Green %2, Blue %3")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}
