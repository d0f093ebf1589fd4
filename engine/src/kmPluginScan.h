// Transform plugin discovery: every "kmPlugin_*.so" directly in a folder is
// loaded, asked to describe itself and unloaded again.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "kmAudioEngine/kmPlugin.h"

// Called with the path and the reason for each plugin file that is not loaded
// because nobody but its owner may be trusted to have written it.
using kmPluginRefusal = std::function<void(const std::string& path, const std::string& reason)>;

// Appends one record per accepted plugin, in the order the folder lists them.
// Loading a library runs its code, so only a folder and files that belong to
// root or to this user and that nobody else may write are tried (the file is
// checked and loaded through one open descriptor); each refusal is reported.
// Otherwise silent: a folder that cannot be read, a file that does not load,
// lacks kmGetPluginInfo or refuses is left out.
void kmScanPlugins(const std::string& folder, std::vector<_KM_PLUGIN_INFO>& plugins,
                   const kmPluginRefusal& refused = {});

// The ownership rule for one file or folder: owned by root or by this process's
// effective user, and writable by neither group nor others. The reason is set
// when it fails.
bool kmIsTrustedPluginOwner(uid_t owner, mode_t mode, std::string& reason);

// The name test alone: prefix "kmPlugin_" in exact case, and the extension from
// the last dot on ".so" in any letter case.
bool kmIsPluginFileName(const std::string& name);

// The full path as the record's NUL-terminated UTF-16 text. False when the path
// is not valid UTF-8 or needs more than 259 units: such a path would be
// recorded wrongly, and the studio would later load another file or none.
bool kmPluginPathToUtf16(const std::string& path, char16_t (&out)[KM_PLUGIN_PATH_UNITS]);
