// Fuzz target: kmvox's command line (NUL-separated arguments after the program name).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kmFuzzArgs.h"
#include "kmVox/CVoxCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmVoxOptions options;
    std::string error;
    if (!CVoxCommandLine::Parse(kmfuzz::SplitArgs(data, size), options, error)) {
        if (error.empty())
            std::abort(); // a refused command line must say why
        return 0;
    }
    // What is taken stays within the documented limits.
    if (options.seconds && !(*options.seconds >= 0 && *options.seconds <= CVoxCommandLine::kMaxSeconds))
        std::abort();
    if (options.output && (*options.output < 0 || *options.output > CVoxCommandLine::kMaxOutput))
        std::abort();
    return 0;
}
