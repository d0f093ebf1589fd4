// kmdsp: the microphones' DSP settings from the command line, for scripts.
// Built on the editor core: the same device search, commands, profile files
// and apply steps as the editor, with the same log.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CProfileApplyFlow.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmMicList.h"
#include "kmSupport/kmConvert.h"
#include "kmdspArguments.h"
#include "kmdspCommands.h"
#include "kmdspOutput.h"

using namespace kmdsp;

namespace {

// Printed word for word by the help command. The text repeats facts kept elsewhere by hand: the
// command table in main, the exit codes and the default of 16 jobs in kmdspArguments.h, and the
// limit of 64 jobs in ParseArguments. Changing one of those means changing the text here as well.
const char* const kHelp = R"(kmdsp - read and change the DSP settings of Kelmarine microphones

Usage:
  kmdsp list [--json]
  kmdsp show  --sn SERIAL [--json]
  kmdsp set   --sn SERIAL NAME VALUE
  kmdsp apply --sn SERIAL FILE.profile [--step-pause MS] [--restart-pause MS]
  kmdsp apply --all [--model MODEL] [--jobs N] [--json] FILE.profile
  kmdsp save  --sn SERIAL FILE.profile
  kmdsp reset --sn SERIAL [--reset-wait MS] [--restart-pause MS]
  kmdsp diff  --sn SERIAL FILE.profile [--json]
  kmdsp diff  A.profile B.profile [--json]
  kmdsp verify [--all | --sn SERIAL] [--model MODEL] [--json] FILE.profile
  kmdsp assign (--sn SERIAL | --model MODEL) (FILE.profile | --none)
  kmdsp assignments [--json]
  kmdsp watch [--skip-present] [--step-pause MS] [--restart-pause MS]
  kmdsp --help

Commands:
  list   The attached microphones: serial number, product, model number, API and
         firmware versions (read from each microphone; "-" when it did not answer).
  show   Every setting of the microphone's model: profile key, value (0-255) and
         the text the editor shows for it.
  set    Sends one setting by its profile key NAME (any letter case, for example
         DspVolume, EQ_3_GAIN, OUT_VOLUME) with VALUE (0-255, decimal or 0x hex),
         then checks the microphone's status reply; on an error status it sends a
         status reset and fails. ALC_VOLUME is read-only.
  apply  Sends every value of a profile file that the model has, in the editor's
         order, each confirmed by the microphone and tried up to nine times; stops
         at the first step that fails. Prints the progress lines of the editor's
         apply dialog. The connection is restarted afterwards.
         With --all: the profile goes to every attached microphone of its model
         (the models whose settings are the file's keys, or MODEL), up to N at
         once (default 16), each with its own steps and tries. One line per
         microphone as it ends (serial, product, result, steps done, time; a
         microphone another program holds is "busy" and left alone, one that
         went away is "unplugged"), then a summary; --json: one object per
         microphone instead.
  save   Writes the microphone's current settings to FILE as a profile of the
         model's keys (a file of that name is replaced).
  diff   The settings in which a microphone (or the second file) differs from
         the profile file, by profile key: both values (0-255) and the texts
         the editor shows; "-" where a side lacks the key (a key the file lacks
         is sent as 0 by apply; a key the model lacks is left out by apply).
  verify Whether every microphone of the profile's model (or the one given)
         carries the profile's values: one line per microphone, "matches",
         "differs" with the keys that do, or why it could not be read.
  assign Stores which profile a microphone gets when it is plugged in, by its
         serial number or by its model (a serial number's profile wins over its
         model's), in the user's settings; --none removes it.
  assignments
         The stored assignments: serial or model, name, profile file.
  watch  Runs until SIGTERM: each microphone plugged in (found through the sound
         server, as the studio finds it) gets its assigned profile once it
         answers, once per plug-in; one that another program holds is left
         alone. The microphones attached at its start count as plugged in unless
         --skip-present. Logs to standard output and the log folder, and tells
         the desktop through its notification service when a session bus is
         there. Shipped as the user service kelmarine-profile-watch.service
         (not enabled): systemctl --user enable --now kelmarine-profile-watch.service
  reset  Restores the microphone's factory settings, waits for it to restart
         (about 10 seconds) and reconnects.

Options:
  --sn SERIAL         The microphone, by serial number (any letter case).
  --json              list, show, apply --all, diff, verify, assignments: JSON instead of text.
  --all               apply: every attached microphone of the profile's model.
  --model MODEL       A model by number (0-5) or product name (Q3000, Q3100, Q110, P420, ...).
  --jobs N            apply --all, verify: microphones served at once (1-64, default 16).
  --none              assign: remove the assignment.
  --skip-present      watch: leave the microphones attached at its start alone.
  --step-pause MS     apply, watch: pause before each step (default 200).
  --restart-pause MS  apply, reset: pause before and after the reconnection (default 1000).
  --reset-wait MS     reset: time given to the microphone to restart (default 10100).
  -h, --help          This text.

The microphone is found among the attached HID-to-UART bridges (KM_DEVICE_SIM=<socket>
talks to the simulated microphones of kmMicSim instead). Like the editor, kmdsp logs
into <FolderLog>/kmVoxBench2 ("FolderLog" of the studio's settings, else the default
log folder).

Examples:
  kmdsp apply --all ward-b.profile
  kmdsp apply --all --model Q3100 --json ward-b.profile
  kmdsp diff --sn 4711 ward-b.profile
  kmdsp diff ward-a.profile ward-b.profile
  kmdsp verify ward-b.profile || echo "some microphones differ"
  kmdsp assign --model Q3100 ward-b.profile
  kmdsp assign --sn 4711 ward-b-loud.profile
  kmdsp assignments

Exit status: 0 success, 1 the microphone or a file failed, 2 bad command line,
3 no microphone with that serial number (apply --all: none of the model),
4 apply --all: some microphones took the profile but not all (1: none did),
5 diff, verify: a setting differs (1: a microphone could not be read).
Errors go to standard error.
)";

// ---- list ----------------------------------------------------------------------------

int List(const Options& o) {
    // Finding no microphone is a normal answer here, not a failure: both output forms then still
    // end with exit status 0.
    const std::vector<kmMicInfo> mics = kmListMicrophones();
    // Text form of a version: the decimal number, or "-" when the microphone's versions were not
    // read. The JSON branch writes null for the same case, so a script can tell it from version 0.
    auto version = [](const kmMicInfo& m, uint8_t v) {
        return m.versionRead ? std::to_string(v) : std::string("-");
    };
    if (o.json) {
        std::string out = "[";
        for (size_t i = 0; i < mics.size(); ++i) {
            const kmMicInfo& m = mics[i];
            out += i ? ",\n " : "\n ";
            // The strings go through Json, which supplies the quotes; the numbers are written
            // bare. A new text member needs Json too.
            out += "{\"serial\": " + Json(m.serialNumber) + ", \"product\": " + Json(m.product) +
                   ", \"manufacturer\": " + Json(m.manufacturer) +
                   ", \"model\": " + std::to_string(m.modelIndex) +
                   ", \"api\": " + (m.versionRead ? std::to_string(m.apiVersion) : "null") +
                   ", \"fw\": " + (m.versionRead ? std::to_string(m.fwVersion) : "null") + "}";
        }
        // An empty list closes on the same line and gives "[]"; otherwise the bracket goes on a
        // line of its own after the last object.
        Out(out + (mics.empty() ? "]\n" : "\n]\n"));
        return kExitOk;
    }
    // The notice goes to standard error, so a script reading the table from standard output gets
    // nothing rather than a line it would take for a microphone.
    if (mics.empty()) {
        std::fprintf(stderr, "kmdsp: no microphone found\n");
        return kExitOk;
    }
    char line[512];
    // The column widths here and in the row format below must stay equal, or the headings no
    // longer stand over their values.
    std::snprintf(line, sizeof line, "%-16s %-24s %5s %4s %4s\n", "SERIAL", "PRODUCT", "MODEL", "API", "FW");
    std::string out = line;
    for (const kmMicInfo& m : mics) {
        std::snprintf(line, sizeof line, "%-16s %-24s %5d %4s %4s\n", Shown(m.serialNumber).c_str(),
                      Shown(m.product).c_str(), m.modelIndex, version(m, m.apiVersion).c_str(),
                      version(m, m.fwVersion).c_str());
        out += line;
    }
    Out(out);
    return kExitOk;
}

// ---- commands on one microphone --------------------------------------------------------

// The device link of the wanted microphone, open, with the editor's log.
class OpenMic {
public:
    // A constructor has no exit code to return, so this one leaves its outcome in the members:
    // deviceNumber below 0 when the search failed, mic.handle null when the opening failed. Every
    // command calls Check right after construction to turn that into a message and an exit status.
    explicit OpenMic(const std::wstring& wantedSerial) {
        mic.serialNumber = wantedSerial;
        // The log is created before the search so that a failed search can already be logged.
        mic.CreateLog();
        deviceNumber = mic.FindDeviceNumber(wantedSerial);
        if (deviceNumber < 0) {
            mic.LogError(L"Device not found");
            return;
        }
        // The texts are read by device number, before the device is started, so the product can
        // still be named when the opening fails.
        product = kmMicDeviceString(deviceNumber, HID_UART_GET_PRODUCT_STR);
        serial = kmMicDeviceString(deviceNumber, HID_UART_GET_SERIAL_STR);
        // The model follows from the product text alone. An unknown product gives a negative
        // index, which Check refuses for commands that need a model.
        mic.modelIndex = kmModelFromProduct(product).modelIndex;
        mic.StartDevice(deviceNumber);
    }
    // Runs on every way out of a command, early returns included. StopDevice is called for an open
    // link only, as the search or the opening may have failed; FinalRelease is called in each
    // case.
    ~OpenMic() {
        if (mic.IsOpen())
            mic.StopDevice();
        mic.FinalRelease();
    }
    // The object owns the open link and closes it in its destructor, so it must not be copied.
    OpenMic(const OpenMic&) = delete;
    OpenMic& operator=(const OpenMic&) = delete;

    // 0 when the microphone is open and usable for the command, else the exit code (reported).
    int Check(bool needModel, bool needSettings) const {
        // The tests run from the most basic cause to the most specific, and the first that applies
        // is the one reported. Without a device number the later members say nothing about a
        // microphone, so this test has to come first.
        if (deviceNumber < 0)
            return Fail(kExitNotFound,
                        "Device not found: no microphone with serial number " + Shown(mic.serialNumber));
        // Must stand before the plain handle test, which would also be true here and would hide
        // that another program holds the microphone.
        if (!mic.handle && mic.inUseElsewhere)
            return Fail(kExitFailed, "the microphone " + Shown(mic.serialNumber) +
                                         " is in use by another program (the editor?); try again when it is "
                                         "closed");
        if (!mic.handle)
            return Fail(kExitFailed, "cannot open the microphone " + Shown(mic.serialNumber));
        // needModel is for commands that choose settings by model: without a model index there is
        // no telling which fields the microphone has.
        if (needModel && mic.modelIndex < 0)
            return Fail(kExitFailed, "the product \"" + Shown(product) + "\" is not a known model");
        // needSettings is for commands that use mic.params. A single failed read at the start is
        // enough to refuse, as the values would no longer be known to be the microphone's own.
        if (needSettings && mic.startupReadFailures != 0)
            return Fail(kExitFailed, "the microphone did not answer every read of its settings");
        return kExitOk;
    }

    CMicDevice mic;
    // Negative means not found. It is kept after the opening because the restart and reset flows
    // are given it to reconnect to the same microphone.
    int deviceNumber = -1;
    std::wstring product;
    std::wstring serial; // as the microphone reports it
};

// Prints mic.params as they were read when the device was started; no setting is read again here.
// That is why Check is asked for complete settings.
int Show(const Options& o) {
    OpenMic open(o.serial);
    if (int rc = open.Check(true, true))
        return rc;
    const CMicDevice& m = open.mic;
    std::string out;
    if (o.json) {
        // Versions are decimal here and hexadecimal in the text form: a firmware version of 26
        // appears as 26 in JSON and as 0x1a in the text.
        out = "{\"serial\": " + Json(open.serial) + ", \"product\": " + Json(open.product) +
              ", \"model\": " + std::to_string(m.modelIndex) + ", \"api\": " + std::to_string(m.apiVersion) +
              ", \"fw\": " + std::to_string(m.fwVersion) + ",\n \"settings\": {";
        // A flag rather than the loop index decides on the comma: fields the model lacks are
        // skipped, so field 0 may not be the first one written.
        bool first = true;
        for (int f = 0; f < kmMic::FieldCount; ++f) {
            const auto field = static_cast<kmMic::Field>(f);
            if (!kmMic::ModelHasField(m.modelIndex, field))
                continue;
            out += first ? "\n  " : ",\n  ";
            first = false;
            out += Json(kmFieldName(field)) + ": {\"value\": " + std::to_string(m.params[field]) +
                   ", \"text\": " + Json(kmFieldText(field, m.params[field])) + "}";
        }
        out += "\n }\n}\n";
    } else {
        char line[1024];
        // Only the numbers go through the fixed buffer. Serial and product are joined to it as
        // strings, so their length cannot cut the line short.
        std::snprintf(line, sizeof line, " (model %d), API 0x%02x, FW 0x%02x\n", m.modelIndex, m.apiVersion,
                      m.fwVersion);
        out = Shown(open.serial) + " " + Shown(open.product) + line;
        for (int f = 0; f < kmMic::FieldCount; ++f) {
            const auto field = static_cast<kmMic::Field>(f);
            if (!kmMic::ModelHasField(m.modelIndex, field))
                continue;
            // The key is padded to 14 characters and the number right-aligned to 3, the width of
            // 255, so the texts that follow start in one column.
            std::snprintf(line, sizeof line, "%-14s %3d  ", Utf8(kmFieldName(field)).c_str(),
                          m.params[field]);
            out += line + Utf8(kmFieldText(field, m.params[field])) + "\n";
        }
    }
    Out(out);
    return kExitOk;
}

// Name and value are checked before the microphone is opened, so a typing error ends with the
// usage status and never reaches the device. Whether the model has the setting can only be told
// after the opening, and so counts as a failure of the command instead.
int Set(const Options& o) {
    kmMic::Field field{};
    if (!kmFieldFromName(ConvertUTF8ToUnicode(o.positional[0]), field))
        return Usage("unknown setting " + o.positional[0]);
    // Refused by name because the lookup above does find this key; without the test it would be
    // sent like any other setting.
    if (field == kmMic::ALC_VOLUME)
        return Usage("ALC_VOLUME is read-only");
    // The limit of 255 is what makes the cast to uint8_t below lossless. For example "0x1F" gives
    // 31, while "256" gives no value and ends in the usage error.
    const std::optional<long> value = ParseNumber(o.positional[1], 255);
    if (!value)
        return Usage("the value must be a number from 0 to 255, not " + o.positional[1]);

    OpenMic open(o.serial);
    // Settings that failed to read at the start do not matter here, as one value is written and
    // none of the others is used.
    if (int rc = open.Check(true, false))
        return rc;
    if (!kmMic::ModelHasField(open.mic.modelIndex, field))
        return Fail(kExitFailed, Shown(open.product) + " has no setting " + Utf8(kmFieldName(field)));
    const auto v = static_cast<uint8_t>(*value);
    // The result of sending and the microphone's own verdict are two separate answers. Both are
    // fetched before either is judged, and the status is judged first: a refusal is reported as
    // such whatever SetField returned.
    const HRESULT sent = open.mic.SetField(field, v);
    const HRESULT status = open.mic.GetLastStatus();
    if (status != S_OK) {
        // Clears the error status in the microphone, so that it is not left standing for the next
        // command.
        open.mic.ResetStatus();
        return Fail(kExitFailed,
                    "the microphone refused " + Utf8(kmFieldName(field)) + " = " + std::to_string(v));
    }
    // Reached with a good status only, so the microphone has accepted the value; what failed is
    // the record kept for the device. It needs its own message, because the general one below
    // would say that nothing was sent.
    if (sent == E_INVALIDARG)
        return Fail(kExitFailed, "the microphone took " + Utf8(kmFieldName(field)) +
                                     " but its per-device record could not be written");
    if (sent != S_OK)
        return Fail(kExitFailed, "the command could not be sent");
    Out(Utf8(kmFieldName(field)) + " = " + std::to_string(v) + " (" + Utf8(kmFieldText(field, v)) + ")\n");
    return kExitOk;
}

// Passes the apply flow's progress texts to standard output as they come, one line each. The step
// and the number of the try are ignored because the flow hands over finished text. Failed tries
// are printed here too; the final verdict is left to Apply, which reports it on standard error.
class PrintLines : public IApplyObserver {
public:
    void OnStepStart(const kmApplyStep&, const std::wstring& text) override { Out(Utf8(text) + "\n"); }
    void OnStepRetry(const kmApplyStep&, int, const std::wstring& text) override { Out(Utf8(text) + "\n"); }
    void OnStepSuccess(const kmApplyStep&, int, const std::wstring& text) override { Out(Utf8(text) + "\n"); }
    void OnStepError(const kmApplyStep&, int, const std::wstring& text) override { Out(Utf8(text) + "\n"); }
};

// Applies one profile to one microphone. The file is loaded after the opening because loading
// takes the model index, which is known only once the microphone has been found.
int Apply(const Options& o) {
    const std::wstring path = ConvertUTF8ToUnicode(o.positional[0]);
    OpenMic open(o.serial);
    if (int rc = open.Check(true, false))
        return rc;
    CProfile profile;
    // A file that cannot be used ends the command before the first step, with nothing sent to the
    // microphone.
    if (kmProfileResult r = profile.Load(path, open.mic.modelIndex); !r)
        return Fail(kExitFailed, Utf8(r.message));
    PrintLines lines;
    CProfileApplyFlow flow(open.mic, open.mic.modelIndex, o.apply);
    const kmApplyResult result = flow.Apply(profile, &lines);
    // The restart comes before the result is examined, so the connection is also renewed after an
    // apply that stopped halfway.
    flow.Restart(open.deviceNumber);
    // Steps done before the stop are not taken back here, so the message gives the count: "stopped
    // after 12 of 40 steps" means that 12 values have reached the microphone.
    if (!result.ok)
        return Fail(kExitFailed, "apply stopped after " + std::to_string(result.stepsDone) + " of " +
                                     std::to_string(result.stepsTotal) + " steps");
    // Tested apart from the result of the apply: the values are in the microphone, but the
    // reconnection in Restart failed. The exit status is still a failure, with a text that tells
    // the two cases apart.
    if (!open.mic.IsOpen())
        return Fail(kExitFailed, "the profile was applied but the microphone could not be opened again");
    return kExitOk;
}

// Writes what was read when the microphone was opened. Complete settings are demanded, since a
// value that could not be read would otherwise end up in the file as if it were the microphone's.
int Save(const Options& o) {
    OpenMic open(o.serial);
    if (int rc = open.Check(true, true))
        return rc;
    CProfile profile;
    profile.path = ConvertUTF8ToUnicode(o.positional[0]);
    // Fill and Write get the same model index, so the keys written are those of the model whose
    // values were filled in.
    profile.Fill(open.mic.params, open.mic.modelIndex);
    if (kmProfileResult r = profile.Write(open.mic.modelIndex); !r)
        return Fail(kExitFailed, Utf8(r.message));
    return kExitOk;
}

// Asks for neither a known model nor readable settings: a reset needs only an open link, so it
// remains possible for a microphone whose settings cannot be read.
int Reset(const Options& o) {
    OpenMic open(o.serial);
    if (int rc = open.Check(false, false))
        return rc;
    // Printed before the flow starts, because Run returns only after the wait, about ten seconds
    // by default.
    Out("Wait for reset and restart device ...\n");
    const HRESULT hr = CDeviceResetFlow(open.mic, o.reset).Run(open.deviceNumber, nullptr);
    if (hr != S_OK)
        return Fail(kExitFailed, "the reset command could not be sent");
    // A result of S_OK speaks for the command, not for the reconnection, so whether the microphone
    // came back is asked of the device itself.
    if (!open.mic.IsOpen())
        return Fail(kExitFailed, "the microphone could not be opened again after the reset");
    return kExitOk;
}

} // namespace

// Checks the whole command line against the command's row in the table before any command runs, so
// the commands may rely on it: Set reads two positional arguments without testing their number,
// and Show uses the serial number without asking whether it was given.
int main(int argc, char** argv) {
    Options o;
    // kExitOk is 0, so the condition holds for error codes only. The error has already been
    // printed by then.
    if (int rc = ParseArguments(argc, argv, o))
        return rc;
    // Help is answered ahead of the table, so none of the rules on options below apply to it.
    if (o.command == "help") {
        Out(kHelp);
        return kExitOk;
    }
    // Which microphone a command works on: none, one by --sn, one by --sn or all by
    // --all, or optionally one by --sn (diff: a microphone or a second file).
    enum class Target { None, Serial, SerialOrAll, OptionalSerial, Assign };
    struct Command {
        const char* name;
        int (*run)(const Options&);
        // The exact number of arguments after the options, not a minimum. The switch below changes
        // it in two cases: diff without --sn takes 2, assign --none takes 0.
        size_t positional;
        Target target;
        // Whether the command accepts --json at all. The row of apply says true, but a further
        // test below limits it to --all.
        bool json;
    };
    // A new command needs a row here and a place in the help text. The name is compared exactly,
    // letter case included.
    static const Command commands[] = {
        {"list", List, 0, Target::None, true},    {"show", Show, 0, Target::Serial, true},
        {"set", Set, 2, Target::Serial, false},   {"apply", Apply, 1, Target::SerialOrAll, true},
        {"save", Save, 1, Target::Serial, false}, {"reset", Reset, 0, Target::Serial, false},
        // clang-format off
        {"diff", Diff, 1, Target::OptionalSerial, true},
        {"verify", Verify, 1, Target::SerialOrAll, true},
        {"assign", Assign, 1, Target::Assign, false},
        {"assignments", Assignments, 0, Target::None, true},
        {"watch", Watch, 0, Target::None, false},
        // clang-format on
    };
    for (const Command& c : commands) {
        if (o.command != c.name)
            continue;
        // A copy, because the rows are constant and the number may depend on the options given.
        size_t positional = c.positional;
        switch (c.target) {
        case Target::None:
            if (o.hasSerial || o.all)
                return Usage(o.command + " takes no --sn or --all");
            break;
        case Target::Serial:
            if (!o.hasSerial || o.all)
                return Usage(o.command + " needs --sn SERIAL");
            break;
        case Target::SerialOrAll:
            if (o.hasSerial && o.all)
                return Usage(o.command + " takes --sn SERIAL or --all, not both");
            // verify shares this target but may go without both options: it then takes the
            // attached microphones of the profile's model. So the demand for one of them is made
            // of apply alone.
            if (!o.hasSerial && !o.all && o.command == "apply")
                return Usage("apply needs --sn SERIAL or --all");
            break;
        case Target::OptionalSerial:
            if (o.all)
                return Usage(o.command + " takes no --all");
            // Without a microphone the second side of the comparison is a second file, so two
            // paths are needed instead of one.
            if (!o.hasSerial)
                positional = 2;
            break;
        case Target::Assign:
            // Equality catches both wrong cases at once: neither option given (false, false) and
            // both given (true, true).
            if (o.hasSerial == o.hasModel || o.all)
                return Usage("assign needs either --sn SERIAL or --model MODEL");
            if (o.none)
                positional = 0;
            break;
        }
        if (o.none && c.target != Target::Assign)
            return Usage("--none is for assign only");
        // In the SerialOrAll group a model chooses among many microphones, so it is refused beside
        // --sn, which already names one. For apply, no serial number means --all here, as the
        // switch has refused a call without either.
        if (o.hasModel && c.target != Target::Assign && !(c.target == Target::SerialOrAll && !o.hasSerial))
            return Usage("--model is for apply --all, verify and assign only");
        if (o.json && (!c.json || (o.command == "apply" && !o.all)))
            return Usage("--json is for list, show, apply --all, diff, verify and assignments only");
        // Comes after the switch, which may have changed the number. "set OUT_VOLUME" without a
        // value stops here with 1 argument instead of 2.
        if (o.positional.size() != positional)
            return Usage(o.command + " takes " + std::to_string(positional) +
                         " argument(s) after the options");
        // The table holds Apply, which serves a single microphone; with --all the work goes to a
        // different function.
        if (o.command == "apply" && o.all)
            return ApplyAll(o);
        return c.run(o);
    }
    // Reached when no row matched, as a row that matches always returns from inside the loop.
    return Usage("unknown command " + o.command);
}
