#include "kmVox/CVoxCommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const char* const kHelp = R"(kmvox - the levels and the dominant frequency of a Kelmarine microphone, live

Usage:
  kmvox devices [--json] [--log-dir DIR]
  kmvox monitor [--sn SERIAL] [--output N] [--seconds S] [--json] [--log-dir DIR]
  kmvox --help

Commands:
  devices  The products of config.xml, the attached microphones (serial number,
           product, display name, API and firmware versions, the paired capture
           endpoint's id and name, or "none") and the outputs with their index.
  monitor  Plays the microphone to an output and prints, every 100 ms, the capture
           and output levels on the suite's meter scale (percent, 0-100) and the
           strongest frequency of the live spectrum with its level in dB on the
           spectrum view's scale (0 at the top of the view). On a terminal the line
           is redrawn in place; otherwise one line is printed per 100 ms. A
           microphone that goes away is waited for and monitored again when it
           comes back. Ends after --seconds, on Ctrl-C (SIGINT) or on SIGTERM.

Options:
  --sn SERIAL     monitor: the microphone by serial number (any letter case);
                  default the first microphone.
  --output N      monitor: entry N of the output list that `kmvox devices` shows
                  (default 0, the "Default" output when the system has one).
  --seconds S     monitor: end after S seconds (decimals allowed).
  --json          devices: one JSON document. monitor: one JSON object per line
                  with "t" (seconds since the start), "capture" and "render" (meter
                  percent), "peak_hz", "peak_db" and "peak_bin".
  --log-dir DIR   The folder of the log "kmvox [YYYY.MM.DD].log" (default: the
                  suite's log folder, ${XDG_STATE_HOME:-~/.local/state}/kelmarine/KMLog).
  -h, --help      This text.

Colours are used only when standard output is a terminal and NO_COLOR is unset or
empty. Microphones are found on the attached HID-to-UART bridges (KM_DEVICE_SIM=<socket>
talks to the simulated microphones of kmMicSim instead); sound goes through the sound
server that PULSE_SERVER names, else the user's own.

Exit status:
  0  success (also when ended by SIGINT, SIGTERM or a closed standard output)
  1  the microphone has no audio endpoint, or the engine could not open or start it
  2  bad command line
  3  no microphone with the serial number of --sn
  4  no microphone found
  5  --output N beyond the list of outputs
  6  no sound server reachable
Errors go to standard error.
)";

// A whole decimal number 0 .. max, digits only.
std::optional<int> ParseIndex(const std::string& text, int max) {
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// Digits with at most one decimal point, above 0 and at most max.
std::optional<double> ParseSeconds(const std::string& text, double max) {
    if (text.empty() || text == ".")
        return std::nullopt;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (points > 1)
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0.0 ||
        value > max)
        return std::nullopt;
    return value;
}

} // namespace

const char* CVoxCommandLine::HelpText() {
    return kHelp;
}

bool CVoxCommandLine::Parse(const std::vector<std::string>& args, kmVoxOptions& options, std::string& error) {
    options = kmVoxOptions{};
    bool seenSerial = false, seenOutput = false, seenSeconds = false, seenLogDir = false, seenJson = false;
    std::vector<std::string> monitorOnly; // options given that only monitor takes

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options = kmVoxOptions{};
            options.command = kmVoxOptions::Command::Help;
            return true;
        }
        // "--name value" or "--name=value"; name matched exactly.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        }
        const auto takeValue = [&](std::string& value) {
            if (hasInline) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        const auto once = [&](bool& seen) {
            if (seen) {
                error = name + " is given twice";
                return false;
            }
            seen = true;
            return true;
        };

        if (name == "--json") {
            if (hasInline) {
                error = "--json takes no value";
                return false;
            }
            if (!once(seenJson))
                return false;
            options.json = true;
        } else if (name == "--sn") {
            if (!once(seenSerial))
                return false;
            if (!takeValue(options.serial) || options.serial.empty()) {
                error = "--sn needs a serial number";
                return false;
            }
            monitorOnly.push_back(name);
        } else if (name == "--output") {
            if (!once(seenOutput))
                return false;
            std::string value;
            const std::optional<int> index = takeValue(value) ? ParseIndex(value, kMaxOutput) : std::nullopt;
            if (!index) {
                error = "--output needs an output index (0-" + std::to_string(kMaxOutput) + ")";
                return false;
            }
            options.output = *index;
            monitorOnly.push_back(name);
        } else if (name == "--seconds") {
            if (!once(seenSeconds))
                return false;
            std::string value;
            const std::optional<double> seconds =
                takeValue(value) ? ParseSeconds(value, kMaxSeconds) : std::nullopt;
            if (!seconds) {
                error = "--seconds needs a number of seconds above 0 (at most 31536000)";
                return false;
            }
            options.seconds = *seconds;
            monitorOnly.push_back(name);
        } else if (name == "--log-dir") {
            if (!once(seenLogDir))
                return false;
            if (!takeValue(options.logDir) || options.logDir.empty()) {
                error = "--log-dir needs a folder";
                return false;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (options.command == kmVoxOptions::Command::None) {
            if (arg == "devices")
                options.command = kmVoxOptions::Command::Devices;
            else if (arg == "monitor")
                options.command = kmVoxOptions::Command::Monitor;
            else if (arg == "help")
                options.command = kmVoxOptions::Command::Help;
            else {
                error = "unknown command " + arg;
                return false;
            }
        } else {
            error = "unexpected argument " + arg;
            return false;
        }
    }
    if (options.command == kmVoxOptions::Command::None) {
        error = "no command given";
        return false;
    }
    if (options.command == kmVoxOptions::Command::Devices && !monitorOnly.empty()) {
        error = monitorOnly.front() + " is an option of monitor";
        return false;
    }
    return true;
}
