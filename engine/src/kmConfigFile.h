// Reading config.xml: one element "config" (exact case) whose every child node,
// in document order, is one product entry.
#pragma once

#include <string>
#include <vector>

#include "kmAudioEngine/kmConfig.h"

// Appends the file's entries. False, with nothing appended, when the file
// cannot be loaded or has no "config" element.
bool kmReadConfigFile(const std::string& path, std::vector<_KM_CONFIG>& entries);
