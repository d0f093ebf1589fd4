// GUID text forms.
#pragma once

#include <string>

#include "kmExport.h"
#include "kmTypes.h"

// Lower-case text without braces: 6b29fc40-ca47-1067-b31d-00dd010662da.
KMSUPPORT_API std::wstring Guid2Str(const GUID& guid);
// As Guid2Str with every '-' replaced by '_'.
KMSUPPORT_API std::wstring Guid2Str_(const GUID& guid);
// Parses the text with or without braces, either letter case; anything
// unparsable gives the all-zero GUID.
KMSUPPORT_API GUID Str2Guid(const std::wstring& text);
