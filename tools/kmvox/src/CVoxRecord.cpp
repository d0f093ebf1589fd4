/*
 * Captures a set length of sound from one microphone and either writes it to a sound file or
 * judges it as a room. Record and Check both go through Collect, which selects the microphone,
 * hangs a clip collector on the engine's capture side and looks at it in short slices until the
 * clip is full, the time is up or a stop arrives. Record hands the samples to the file writer.
 * Check has them analysed, and Text or Json then prints the figures from the one table that Rows
 * builds.
 */
#include "CVoxRecord.h"

#include <chrono>
#include <cmath>

#include "CVoxConsole.h"
#include "CVoxEvents.h"
#include "CVoxMonitor.h"
#include "CVoxSession.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmRoom/CClipCollector.h"
#include "kmRoom/kmRoomAdvice.h"
#include "kmRoom/kmSoundFile.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmVox/kmVoxExitCodes.h"
#include "kmVox/kmVoxJson.h"

namespace {

using Clock = std::chrono::steady_clock;
// The sound may start late (a stream starting, a server batch) or stall: a
// recording waits this long beyond its length before it gives up.
constexpr std::chrono::seconds kGrace{5};
// Longest wait between two looks at the clip and the clock, so it bounds how late a full clip or a
// passed deadline is noticed.
constexpr int kSliceMs = 50;
// The check: the part given to the quiet, when someone speaks afterwards.
constexpr double kQuietShare = 0.4;

// The tap on the engine's capture side for as long as it lives.
class CTapHold {
public:
    // A null capture is accepted: no tap is set, the clip stays empty and Collect runs into its
    // deadline.
    CTapHold(CAudioCapture* capture, kmCaptureTap* tap) : m_capture(capture) {
        if (m_capture)
            m_capture->SetTap(tap);
    }
    // Collect declares the hold after the clip, so this runs first and the engine lets go of the
    // collector before the collector is destroyed.
    ~CTapHold() {
        if (m_capture)
            m_capture->SetTap(nullptr);
    }
    // A copy would clear the tap when it died, while the original still counted on it.
    CTapHold(const CTapHold&) = delete;
    CTapHold& operator=(const CTapHold&) = delete;

private:
    CAudioCapture* m_capture;
};

std::string Fixed(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// One line of the report. Text prints label and note, Json prints key; value, unit and verdict are
// shared, so both forms judge alike. The pointers refer to string literals and need no owner.
struct FigureRow {
    const char* key;
    const char* label;
    const char* unit;
    double value;
    kmVerdict verdict;
    std::string note;
};

std::vector<FigureRow> Rows(const kmRoomFigures& f) {
    // With humHz 50, harmonics 50, 100 and 150 and humDb -62.3 the note becomes "50 Hz family: 50
    // 100 150 Hz, -62.3 dBFS".
    std::string hum = f.humHz == 0 ? "no hum" : std::to_string(f.humHz) + " Hz family:";
    for (int hz : f.humHarmonics)
        hum += " " + std::to_string(hz);
    if (f.humHz != 0)
        hum += " Hz, " + Fixed(f.humDb, 1) + " dBFS";
    return {
        {"noise_floor", "Noise floor", "dBA", f.noiseFloorDbA, f.noise, ""},
        {"hum", "Mains hum", "dB above the floor", f.humHz ? f.humAboveFloorDb : 0.0, f.hum, hum},
        {"hiss", "Hiss above 5 kHz", f.speechBlocks ? "dB against speech" : "dBFS",
         f.speechBlocks ? f.hissToSpeechDb : f.hissDb, f.hiss, ""},
        {"speech", "Speech level", "dBFS", f.speechDb, f.speech,
         f.speechBlocks ? "peaks " + Fixed(f.peakDb, 1) + " dBFS" : "nobody spoke"},
        {"clipping", "Clipping", "% of samples", f.clippedPercent, f.clipping,
         std::to_string(f.clippedSamples) + " samples at full scale"},
        {"dc_offset", "DC offset", "% of full scale", f.dcPercent, f.dc, ""},
    };
}

std::string Text(const kmRoomFigures& f, const std::vector<kmRoomSuggestion>& advice, const kmMicState& mic) {
    std::string out;
    for (const FigureRow& r : Rows(f)) {
        char line[256];
        // A row without a verdict shows a dash, whatever its value holds. Values strictly between
        // -10 and 10 get two decimals, others one: 0.034 prints as 0.03 and -62.34 as -62.3.
        const std::string value =
            r.verdict == kmVerdict::None ? "-" : Fixed(r.value, r.value > -10 && r.value < 10 ? 2 : 1);
        std::snprintf(line, sizeof line, "%-18s %8s %-18s %-5s", r.label, value.c_str(), r.unit,
                      std::string(kmVerdictName(r.verdict)).c_str());
        out += line;
        // The note is added outside the fixed buffer, where snprintf would cut a long one.
        if (!r.note.empty())
            out += "  (" + r.note + ")";
        out += "\n";
    }
    // Unread settings are only reported; the figures above come from the sound and still stand.
    if (!mic.settingsRead)
        out += "\nThe microphone's settings could not be read: " + mic.readError + ".\n";
    if (advice.empty()) {
        out += "\nNothing to change.\n";
        return out;
    }
    out += "\nSuggestions:\n";
    for (const kmRoomSuggestion& s : advice) {
        out += "- " + s.text + " (editor page \"" + s.page + "\")\n";
        if (!s.command.empty())
            out += "    " + s.command + "\n";
    }
    return out;
}

// Builds the document by hand. In the figures and suggestions lists the separator goes before each
// element, so no comma is left at the end.
std::string Json(const kmRoomFigures& f, const std::vector<kmRoomSuggestion>& advice, const kmMicState& mic) {
    std::string out =
        "{\"serial\": " + kmVoxJsonQuote(mic.serial) + ", \"product\": " + kmVoxJsonQuote(mic.product) +
        ", \"model\": " + std::to_string(mic.model) + ", \"seconds\": " + kmVoxJsonNumber(f.seconds) +
        ", \"quiet_blocks\": " + std::to_string(f.quietBlocks) +
        ", \"speech_blocks\": " + std::to_string(f.speechBlocks) + ",\n \"settings\": ";
    // The key settings_error exists only when settings is null.
    if (mic.settingsRead)
        out += "{\"LPF\": " + std::to_string(mic.lpf) + ", \"HPF_1\": " + std::to_string(mic.hpf1) +
               ", \"HPF_2\": " + std::to_string(mic.hpf2) +
               ", \"DspVolume\": " + std::to_string(mic.dspVolume) + "}";
    else
        out += "null, \"settings_error\": " + kmVoxJsonQuote(mic.readError);
    out += ",\n \"figures\": {";
    bool first = true;
    for (const FigureRow& r : Rows(f)) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        // Null here means that the figure has no verdict, the case that Text prints as a dash.
        out += kmVoxJsonQuote(r.key) +
               ": {\"value\": " + (r.verdict == kmVerdict::None ? "null" : kmVoxJsonNumber(r.value)) +
               ", \"unit\": " + kmVoxJsonQuote(r.unit) +
               ", \"verdict\": " + kmVoxJsonQuote(std::string(kmVerdictName(r.verdict))) + "}";
    }
    out += "\n },\n \"hum_hz\": " + std::to_string(f.humHz) + ", \"hum_harmonics\": [";
    for (size_t i = 0; i < f.humHarmonics.size(); ++i)
        out += (i ? ", " : "") + std::to_string(f.humHarmonics[i]);
    out += "], \"hum_dbfs\": " + (f.humHz ? kmVoxJsonNumber(f.humDb) : std::string("null")) +
           ", \"hiss_dbfs\": " + kmVoxJsonNumber(f.hissDb) + ", \"peak_dbfs\": " + kmVoxJsonNumber(f.peakDb) +
           ", \"clipped_samples\": " + std::to_string(f.clippedSamples) + ",\n \"suggestions\": [";
    first = true;
    for (const kmRoomSuggestion& s : advice) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += "{\"for\": " + kmVoxJsonQuote(std::string(kmSuggestionKindName(s.kind))) +
               ", \"setting\": " + kmVoxJsonQuote(std::string(kmMic::kFieldNames[s.field])) +
               ", \"value\": " + std::to_string(s.value) +
               ", \"value_text\": " + kmVoxJsonQuote(s.valueText) + ", \"text\": " + kmVoxJsonQuote(s.text) +
               ", \"command\": " + (s.command.empty() ? "null" : kmVoxJsonQuote(s.command)) +
               ", \"page\": " + kmVoxJsonQuote(s.page) + "}";
    }
    // If first is still true there were no suggestions, and the list closes on the same line as
    // [].
    out += first ? "]\n}\n" : "\n ]\n}\n";
    return out;
}

} // namespace

// A stop also leaves rc at kmVoxExitOk, so callers must test the returned optional, not rc, to
// know whether there are samples.
std::optional<std::vector<float>> CVoxRecord::Collect(CVoxSession& session, CVoxEvents& events,
                                                      CVoxConsole& console, const kmVoxOptions& options,
                                                      int& rc, const std::function<void(int)>& prompt) {
    CVoxMonitor monitor(session, events, console, options);
    rc = monitor.Select();
    if (rc != kmVoxExitOk)
        return std::nullopt;
    CKMAudioEngine& engine = session.Engine();
    engine.MuteRender(true); // nothing played back while recording: no feedback into the room
    const double seconds = options.seconds.value_or(kmVoxOptions{}.seconds.value_or(5.0));
    CClipCollector clip(size_t(std::llround(seconds * kRoomRate)));
    const CTapHold tap(engine.GetCaptureEngine(), &clip);
    kmLogInfo(&session.Log(), L"kmvox: recording %.1f s", seconds);

    // For 2.5 s of sound the deadline lies 7.5 s from now.
    const Clock::time_point due =
        Clock::now() + std::chrono::milliseconds(std::llround(seconds * 1000)) + kGrace;
    // Starts at -1 so that second 0 is announced too; Check gives its first instruction on that
    // call.
    int announced = -1;
    // Only a poll: the sleeping is done in events.Wait below, where a stop can be seen. Fullness
    // is tested before the deadline, so a clip completed in the last slice still counts.
    while (!clip.WaitFull(std::chrono::milliseconds(0))) {
        // Counts sound received, not time passed. If the stream starts late or stalls, the prompts
        // wait with it and stay in step with the samples.
        const int second = int(clip.Collected() / kRoomRate);
        if (second != announced) {
            announced = second;
            prompt(second);
        }
        if (Clock::now() >= due) {
            console.Error("the microphone sent " + Fixed(double(clip.Collected()) / kRoomRate, 1) + " of " +
                          Fixed(seconds, 1) + " s of sound; the recording is incomplete");
            rc = kmVoxExitFailed;
            return std::nullopt;
        }
        // The result is a set of flags; any other event just leads to another turn of the loop.
        if (events.Wait(kSliceMs) & CVoxEvents::kStop) {
            console.Error("ended before the recording was complete");
            rc = kmVoxExitOk;
            return std::nullopt;
        }
    }
    return clip.Take();
}

int CVoxRecord::Record(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                       const kmVoxOptions& options) {
    int rc = kmVoxExitOk;
    // options.seconds must hold a value here. Rounded up, so a recording of 2.5 s is announced as
    // "of 3 s".
    const int total = int(std::ceil(*options.seconds));
    const auto samples = Collect(session, events, console, options, rc, [&](int second) {
        console.Error("recording " + std::to_string(second) + " of " + std::to_string(total) + " s");
    });
    if (!samples)
        return rc;
    std::string error;
    // Every format other than Flac is written as float WAV.
    const kmClipFormat format =
        options.format == kmVoxOptions::Format::Flac ? kmClipFormat::Flac : kmClipFormat::WavFloat;
    if (!kmWriteClip(options.out, *samples, kRoomRate, format, error)) {
        console.Error(error);
        return kmVoxExitFailed;
    }
    kmLogInfo(&session.Log(), L"kmvox: %zu samples written to %ls", samples->size(),
              ConvertUTF8ToUnicode(options.out).c_str());
    return kmVoxExitOk;
}

int CVoxRecord::Check(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                      const kmVoxOptions& options) {
    // The settings first: the control link is quiet again while the room is heard.
    const kmMicState mic = kmReadMicState(options.serial);
    const double seconds = *options.seconds;
    // With 10 s the first 4 are for quiet and the rest for speech; with options.quiet the whole
    // length is quiet.
    const int quietSeconds = options.quiet ? int(seconds) : int(std::lround(seconds * kQuietShare));
    int rc = kmVoxExitOk;
    // Most calls print nothing: for a 10 s check with speech only seconds 0 and 4 give an
    // instruction.
    const auto samples = Collect(session, events, console, options, rc, [&](int second) {
        if (second == 0)
            console.Error(options.quiet ? "listening to the room: stay quiet for " + Fixed(seconds, 0) + " s"
                                        : "listening to the room: stay quiet for " +
                                              std::to_string(quietSeconds) + " s ...");
        else if (!options.quiet && second == quietSeconds)
            console.Error("... now speak as you would dictate until the end");
    });
    if (!samples)
        return rc;
    const kmRoomFigures figures = kmAnalyseRoom(*samples, options.quiet);
    const std::vector<kmRoomSuggestion> advice = kmRoomAdvise(figures, mic);
    kmLogInfo(&session.Log(), L"kmvox: room check: floor %.1f dBA, hum %d Hz, %zu suggestions",
              figures.noiseFloorDbA, figures.humHz, advice.size());
    // The report goes through Print and the prompts above through Error, which keeps them out of
    // the JSON.
    console.Print(options.json ? Json(figures, advice, mic) : Text(figures, advice, mic));
    return kmVoxExitOk;
}
