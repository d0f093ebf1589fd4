/*
 * Turns the argument list into an Options record in one pass from left to right, without opening a
 * device or a profile. The first plain word becomes the command and later ones its positional
 * arguments, so options may stand before, between or after them. Values are checked as they are
 * read, and the first error is printed and ends the pass. Which options suit which command is not
 * decided here but in main.
 */
#include "kmdspArguments.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "kmSupport/kmConvert.h"

namespace kmdsp {

// Returns the exit code so that a caller can report and leave in one statement.
int Usage(const std::string& message) {
    std::fprintf(stderr, "kmdsp: %s\nTry 'kmdsp --help'.\n", message.c_str());
    return kExitUsage;
}

std::optional<long> ParseNumber(const std::string& text, long max) {
    // strtol would accept a sign or a leading space by itself, so these are turned away
    // beforehand.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look out of range.
    errno = 0;
    char* end = nullptr;
    // Decimal, or hexadecimal after "0x": a leading zero is no octal prefix ("0145" is 145).
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // "0x1F" is read in base 16 as 31. A bare "0x" is too short to count as hexadecimal: base 10
    // reads the 0, stops at the x, and the test of the end below refuses it.
    const long v = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < 0 || v > max)
        return std::nullopt;
    return v;
}

int ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Accepts both "--sn=4711" and "--sn 4711". The second form moves i forward, so the value
        // is not read again as an argument; call it once per option.
        auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string(name) + "=";
            if (arg.rfind(prefix, 0) == 0)
                return arg.substr(prefix.size());
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        auto millis = [&](const char* name, std::chrono::milliseconds& out) {
            const std::optional<std::string> v = value(name);
            const std::optional<long> ms = v ? ParseNumber(*v, 3'600'000) : std::nullopt;
            if (!ms)
                return Usage(std::string(name) + " needs a number of milliseconds (0-3600000)");
            out = std::chrono::milliseconds(*ms);
            return kExitOk;
        };
        // Matches the name alone or followed by "=", so a longer word that merely begins with it,
        // such as "--jobsX", is an unknown option.
        auto is = [&](const char* name) { return arg == name || arg.rfind(std::string(name) + "=", 0) == 0; };

        if (arg == "-h" || arg == "--help") {
            o.command = "help";
            return kExitOk;
        } else if (is("--sn")) {
            const std::optional<std::string> v = value("--sn");
            if (!v || v->empty())
                return Usage("--sn needs a serial number");
            o.serial = ConvertUTF8ToUnicode(*v);
            o.hasSerial = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--all") {
            o.all = true;
        } else if (arg == "--none") {
            o.none = true;
        } else if (arg == "--skip-present") {
            o.applyPresent = false;
        } else if (is("--model")) {
            const std::optional<std::string> v = value("--model");
            // Checked now but kept as text; a number and a product name are both accepted.
            if (!v || kmModelFromText(ConvertUTF8ToUnicode(*v)) < 0)
                return Usage("--model needs a model number (0-5) or product name (CP2114 USB-Audio Bridge, "
                             "Q3000, Q3100, Q110, P420, P4207)");
            o.model = ConvertUTF8ToUnicode(*v);
            o.hasModel = true;
        } else if (is("--jobs")) {
            const std::optional<std::string> v = value("--jobs");
            const std::optional<long> n = v ? ParseNumber(*v, 64) : std::nullopt;
            if (!n || *n < 1)
                return Usage("--jobs needs a number from 1 to 64");
            o.jobs = static_cast<int>(*n);
        } else if (is("--step-pause")) {
            if (int rc = millis("--step-pause", o.apply.stepPause))
                return rc;
        } else if (is("--restart-pause")) {
            if (int rc = millis("--restart-pause", o.apply.restartPause))
                return rc;
            // One option sets the pause of both flows, since apply and reset each reconnect.
            o.reset.restartPause = o.apply.restartPause;
        } else if (is("--reset-wait")) {
            std::chrono::milliseconds total{};
            if (int rc = millis("--reset-wait", total))
                return rc;
            // The option gives the whole wait, while the flow pauses once per pass. The division
            // drops the remainder, so a total below the number of passes gives no pause.
            o.reset.passPause = total / o.reset.passes;
        } else if (arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1]))) {
            // A dash followed by a digit does not come here: "-5" is kept as an argument, so set
            // can answer that the value must be from 0 to 255.
            return Usage("unknown option " + arg);
        } else if (o.command.empty()) {
            o.command = arg;
        } else {
            o.positional.push_back(arg);
        }
    }
    if (o.command.empty())
        return Usage("no command given");
    return kExitOk;
}

} // namespace kmdsp
