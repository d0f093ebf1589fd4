// The command line of kmvox: what each good line gives, and the reason each
// bad line is refused for.
#include <gtest/gtest.h>

#include "kmVox/CVoxCommandLine.h"
#include "kmVox/kmVoxExitCodes.h"

namespace {

using Command = kmVoxOptions::Command;

// One command line without the program's name, and the options it must give. The loop of the test
// compares six fields by hand, so a field that Make does not set is not checked here; snapshot,
// record and check have their own tables further down.
struct GoodLine {
    std::vector<std::string> args;
    kmVoxOptions expected;
};

// Builds expected options from the defaults of kmVoxOptions and changes just the fields named
// here. An empty serial or folder and an empty optional stand for "not given". The arguments are
// positional, so a row skips one with {}: Make(Command::Monitor, false, {}, {}, 0.25) expects no
// serial, no output and 0.25 seconds.
kmVoxOptions Make(Command command, bool json = false, std::string serial = {}, std::optional<int> output = {},
                  std::optional<double> seconds = {}, std::string logDir = {}) {
    kmVoxOptions o;
    o.command = command;
    o.json = json;
    o.serial = std::move(serial);
    o.output = output;
    o.seconds = seconds;
    o.logDir = std::move(logDir);
    return o;
}

TEST(CommandLine, GoodLinesGiveTheirOptions) {
    // The rows cover both ways to give a value (--sn SN-1 and --sn=ab:c), options before and after
    // the command, and both ends of the output range, 0 and 9999. The upper limits are inclusive,
    // so 9999 and 31536000 pass here while 10000 and 31536000.5 stand among the bad lines. In the
    // last row --help wins over a command that is already complete, and the output 1 read before
    // it must not show in the result, because Make(Command::Help) expects none.
    const std::vector<GoodLine> lines = {
        {{"devices"}, Make(Command::Devices)},
        {{"devices", "--json"}, Make(Command::Devices, true)},
        {{"--json", "devices"}, Make(Command::Devices, true)},
        {{"devices", "--log-dir", "/tmp/x y"}, Make(Command::Devices, false, {}, {}, {}, "/tmp/x y")},
        {{"monitor"}, Make(Command::Monitor)},
        {{"monitor", "--sn", "SN-1", "--output", "2", "--seconds", "1.5", "--json"},
         Make(Command::Monitor, true, "SN-1", 2, 1.5)},
        {{"monitor", "--sn=ab:c", "--output=0", "--seconds=30"},
         Make(Command::Monitor, false, "ab:c", 0, 30.0)},
        {{"monitor", "--seconds", ".25"}, Make(Command::Monitor, false, {}, {}, 0.25)},
        {{"monitor", "--seconds", "31536000"}, Make(Command::Monitor, false, {}, {}, 31536000.0)},
        {{"monitor", "--output", "9999"}, Make(Command::Monitor, false, {}, 9999)},
        // a value that looks like an option is still the value
        {{"monitor", "--sn", "--json"}, Make(Command::Monitor, false, "--json")},
        {{"--help"}, Make(Command::Help)},
        {{"-h"}, Make(Command::Help)},
        {{"help"}, Make(Command::Help)},
        {{"monitor", "--output", "1", "--help"}, Make(Command::Help)},
    };
    for (const GoodLine& line : lines) {
        std::string joined;
        for (const auto& a : line.args)
            joined += a + " ";
        // The joined arguments appear with a failure of this round, which tells which row of the
        // table it belongs to.
        SCOPED_TRACE(joined);
        // Fresh for every row, so that a value left by one line cannot make the next one pass.
        kmVoxOptions options;
        std::string error;
        // An ASSERT, since the fields say nothing useful after a refused line. It ends the whole
        // test, so the rows after a refused one are not tried.
        ASSERT_TRUE(CVoxCommandLine::Parse(line.args, options, error)) << error;
        EXPECT_EQ(options.command, line.expected.command);
        EXPECT_EQ(options.json, line.expected.json);
        EXPECT_EQ(options.serial, line.expected.serial);
        EXPECT_EQ(options.output, line.expected.output);
        // An exact comparison of doubles works because the table holds values that binary
        // fractions can store, such as 1.5 and 0.25.
        EXPECT_EQ(options.seconds, line.expected.seconds);
        EXPECT_EQ(options.logDir, line.expected.logDir);
    }
}

TEST(CommandLine, BadLinesAreRefusedWithTheirReason) {
    // Each row has one thing wrong, so its reason does not depend on which of two errors is found
    // first. Limits are tried from just outside: 10000 for an output, 15 and 4097 for a side of
    // the picture, 60001 for --after. 99999999999999999999 does not even fit into 64 bits and must
    // get the range message too, not a wrapped number. Some values pass a general limit and fail a
    // narrower one: 601 seconds suit monitor but not record, and 100x100 lies within 16 to 4096
    // but is too narrow for view all, the default.
    const std::vector<std::pair<std::vector<std::string>, std::string>> lines = {
        {{}, "no command given"},
        {{"--json"}, "no command given"},
        {{"listen"}, "unknown command listen"},
        {{"monitor", "extra"}, "unexpected argument extra"},
        {{"devices", "monitor"}, "unexpected argument monitor"},
        {{"monitor", "--verbose"}, "unknown option --verbose"},
        {{"monitor", "-j"}, "unknown option -j"},
        {{"monitor", "--jsonx"}, "unknown option --jsonx"},
        {{"monitor", "--json=1"}, "--json takes no value"},
        {{"monitor", "--json", "--json"}, "--json is given twice"},
        {{"monitor", "--sn"}, "--sn needs a serial number"},
        {{"monitor", "--sn="}, "--sn needs a serial number"},
        {{"monitor", "--sn", "A", "--sn", "B"}, "--sn is given twice"},
        {{"monitor", "--output"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", "-1"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", "+1"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", "1x"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", "10000"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", "99999999999999999999"}, "--output needs an output index (0-9999)"},
        {{"monitor", "--output", ""}, "--output needs an output index (0-9999)"},
        {{"monitor", "--seconds"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "0"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "0.0"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "-1"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "1e3"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "nan"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "1.2.3"}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "."}, "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--seconds", "31536000.5"},
         "--seconds needs a number of seconds above 0 (at most 31536000)"},
        {{"monitor", "--log-dir"}, "--log-dir needs a folder"},
        {{"devices", "--sn", "A"}, "--sn is an option of monitor, snapshot, record and check"},
        {{"devices", "--output", "1"}, "--output is an option of monitor and snapshot"},
        {{"devices", "--seconds", "1"}, "--seconds is an option of monitor, record and check"},
        {{"snapshot", "--out", "a.png", "--seconds", "1"},
         "--seconds is an option of monitor, record and check"},
        {{"snapshot", "--out", "a.png", "--json"}, "--json is an option of devices, monitor and check"},
        {{"monitor", "--view", "all"}, "--view is an option of snapshot"},
        {{"devices", "--out", "a.png"}, "--out is an option of snapshot and record"},
        {{"record", "--seconds", "1", "--out", "a.wav"}, "record needs --sn SERIAL"},
        {{"record", "--sn", "A", "--seconds", "1"}, "record needs --out FILE"},
        {{"record", "--sn", "A", "--out", "a.wav"}, "record needs --seconds S"},
        {{"record", "--sn", "A", "--seconds", "601", "--out", "a.wav"},
         "record takes --seconds from above 0 to 600"},
        {{"record", "--sn", "A", "--seconds", "1", "--out", "a.wav", "--format", "mp3"},
         "--format needs wav or flac"},
        {{"record", "--sn", "A", "--seconds", "1", "--out", "a.wav", "--json"},
         "--json is an option of devices, monitor and check"},
        {{"check"}, "check needs --sn SERIAL"},
        {{"check", "--sn", "A", "--seconds", "1.5"}, "check takes --seconds from 2 to 600"},
        {{"check", "--sn", "A", "--quiet=1"}, "--quiet takes no value"},
        {{"check", "--sn", "A", "--format", "wav"}, "--format is an option of record"},
        {{"monitor", "--quiet"}, "--quiet is an option of check"},
        {{"snapshot"}, "snapshot needs --out FILE.png"},
        {{"snapshot", "--out="}, "--out needs a file name"},
        {{"snapshot", "--out", "a.png", "--view", "scope"}, "--view needs meter, spectrum, waveform or all"},
        {{"snapshot", "--out", "a.png", "--size", "1000"}, "--size needs WIDTHxHEIGHT, each 16 to 4096"},
        {{"snapshot", "--out", "a.png", "--size", "15x100"}, "--size needs WIDTHxHEIGHT, each 16 to 4096"},
        {{"snapshot", "--out", "a.png", "--size", "100x4097"}, "--size needs WIDTHxHEIGHT, each 16 to 4096"},
        {{"snapshot", "--out", "a.png", "--size", "-100x100"}, "--size needs WIDTHxHEIGHT, each 16 to 4096"},
        {{"snapshot", "--out", "a.png", "--size", "100x"}, "--size needs WIDTHxHEIGHT, each 16 to 4096"},
        {{"snapshot", "--out", "a.png", "--size", "100x100"}, "--view all needs a width of at least 120"},
        {{"snapshot", "--out", "a.png", "--after", "60001"}, "--after needs milliseconds (0-60000)"},
        {{"snapshot", "--out", "a.png", "--after", "1.5"}, "--after needs milliseconds (0-60000)"},
        {{"snapshot", "--out", "a.png", "--mode", "log,line"},
         "--mode needs log or line, lines or bars, or one of each separated by a comma"},
        {{"snapshot", "--out", "a.png", "--mode", "bars,"},
         "--mode needs log or line, lines or bars, or one of each separated by a comma"},
        {{"snapshot", "--out", "a.png", "--mode", "steps"},
         "--mode needs log or line, lines or bars, or one of each separated by a comma"},
    };
    // Unlike the good lines, a failing row does not stop the loop, so one run shows each row whose
    // reason has changed.
    for (const auto& [args, reason] : lines) {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        kmVoxOptions options;
        std::string error;
        EXPECT_FALSE(CVoxCommandLine::Parse(args, options, error));
        // The whole text is compared, so a reworded message in the parser needs the same change in
        // this table. The process tests expect some of these texts again, behind "kmvox: ".
        EXPECT_EQ(error, reason);
    }
}

TEST(CommandLine, SnapshotOptionsAndDefaults) {
    using View = kmVoxOptions::View;
    // The initialisers below are positional and must follow the order of these fields.
    const struct {
        std::vector<std::string> args;
        // The view also decides the default size: 1000x600 for all, 60x360 for the meter and
        // 1000x360 for the spectrum. --size replaces both numbers. The meter may be as small as
        // 16x16, since the minimum width of 120 belongs to view all.
        View view;
        // The modes are numbers: waveMode is 0 for log and 1 for line, spectrumMode is 0 for lines
        // and 1 for bars. --mode may name one or both in either order, and a mode left out keeps
        // its default: "log" gives 0 and 0, "bars,log" gives 0 and 1.
        int width, height, afterMs, waveMode, spectrumMode;
    } lines[] = {
        {{"snapshot", "--out", "a.png"}, View::All, 1000, 600, 1500, 1, 0},
        {{"snapshot", "--out", "a.png", "--view", "meter"}, View::Meter, 60, 360, 1500, 1, 0},
        {{"snapshot", "--out", "a.png", "--view=spectrum"}, View::Spectrum, 1000, 360, 1500, 1, 0},
        {{"snapshot", "--view", "waveform", "--out", "a.png", "--size", "500x200"},
         View::Waveform,
         500,
         200,
         1500,
         1,
         0},
        {{"snapshot", "--out", "a.png", "--size", "1920x1080", "--after", "0"},
         View::All,
         1920,
         1080,
         0,
         1,
         0},
        {{"snapshot", "--out", "a.png", "--mode", "log"}, View::All, 1000, 600, 1500, 0, 0},
        {{"snapshot", "--out", "a.png", "--mode", "bars,log"}, View::All, 1000, 600, 1500, 0, 1},
        {{"snapshot", "--out", "a.png", "--mode", "line,lines"}, View::All, 1000, 600, 1500, 1, 0},
        {{"snapshot", "--out", "a.png", "--view", "meter", "--size", "16x16"},
         View::Meter,
         16,
         16,
         1500,
         1,
         0},
    };
    for (const auto& line : lines) {
        kmVoxOptions options;
        std::string error;
        ASSERT_TRUE(CVoxCommandLine::Parse(line.args, options, error)) << error;
        EXPECT_EQ(options.command, kmVoxOptions::Command::Snapshot);
        // The rows put --out both before and after other options; its place must not matter.
        EXPECT_EQ(options.out, "a.png");
        EXPECT_EQ(options.view, line.view);
        EXPECT_EQ(options.width, line.width);
        EXPECT_EQ(options.height, line.height);
        EXPECT_EQ(options.afterMs, line.afterMs);
        EXPECT_EQ(options.waveMode, line.waveMode);
        EXPECT_EQ(options.spectrumMode, line.spectrumMode);
    }
    kmVoxOptions options;
    std::string error;
    // Serial and output are options that snapshot shares with monitor; the rows above give
    // neither.
    ASSERT_TRUE(CVoxCommandLine::Parse({"snapshot", "--out", "b.png", "--sn", "SN1", "--output", "2"},
                                       options, error));
    EXPECT_EQ(options.serial, "SN1");
    // The field is an optional, and an empty one is unequal to 2, so this also checks that a value
    // was set.
    EXPECT_EQ(options.output, 2);
}

TEST(CommandLine, HelpListsEveryExitCode) {
    const std::string help = CVoxCommandLine::HelpText();
    // Relies on the exit codes running without a gap from kmVoxExitOk to kmVoxExitNoSoundServer. A
    // code added after the last one is not looked for until the end of this loop is moved. The
    // search text holds the line break, two spaces before the number and two after it, so a digit
    // elsewhere in the help does not count as an entry.
    for (int code = kmVoxExitOk; code <= kmVoxExitNoSoundServer; ++code)
        EXPECT_NE(help.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
}

} // namespace

TEST(CommandLine, RecordAndCheckOptionsAndDefaults) {
    using Format = kmVoxOptions::Format;
    // Record has no default for --seconds and is refused without it, while check falls back to 5.
    // The format is wav unless given, and this also holds for check, which does not accept
    // --format at all.
    const struct {
        std::vector<std::string> args;
        kmVoxOptions::Command command;
        double seconds;
        Format format;
        bool quiet, json;
    } lines[] = {
        {{"record", "--sn", "A", "--seconds", "10", "--out", "a.wav"},
         kmVoxOptions::Command::Record,
         10,
         Format::Wav,
         false,
         false},
        {{"record", "--sn", "A", "--seconds", "0.5", "--out", "a.flac", "--format=flac"},
         kmVoxOptions::Command::Record,
         0.5,
         Format::Flac,
         false,
         false},
        {{"check", "--sn", "A"}, kmVoxOptions::Command::Check, 5, Format::Wav, false, false},
        {{"check", "--sn", "A", "--seconds", "2", "--quiet", "--json"},
         kmVoxOptions::Command::Check,
         2,
         Format::Wav,
         true,
         true},
    };
    for (const auto& line : lines) {
        kmVoxOptions options;
        std::string error;
        ASSERT_TRUE(CVoxCommandLine::Parse(line.args, options, error)) << error;
        EXPECT_EQ(options.command, line.command);
        EXPECT_EQ(options.serial, "A");
        // The seconds are an optional, and an empty one would differ from 5. Parse must therefore
        // store the default of check in the options itself, not leave it to the code that runs the
        // command.
        EXPECT_EQ(options.seconds, line.seconds);
        EXPECT_EQ(options.format, line.format);
        EXPECT_EQ(options.quiet, line.quiet);
        EXPECT_EQ(options.json, line.json);
    }
}
