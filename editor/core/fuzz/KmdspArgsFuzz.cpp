// Fuzz target: kmdsp's command line (NUL-separated arguments after the program
// name), and the number reading that its options and "set" share.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kmFuzzArgs.h"
#include "kmdspArguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = kmfuzz::SplitArgs(data, size);
    std::vector<char*> argv{const_cast<char*>("kmdsp")};
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    kmdsp::Options o;
    const int rc = kmdsp::ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), o);
    if (rc != kmdsp::kExitOk && rc != kmdsp::kExitUsage)
        std::abort();
    if (rc == kmdsp::kExitOk && o.command.empty())
        std::abort(); // a command line without a command is a usage error
    for (const std::string& arg : args) {
        const std::optional<long> v = kmdsp::ParseNumber(arg, 255);
        if (v && (*v < 0 || *v > 255))
            std::abort();
    }
    return 0;
}
