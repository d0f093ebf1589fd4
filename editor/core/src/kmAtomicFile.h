// Whole-file replacement that a crash never leaves half done.
#pragma once

#include <string>

// Writes data to a new file beside path, flushes it to the disk, renames it over
// path and flushes the folder. On failure path is untouched, the temporary file
// is removed and error holds the reason.
bool kmWriteFileAtomic(const std::string& path, const std::string& data, std::string& error);
