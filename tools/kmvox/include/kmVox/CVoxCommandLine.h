// The command line of kmvox: a command and its options, checked before the
// engine is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct kmVoxOptions {
    enum class Command { None, Help, Devices, Monitor };

    Command command = Command::None;
    bool json = false;
    std::string serial;            // --sn; empty: the first microphone
    std::optional<int> output;     // --output; none: entry 0 of the output list
    std::optional<double> seconds; // --seconds; none: until SIGINT or SIGTERM
    std::string logDir;            // --log-dir; empty: the suite's default log folder
};

class CVoxCommandLine {
public:
    // Longest --seconds taken (one year) and highest --output index.
    static constexpr double kMaxSeconds = 365.0 * 24 * 3600;
    static constexpr int kMaxOutput = 9999;

    // args without the program name. True with `options` filled; false with a
    // one-line reason in `error` (a usage error).
    static bool Parse(const std::vector<std::string>& args, kmVoxOptions& options, std::string& error);
    // The text of --help, exit codes included.
    static const char* HelpText();
};
