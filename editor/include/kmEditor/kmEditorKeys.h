// The editor's keys: the toolbar's commands have shortcuts, shown in their
// tooltips; Ctrl+Q (and the system's close key) closes the frame. The pages'
// tabs move with Ctrl+Tab and Ctrl+Page Down (the tab widget's own keys).
#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QWidget;

// The shortcut of a toolbar command (161 to 166); empty for another id.
QKeySequence kmEditorCommandKey(int id);
// Sets a command's shortcut and adds it to its tooltip: "Save profile (Ctrl+S)".
void kmSetEditorCommandKey(QAction& action, int id);
// Adds the close keys to the frame; they close it as its close button does.
void kmAddEditorCloseKeys(QWidget& frame);
