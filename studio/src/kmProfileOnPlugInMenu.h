// The device pane's "Profile on plug-in" submenu: the profiles of the
// microphone's model (in its profile folder) and "None"; choosing one stores the
// assignment of the microphone's serial number that kmdsp watch applies when the
// microphone is plugged in. Its tooltip tells the profile assigned now.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

class QMenu;
class CWMAudioDevice;

// The profile files of a model in a folder, sorted by name.
QStringList kmProfilesOfModel(const std::wstring& folder, int model);
// "Profile on plug-in: NAME" (or "... by model") or "No profile on plug-in".
QString kmProfileOnPlugInToolTip(const std::wstring& serial, int model);
// Adds the submenu for the microphone to `menu` (disabled without one).
void kmAddProfileOnPlugInMenu(QMenu* menu, const CWMAudioDevice* device);
