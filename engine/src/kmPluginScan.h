// Transform plugin discovery: every "kmPlugin_*.so" directly in a folder is
// loaded, asked to describe itself and unloaded again.
#pragma once

#include <string>
#include <vector>

#include "kmAudioEngine/kmPlugin.h"

// Appends one record per accepted plugin, in the order the folder lists them.
// Silent: a folder that cannot be read, a file that does not load, lacks
// kmGetPluginInfo or refuses is left out.
void kmScanPlugins(const std::string& folder, std::vector<_KM_PLUGIN_INFO>& plugins);

// The name test alone: prefix "kmPlugin_" in exact case, and the extension from
// the last dot on ".so" in any letter case.
bool kmIsPluginFileName(const std::string& name);

// The full path as the record's NUL-terminated UTF-16 text. False when the path
// is not valid UTF-8 or needs more than 259 units: such a path would be
// recorded wrongly, and the studio would later load another file or none.
bool kmPluginPathToUtf16(const std::string& path, char16_t (&out)[KM_PLUGIN_PATH_UNITS]);
