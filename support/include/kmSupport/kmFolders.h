// The default folders shared by the studio and the editor.
#pragma once

#include <string>

#include "kmExport.h"

// ${XDG_STATE_HOME:-~/.local/state}/kelmarine/KMLog
KMSUPPORT_API std::wstring kmDefaultLogFolder();
// ${XDG_DATA_HOME:-~/.local/share}/kelmarine/KMProfile
KMSUPPORT_API std::wstring kmDefaultProfileFolder();
// The user's home folder: $HOME, else the password database, else /tmp.
KMSUPPORT_API std::string kmHomeFolder();
