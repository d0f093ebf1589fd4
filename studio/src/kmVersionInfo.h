// The studio's version record, compiled into the program: what the options
// page and the start-up log show. Keys: "ProductVersion", "FileDescription",
// "LegalCopyright", "CompanyName".
#pragma once

#include <string>

// The string of `key` in the running program's version record; empty for a
// key the record does not hold.
std::wstring kmStudioVersionString(const std::wstring& key);
