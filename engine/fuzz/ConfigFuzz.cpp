// Fuzz target: the product configuration config.xml beside the programs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kmConfigFile.h"
#include "kmFuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kmfuzz::WriteScratchFile("config.xml", data, size);
    std::vector<_KM_CONFIG> entries;
    if (!kmReadConfigFile(path, entries) && !entries.empty())
        std::abort(); // a refused file must add no entries
    return 0;
}
