// What assistive technology sees of the studio's own controls: the one place
// that registers their accessible interfaces with Qt.
//
// - CRibbonButton (and the colour and palette buttons): a button (a menu button
//   when it opens a popup, checkable when it toggles) named by its label,
//   described by its description; a colour button's value is the name of its
//   colour ("Orange, Accent 6, Darker 50%"), a palette button's the chosen item.
// - CColorGrid: a list whose items are the colour boxes, each named by its
//   colour's name, selected when it is the button's colour, focused where the
//   keyboard is.
// The device list's rows read through the model's accessible text.
#pragma once

#include <QColor>
#include <QString>

// Installs the factory once per process; the ribbon's controls call it when made.
void kmStudioInstallAccessible();

// The name of a colour as a person says it: its name in the colour table, else
// its red, green and blue parts.
QString kmColorName(const QColor& color);
