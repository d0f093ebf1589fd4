/*
 * Turns kmvox's arguments into a kmVoxOptions or a one-line error, without touching files or
 * devices. Parse walks the arguments once, handing values to the small parsers in the unnamed
 * namespace, which check form and range. Rules that depend on the command wait until the walk is
 * over, because options may come before the command word; until then the options tied to certain
 * commands are collected with a bit mask of those commands. After that come the needs of record
 * and check, then those of snapshot, where defaults that depend on other options are filled in.
 */
#include "kmVox/CVoxCommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// A raw string, so quotes and line breaks stand as they print. The limits and defaults in it (600
// and 2 seconds, sides 16 to 4096, 120 wide, 60000 and 1500 ms, the default picture sizes) are
// typed by hand: change them together with the constants in the header, kmVoxOptions and
// DefaultSize.
const char* const kHelp = R"(kmvox - the levels and the dominant frequency of a Kelmarine microphone, live;
a test clip of it and a check of the room it hears

Usage:
  kmvox devices [--json] [--log-dir DIR]
  kmvox monitor [--sn SERIAL] [--output N] [--seconds S] [--json] [--log-dir DIR]
  kmvox snapshot --out FILE.png [--view meter|spectrum|waveform|all] [--size WxH]
                 [--sn SERIAL] [--output N] [--after MS] [--mode MODES] [--log-dir DIR]
  kmvox record --sn SERIAL --seconds S --out FILE [--format wav|flac] [--log-dir DIR]
  kmvox check --sn SERIAL [--seconds S] [--quiet] [--json] [--log-dir DIR]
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
  snapshot Monitors the microphone as `monitor` does, lets the studio's live views
           (peak meter, spectrum, waveform) draw it for --after milliseconds and
           writes them as a PNG picture, without a display. The views have the
           studio's default settings and colours.
  record   Records what the engine captures from the microphone (mono, 48000 Hz)
           for --seconds into FILE: a WAV file of 32-bit float samples, or with
           --format flac a FLAC file of 16-bit samples (written by libsndfile).
           The output stays silent meanwhile. Progress goes to standard error.
  check    Listens to the room for --seconds (default 5): stay quiet for the
           first part, then speak as you would dictate until the end (with
           --quiet, stay quiet throughout). Prints each figure with a verdict
           (good, fair or poor): the noise floor (A-weighted dBFS, in the quiet),
           mains hum (50 or 60 Hz and its harmonics, above the floor), hiss (the
           noise above 5 kHz against the speech band), the speech level and its
           peaks, clipping (samples at full scale) and DC offset; then what to
           change on the microphone: a high-pass filter against hum or DC offset,
           a low-pass filter against hiss, the DSP volume for the level, each with
           the `kmdsp set` line that does it (checked against the model's settings)
           and the editor page it lives on.

Options:
  --sn SERIAL     monitor, snapshot: the microphone by serial number (any letter case);
                  default the first microphone.
  --output N      monitor, snapshot: entry N of the output list that `kmvox devices` shows
                  (default 0, the "Default" output when the system has one).
  --seconds S     monitor: end after S seconds (decimals allowed). record (needed)
                  and check: the length of the recording, at most 600 (check: at
                  least 2).
  --out FILE      snapshot: the PNG file written. record: the sound file written.
                  Either is replaced when it exists.
  --format F      record: wav (32-bit float, the default) or flac (16-bit).
  --quiet         check: nobody speaks; the whole recording is the room's quiet.
  --view V        snapshot: meter, spectrum, waveform or all (default): all lays
                  them out as the studio does, the waveform over the spectrum and
                  the meter as a 60-pixel strip on the right.
  --size WxH      snapshot: the picture's size in pixels, each side 16 to 4096
                  (all: at least 120 wide). Default 1000x600 for all, 60x360 for
                  the meter, 1000x360 for spectrum and waveform.
  --after MS      snapshot: milliseconds the views draw before the picture is
                  taken, 0 to 60000 (default 1500).
  --mode MODES    snapshot: comma-separated drawing modes: log or line for the
                  waveform (default line), lines or bars for the spectrum
                  (default lines); e.g. --mode log,bars.
  --json          devices: one JSON document. monitor: one JSON object per line
                  with "t" (seconds since the start), "capture" and "render" (meter
                  percent), "peak_hz", "peak_db" and "peak_bin". check: one JSON
                  document with "figures" (value, unit and verdict each),
                  "suggestions" and the microphone's "model" and "settings".
  --log-dir DIR   The folder of the log "kmvox [YYYY.MM.DD].log" (default: the
                  suite's log folder, ${XDG_STATE_HOME:-~/.local/state}/kelmarine/KMLog).
  -h, --help      This text.

Colours are used only when standard output is a terminal and NO_COLOR is unset or
empty. Microphones are found on the attached HID-to-UART bridges (KM_DEVICE_SIM=<socket>
talks to the simulated microphones of kmMicSim instead); sound goes through the sound
server that PULSE_SERVER names, else the user's own.

Exit status:
  0  success (also when ended by SIGINT, SIGTERM or a closed standard output)
  1  the microphone has no audio endpoint, or the engine could not open or start
     it, or the picture or sound file could not be written, or the microphone
     stopped sending sound before the recording was complete
  2  bad command line
  3  no microphone with the serial number of --sn
  4  no microphone found
  5  --output N beyond the list of outputs
  6  no sound server reachable
Errors go to standard error.
)";

// A whole decimal number 0 .. max, digits only.
std::optional<int> ParseIndex(const std::string& text, int max) {
    // Nine digits at most keep the sum below within int: 999999999 fits, so no overflow check is
    // needed in the loop. Leading zeros count towards the nine: "007" is 7, but ten characters are
    // refused whatever their value.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which bytes above 127 can
        // be. Signs and spaces fail here too, so the result is never negative.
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
    // A lone point would pass the character check below without holding a digit. ".5" and "5." do
    // hold one and are taken as 0.5 and 5.
    if (text.empty() || text == ".")
        return std::nullopt;
    int points = 0;
    // Checking the characters first keeps out forms that strtod would accept by itself: "1e3",
    // "0x10", "inf", "nan", a sign or leading spaces.
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (points > 1)
        return std::nullopt;
    // strtod sets errno on a range error but never clears it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text: under a locale whose decimal mark is not a
    // point, strtod stops at the point, and "1.5" is refused instead of being read as 1. Zero is
    // refused here, so "0" and "0.0" fail.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0.0 ||
        value > max)
        return std::nullopt;
    return value;
}

// "WxH" with two whole numbers from min to max.
bool ParseSize(const std::string& text, int& width, int& height) {
    // Splits at the first 'x', lower case only. "1000x600" gives 1000 and 600; in "10x20x30" the
    // second part is "20x30", which ParseIndex refuses, as it does the empty part of "x600".
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    const std::optional<int> w = ParseIndex(text.substr(0, x), CVoxCommandLine::kMaxSide);
    const std::optional<int> h = ParseIndex(text.substr(x + 1), CVoxCommandLine::kMaxSide);
    // ParseIndex has already enforced the upper limit, so only the lower one is left to test.
    if (!w || !h || *w < CVoxCommandLine::kMinSide || *h < CVoxCommandLine::kMinSide)
        return false;
    // Written only once both sides are good, so a refused size leaves the caller's values as they
    // were.
    width = *w;
    height = *h;
    return true;
}

// Comma-separated words, each naming the waveform's or the spectrum's mode.
bool ParseModes(const std::string& text, kmVoxOptions& options) {
    // One flag per view: "log,bars" sets both modes, while "log,line" is refused because both
    // words name the waveform's scale. A view that is not named keeps its default. The words
    // before a bad one have already been written to options when this returns false.
    bool wave = false, spectrum = false;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string word =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "log" || word == "line") {
            if (wave)
                return false;
            wave = true;
            options.waveMode = word == "log" ? 0 : 1;
        } else if (word == "lines" || word == "bars") {
            if (spectrum)
                return false;
            spectrum = true;
            options.spectrumMode = word == "lines" ? 0 : 1;
        } else {
            return false;
        }
        // The last word has no comma after it. With "log," the loop goes round once more with
        // start at the end of the text, where substr gives an empty word, and that is refused; an
        // empty value fails the same way.
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Which commands take an option.
enum : unsigned { kForMonitor = 1, kForSnapshot = 2, kForDevices = 4, kForRecord = 8, kForCheck = 16 };

// Help and None map to 0, which matches no mask, so an option recorded in Parse's list of limited
// options is refused beside the word "help".
unsigned CommandBit(kmVoxOptions::Command command) {
    switch (command) {
    case kmVoxOptions::Command::Monitor:
        return kForMonitor;
    case kmVoxOptions::Command::Snapshot:
        return kForSnapshot;
    case kmVoxOptions::Command::Devices:
        return kForDevices;
    case kmVoxOptions::Command::Record:
        return kForRecord;
    case kmVoxOptions::Command::Check:
        return kForCheck;
    default:
        return 0;
    }
}

// Names the commands of a mask for an error message, in the order of the table below rather than
// the order of the bits. A new command needs a bit, a case in CommandBit and a row here.
std::string CommandsText(unsigned commands) {
    std::string text;
    const std::pair<unsigned, const char*> names[] = {{kForDevices, "devices"},
                                                      {kForMonitor, "monitor"},
                                                      {kForSnapshot, "snapshot"},
                                                      {kForRecord, "record"},
                                                      {kForCheck, "check"}};
    std::vector<const char*> taken;
    for (const auto& [bit, name] : names)
        if ((commands & bit) != 0)
            taken.push_back(name);
    for (size_t i = 0; i < taken.size(); ++i) {
        // Joins with commas and a final "and": three names give "devices, monitor and check", two
        // give "snapshot and record", one stands alone.
        text += i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ";
        text += taken[i];
    }
    return text;
}

} // namespace

// Parse calls this only when --size was not given. The default case serves both the spectrum and
// the waveform view.
void CVoxCommandLine::DefaultSize(kmVoxOptions::View view, int& width, int& height) {
    switch (view) {
    case kmVoxOptions::View::All:
        width = 1000;
        height = 600;
        break;
    case kmVoxOptions::View::Meter:
        width = 60;
        height = 360;
        break;
    default:
        width = 1000;
        height = 360;
        break;
    }
}

const char* CVoxCommandLine::HelpText() {
    return kHelp;
}

// Stops at the first error, and the paths that return false set `error` first; on success `error`
// is left as the caller passed it. After a failure options may be partly filled and should not be
// used.
bool CVoxCommandLine::Parse(const std::vector<std::string>& args, kmVoxOptions& options, std::string& error) {
    // Starts from the defaults, so nothing from an earlier call with the same object carries over.
    options = kmVoxOptions{};
    // One flag per option, since the stored value can't tell whether it was given: "--after 1500"
    // looks just like the default. seenSize also decides later whether the picture gets its
    // default size.
    bool seenSerial = false, seenOutput = false, seenSeconds = false, seenLogDir = false, seenJson = false;
    bool seenView = false, seenSize = false, seenOut = false, seenAfter = false, seenMode = false;
    bool seenFormat = false, seenQuiet = false;
    // Options given that not every command takes, with the commands that do.
    std::vector<std::pair<std::string, unsigned>> limited;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends the walk at once and drops what was read so far, so "record --help" works
        // without record's needed options. An error further left is still reported first, and
        // after an option that takes a value, "--help" is that value.
        if (arg == "-h" || arg == "--help") {
            options = kmVoxOptions{};
            options.command = kmVoxOptions::Command::Help;
            return true;
        }
        // "--name value" or "--name=value"; name matched exactly.
        std::string name = arg, inlineValue;
        bool hasInline = false;
        // Split at the first '=', so a value may hold more of them: "--out=a=b.png" gives
        // "a=b.png". Only names with two dashes are split.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
                hasInline = true;
            }
        }
        // Fetches the current option's value, inline or from the next argument, and returns false
        // when there is none. The next argument is taken as it stands, even when it begins with a
        // dash. An empty value counts as found, so callers must refuse it themselves where it is
        // not allowed.
        const auto takeValue = [&](std::string& value) {
            if (hasInline) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            // Moves the loop's own index, so the value is not read again as a command or option.
            // `arg` still refers to the option itself.
            value = args[++i];
            return true;
        };
        // Refuses a repeated option instead of letting the last one win, even when both values are
        // the same. It runs before the value is read, so a repeat is reported as such whatever its
        // value.
        const auto once = [&](bool& seen) {
            if (seen) {
                error = name + " is given twice";
                return false;
            }
            seen = true;
            return true;
        };

        if (name == "--json") {
            // An inline value would otherwise be dropped silently: "--json=false" would switch
            // JSON on.
            if (hasInline) {
                error = "--json takes no value";
                return false;
            }
            if (!once(seenJson))
                return false;
            options.json = true;
            // Only recorded here, because the command may not be known yet: in "--json monitor" it
            // comes second.
            limited.emplace_back(name, kForDevices | kForMonitor | kForCheck);
        } else if (name == "--quiet") {
            if (hasInline) {
                error = "--quiet takes no value";
                return false;
            }
            if (!once(seenQuiet))
                return false;
            options.quiet = true;
            limited.emplace_back(name, kForCheck);
        } else if (name == "--format") {
            if (!once(seenFormat))
                return false;
            std::string value;
            // The result can be ignored: a missing value leaves the string empty, which matches no
            // format and ends in the error below.
            takeValue(value);
            if (value == "wav")
                options.format = kmVoxOptions::Format::Wav;
            else if (value == "flac")
                options.format = kmVoxOptions::Format::Flac;
            else {
                error = "--format needs wav or flac";
                return false;
            }
            limited.emplace_back(name, kForRecord);
        } else if (name == "--sn") {
            if (!once(seenSerial))
                return false;
            // "--sn=" must fail, because an empty serial stands for the first microphone and would
            // quietly select one the user did not name.
            if (!takeValue(options.serial) || options.serial.empty()) {
                error = "--sn needs a serial number";
                return false;
            }
            limited.emplace_back(name, kForMonitor | kForSnapshot | kForRecord | kForCheck);
        } else if (name == "--output") {
            if (!once(seenOutput))
                return false;
            std::string value;
            // A missing value and a malformed one both end as nullopt and share one message.
            // Whether the index exists in the list of outputs is not checked here.
            const std::optional<int> index = takeValue(value) ? ParseIndex(value, kMaxOutput) : std::nullopt;
            if (!index) {
                error = "--output needs an output index (0-" + std::to_string(kMaxOutput) + ")";
                return false;
            }
            options.output = *index;
            limited.emplace_back(name, kForMonitor | kForSnapshot);
        } else if (name == "--seconds") {
            if (!once(seenSeconds))
                return false;
            std::string value;
            const std::optional<double> seconds =
                takeValue(value) ? ParseSeconds(value, kMaxSeconds) : std::nullopt;
            if (!seconds) {
                // 31536000 is kMaxSeconds (365 x 24 x 3600) typed by hand, so the two must change
                // together. The tighter limits of record and check are applied after the loop.
                error = "--seconds needs a number of seconds above 0 (at most 31536000)";
                return false;
            }
            options.seconds = *seconds;
            limited.emplace_back(name, kForMonitor | kForRecord | kForCheck);
        } else if (name == "--log-dir") {
            if (!once(seenLogDir))
                return false;
            // Not added to `limited`: it goes with any command, "help" too. The empty value is
            // refused because it stands for the default log folder.
            if (!takeValue(options.logDir) || options.logDir.empty()) {
                error = "--log-dir needs a folder";
                return false;
            }
        } else if (name == "--view") {
            if (!once(seenView))
                return false;
            std::string value;
            // As with --format, a missing value stays empty and falls through to the error.
            takeValue(value);
            if (value == "all")
                options.view = kmVoxOptions::View::All;
            else if (value == "meter")
                options.view = kmVoxOptions::View::Meter;
            else if (value == "spectrum")
                options.view = kmVoxOptions::View::Spectrum;
            else if (value == "waveform")
                options.view = kmVoxOptions::View::Waveform;
            else {
                error = "--view needs meter, spectrum, waveform or all";
                return false;
            }
            limited.emplace_back(name, kForSnapshot);
        } else if (name == "--size") {
            if (!once(seenSize))
                return false;
            std::string value;
            // Checks only the limits common to all views. The wider minimum of the "all" view has
            // to wait, since --view may still follow.
            if (!takeValue(value) || !ParseSize(value, options.width, options.height)) {
                error = "--size needs WIDTHxHEIGHT, each " + std::to_string(kMinSide) + " to " +
                        std::to_string(kMaxSide);
                return false;
            }
            limited.emplace_back(name, kForSnapshot);
        } else if (name == "--out") {
            if (!once(seenOut))
                return false;
            if (!takeValue(options.out) || options.out.empty()) {
                error = "--out needs a file name";
                return false;
            }
            limited.emplace_back(name, kForSnapshot | kForRecord);
        } else if (name == "--after") {
            if (!once(seenAfter))
                return false;
            std::string value;
            const std::optional<int> ms = takeValue(value) ? ParseIndex(value, kMaxAfterMs) : std::nullopt;
            if (!ms) {
                error = "--after needs milliseconds (0-" + std::to_string(kMaxAfterMs) + ")";
                return false;
            }
            options.afterMs = *ms;
            limited.emplace_back(name, kForSnapshot);
        } else if (name == "--mode") {
            if (!once(seenMode))
                return false;
            std::string value;
            if (!takeValue(value) || !ParseModes(value, options)) {
                error = "--mode needs log or line, lines or bars, or one of each separated by a comma";
                return false;
            }
            limited.emplace_back(name, kForSnapshot);
        } else if (!arg.empty() && arg[0] == '-') {
            // Shows the whole argument, value included, so "--sise=20x20" appears as typed. A lone
            // "-" ends here too, as does "--help=x", because the help test compares the full
            // argument.
            error = "unknown option " + arg;
            return false;
        } else if (options.command == kmVoxOptions::Command::None) {
            // The first word that is neither an option nor an option's value is the command: in
            // "--sn devices monitor" it is monitor. Unlike --help, the word "help" does not end
            // the walk, so later arguments are still checked.
            if (arg == "devices")
                options.command = kmVoxOptions::Command::Devices;
            else if (arg == "monitor")
                options.command = kmVoxOptions::Command::Monitor;
            else if (arg == "snapshot")
                options.command = kmVoxOptions::Command::Snapshot;
            else if (arg == "record")
                options.command = kmVoxOptions::Command::Record;
            else if (arg == "check")
                options.command = kmVoxOptions::Command::Check;
            else if (arg == "help")
                options.command = kmVoxOptions::Command::Help;
            else {
                error = "unknown command " + arg;
                return false;
            }
        } else {
            // Only one bare word is allowed. This also catches a value after an option that takes
            // none, such as "true" in "monitor --json true".
            error = "unexpected argument " + arg;
            return false;
        }
    }
    if (options.command == kmVoxOptions::Command::None) {
        error = "no command given";
        return false;
    }
    // Goes through the options in the order given and reports the first that does not fit:
    // "devices --out x" gives "--out is an option of snapshot and record".
    for (const auto& [option, commands] : limited) {
        if ((commands & CommandBit(options.command)) == 0) {
            error = option + " is an option of " + CommandsText(commands);
            return false;
        }
    }
    if (options.command == kmVoxOptions::Command::Record || options.command == kmVoxOptions::Command::Check) {
        const bool record = options.command == kmVoxOptions::Command::Record;
        const char* command = record ? "record" : "check";
        // Monitor and snapshot may fall back on the first microphone; these two must be told which
        // one to use.
        if (options.serial.empty()) {
            error = std::string(command) + " needs --sn SERIAL";
            return false;
        }
        if (record && options.out.empty()) {
            error = "record needs --out FILE";
            return false;
        }
        if (record && !options.seconds) {
            error = "record needs --seconds S";
            return false;
        }
        // Only check can get here without a length, as record has just been refused for it. From
        // here on options.seconds is set for both.
        if (!options.seconds)
            options.seconds = kCheckSeconds;
        // Zero is enough as record's lower limit, because ParseSeconds has already refused 0
        // itself. So record takes 0.5 seconds while check refuses 1.5; 600 is taken by both and
        // 600.5 by neither.
        const double least = record ? 0.0 : kMinCheckSeconds;
        if (*options.seconds > kMaxRecordSeconds || *options.seconds < least) {
            // The 2 and the 600 are kMinCheckSeconds and kMaxRecordSeconds typed by hand; keep
            // them in step with the constants.
            error = std::string(command) + " takes --seconds from " + (record ? "above 0" : "2") + " to 600";
            return false;
        }
    }
    if (options.command == kmVoxOptions::Command::Snapshot) {
        if (options.out.empty()) {
            error = "snapshot needs --out FILE.png";
            return false;
        }
        // Done after the loop because the default depends on the view, and --view can stand
        // anywhere. Snapshot therefore leaves here with a real width and height, never the 0 of
        // kmVoxOptions.
        if (!seenSize)
            DefaultSize(options.view, options.width, options.height);
        else if (options.view == kmVoxOptions::View::All && options.width < kMinAllWidth) {
            // A size such as 100x300 passes ParseSize but is too narrow here; with --view meter it
            // is accepted.
            error = "--view all needs a width of at least " + std::to_string(kMinAllWidth);
            return false;
        }
    }
    return true;
}
