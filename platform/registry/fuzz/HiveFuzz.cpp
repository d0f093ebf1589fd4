// Fuzz target: a registry hive file's text. Whatever parses must serialise to a
// text that parses again to the same text (names and values round-trip exactly).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CRegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CRegistryHive hive;
    if (!CRegistryHive::Parse(text, "fuzz.hive", hive).ok())
        return 0;
    const std::string written = hive.Serialize();
    CRegistryHive again;
    if (!CRegistryHive::Parse(written, "fuzz.hive", again).ok() || again.Serialize() != written)
        std::abort(); // the writer produced a text its own reader does not give back
    return 0;
}
