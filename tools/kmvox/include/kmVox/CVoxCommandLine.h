// The command line of kmvox: a command and its options, checked before the
// engine is touched.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct kmVoxOptions {
    enum class Command { None, Help, Devices, Monitor, Snapshot, Record, Check };
    // What `record` writes.
    enum class Format { Wav, Flac };
    // What `snapshot` draws.
    enum class View { All, Meter, Spectrum, Waveform };

    Command command = Command::None;
    bool json = false;
    std::string serial;            // --sn; empty: the first microphone
    std::optional<int> output;     // --output; none: entry 0 of the output list
    std::optional<double> seconds; // --seconds; none: until SIGINT or SIGTERM
    std::string logDir;            // --log-dir; empty: the suite's default log folder

    // snapshot
    View view = View::All; // --view
    int width = 0;         // --size WxH; 0: the view's default size (DefaultSize)
    int height = 0;
    std::string out;      // --out: the PNG written (snapshot), the sound file (record)
    int afterMs = 1500;   // --after: how long the views run before the picture
    int waveMode = 1;     // --mode log|line: the waveform's scale (0 log, 1 line)
    int spectrumMode = 0; // --mode lines|bars: the spectrum's curve (0 lines, 1 bars)

    // record
    Format format = Format::Wav; // --format wav|flac
    // check
    bool quiet = false; // --quiet: the whole check is the room's quiet, nobody speaks
};

class CVoxCommandLine {
public:
    // Longest --seconds taken (one year) and highest --output index.
    static constexpr double kMaxSeconds = 365.0 * 24 * 3600;
    static constexpr int kMaxOutput = 9999;
    // Limits of snapshot's --size (each side) and --after.
    static constexpr int kMinSide = 16;
    static constexpr int kMaxSide = 4096;
    static constexpr int kMinAllWidth = 120; // --view all needs room beside the meter strip
    static constexpr int kMaxAfterMs = 60000;
    // Longest recording of record and check (10 minutes), the check's default length.
    static constexpr double kMaxRecordSeconds = 600.0;
    static constexpr double kCheckSeconds = 5.0;
    static constexpr double kMinCheckSeconds = 2.0;

    // The picture size of `snapshot --view v` without --size.
    static void DefaultSize(kmVoxOptions::View view, int& width, int& height);

    // args without the program name. True with `options` filled; false with a
    // one-line reason in `error` (a usage error).
    static bool Parse(const std::vector<std::string>& args, kmVoxOptions& options, std::string& error);
    // The text of --help, exit codes included.
    static const char* HelpText();
};
