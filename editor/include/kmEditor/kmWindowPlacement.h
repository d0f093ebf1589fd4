// A window's position and size under a name, in the current user's registry:
// key "Software\KELMARINE\DspTuner1\WindowPlacement", one binary value per name.
#pragma once

#include <QString>

class QWidget;

bool kmSaveWindowPlacement(const QWidget& window, const QString& name);
// False (and the window left as it is) when nothing usable was saved.
bool kmRestoreWindowPlacement(QWidget& window, const QString& name);
