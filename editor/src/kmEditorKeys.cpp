/*
 * Defines the editor's keyboard shortcuts: kmEditorCommandKey maps a command's text id to its
 * keys, kmSetEditorCommandKey puts them on an action and kmAddEditorCloseKeys gives a window the
 * keys that close it.
 */
#include "kmEditor/kmEditorKeys.h"

#include <QAction>
#include <QWidget>

#include "kmEditor/kmEditorStrings.h"

QKeySequence kmEditorCommandKey(int id) {
    switch (id) {
    case kmText::SaveProfile:
        return QKeySequence(Qt::CTRL | Qt::Key_S);
    case kmText::SaveProfileAs:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    case kmText::RenameProfile:
        return QKeySequence(Qt::Key_F2);
    case kmText::RemoveProfile:
        return QKeySequence(Qt::CTRL | Qt::Key_Delete);
    case kmText::ApplyProfile:
        return QKeySequence(Qt::CTRL | Qt::Key_Return);
    case kmText::ResetDevice:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    default:
        return {};
    }
}

// Adds the keys to the tooltip the action has by now, as in "Save (Ctrl+S)", so it belongs after
// the tooltip is set, and once per action.
void kmSetEditorCommandKey(QAction& action, int id) {
    const QKeySequence key = kmEditorCommandKey(id);
    if (key.isEmpty())
        return;
    action.setShortcut(key);
    action.setToolTip(
        QStringLiteral("%1 (%2)").arg(action.toolTip(), key.toString(QKeySequence::NativeText)));
}

void kmAddEditorCloseKeys(QWidget& frame) {
    auto* close = new QAction(&frame);
    close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(QKeySequence::Close)});
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, &frame, &QWidget::close);
    // A shortcut works through the widgets its action is added to; being the window's child is not
    // enough.
    frame.addAction(close);
}
