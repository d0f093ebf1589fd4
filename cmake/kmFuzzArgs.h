// For fuzz targets of command lines: the input as arguments, one per NUL-separated
// piece (a final NUL ends the last argument), as a shell would hand them over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kmfuzz {

inline std::vector<std::string> SplitArgs(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (!arg.empty())
        args.push_back(std::move(arg));
    return args;
}

} // namespace kmfuzz
