// The user's private runtime folder of the suite: $XDG_RUNTIME_DIR/kelmarine, or
// /tmp/kelmarine-<uid> without one. It is created (mode 0700) when missing and must
// be a real folder of this user that nobody else may write.
#pragma once

#include <string>

bool kmRuntimeFolder(std::string& folder, std::string& error);
