// kmMicSim: simulated microphones for tests and the demo.
//   kmMicSim serve --socket PATH [--wire-log FILE] [--signal [SERIAL=]SIGNAL ... | --no-audio]
//                  --mic SERIAL:PRODUCT[:API:FW[:MANUFACTURER]] ...
//   kmMicSim ctl --socket PATH list | plug SERIAL | unplug SERIAL | fail SERIAL N | short SERIAL N
//                              | silent SERIAL N | late SERIAL N | state SERIAL
//                              | unplug-sound-first SERIAL MS
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kmMicSimCore/CMicSimAudio.h"
#include "kmMicSimCore/CMicSimClient.h"
#include "kmMicSimCore/CMicSimServer.h"
#include "kmSupport/kmMicSimProtocol.h"

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: the memory its own code touches
// through the allocator and memcpy is handed between its threads by atomics the
// tool cannot see. Such accesses are left unchecked; its mutexes still count, and
// so does every access of the simulator's own code, callbacks included.
extern "C" const char* __tsan_default_options() {
    // The ThreadSanitizer runtime looks this function up by its C name at start-up, so neither the
    // name nor the linkage can change.
    return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
// Returned for a command line that cannot be carried out as written; kExitFailed is for a
// well-formed command that fails while running.
constexpr int kExitUsage = 2;

// Printed both by Usage and by --help. It goes out through "%s" or fputs, so a percent sign in it
// needs no escaping. The ctl section repeats by hand what kCommands in Control holds, so the two
// have to be changed together.
constexpr const char* kUsage =
    "Usage:\n"
    "  kmMicSim serve --socket PATH [--wire-log FILE] [--signal [SERIAL=]SIGNAL ... | --no-audio]\n"
    "                 --mic SERIAL:PRODUCT[:API:FW[:MANUFACTURER]] ...\n"
    "  kmMicSim ctl --socket PATH COMMAND\n"
    "  kmMicSim --help\n"
    "\n"
    "serve   runs the simulated microphones in the foreground until SIGTERM or SIGINT.\n"
    "        --socket PATH     the Unix socket to serve (mode 0600); the fake sysfs tree is PATH.sysfs.\n"
    "                          Without --socket: $XDG_RUNTIME_DIR/kmMicSim.sock\n"
    "        --wire-log FILE   append one line per host write and per reply:\n"
    "                          TIME SERIAL > HEX (host to microphone)\n"
    "                          TIME SERIAL < HEX (microphone to host)\n"
    "        --signal SIGNAL   what the microphones record when a sound server is reachable\n"
    "                          ($PULSE_SERVER or the user's own): every plugged microphone gets a\n"
    "                          source kmmicsim_SERIAL, shaped by its volume and filter settings.\n"
    "                          tone:HZ:DBFS   a sine, e.g. tone:1000:-20\n"
    "                          noise:DBFS     white noise\n"
    "                          sweep          a voice-like sweep (the default)\n"
    "                          wave:FILE      a WAV file in a loop (PCM or float, channels averaged,\n"
    "                                         converted to the source's rate)\n"
    "                          talk[:DB]      the sweep in phrases, 2 s sounding, 1 s silent; DB up to 20\n"
    "                          clip:HZ:DB     a sine DB above full scale, clipped\n"
    "                          dc:VALUE       a constant offset, -1 to 1\n"
    "                          mix:A+B+...    the sum of signals, e.g. mix:talk+tone:50:-40+noise:-60\n"
    "        --signal SERIAL=SIGNAL\n"
    "                          the signal of one microphone; the others keep the common one\n"
    "        --no-audio        no sources: the HID side only\n"
    "        --mic SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]\n"
    "                          one microphone, once per microphone, in USB port order 9-1, 9-2, ...\n"
    "                          API and FW are decimal 0..255 (default 1 and 16);\n"
    "                          MANUFACTURER defaults to KELMARINE. Quote a product with blanks:\n"
    "                          --mic \"SN0001:CP2114 USB-Audio Bridge\"\n"
    "\n"
    "ctl     sends one command to a running simulator. COMMAND is one of\n"
    "        list               one line per microphone: SERIAL, plugged or unplugged, device path,\n"
    "                           API, FW, manufacturer, product (separated by tabs)\n"
    "        plug SERIAL        plug the microphone in again (it keeps its DSP settings)\n"
    "        unplug SERIAL      unplug it: open connections fail, enumeration no longer shows it\n"
    "        unplug-sound-first SERIAL MS\n"
    "                           unplug it in the kernel's order: connections, enumeration and sound\n"
    "                           source go at once, the USB entry of the sysfs tree MS ms later\n"
    "        fail SERIAL N      the next N set commands answer the error status 0x05\n"
    "        short SERIAL N     the next N replies lose their last byte\n"
    "        silent SERIAL N    the next N replies are not sent\n"
    "        late SERIAL N      the next N replies come 300 ms late, after the host's read\n"
    "        state SERIAL       the 25 DSP settings as NAME=VALUE lines\n";

// Returns the exit status, so that a caller can print the message and leave in one statement,
// "return Usage(...)".
int Usage(const std::string& message) {
    std::fprintf(stderr, "kmMicSim: %s\n\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// An unset and an empty XDG_RUNTIME_DIR both give an empty string, which Serve and Control take as
// "no socket known". With /run/user/1000 the result is /run/user/1000/kmMicSim.sock.
std::string DefaultSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string(runtime) + "/kmMicSim.sock" : std::string();
}

// Accepts only a text that is a decimal number from end to end. from_chars takes no leading blank
// or sign for an unsigned type, "12x" stops before the end, and 4294967296 is out of range for 32
// bits; each of these returns false.
bool ParseCount(std::string_view s, uint32_t& n) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

bool StartsWithSignalName(std::string_view text) {
    return CSignalGenerator::StartsWithName(text);
}

// "SERIAL=SIGNAL": the serial and the signal; the split is at the first '='
// that a signal's name follows, as a serial may hold '=' too.
bool SplitMicSignal(std::string_view text, std::string_view& serial, std::string_view& signal) {
    // A text that opens with a signal's name is the common signal as a whole. This test comes
    // first so that an '=' further on, as in a WAV file's name, does not split it.
    if (StartsWithSignalName(text))
        return false;
    // For "A=B=tone:1000:-20" the first '=' leaves "B=tone:1000:-20", which opens with no signal
    // name, so the search goes on and the second one gives the serial "A=B". An '=' at position 0
    // is passed over, as the serial would be empty. The results are views into text, and on false
    // both are left as they were.
    for (size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
        const std::string_view rest = text.substr(eq + 1);
        if (eq > 0 && StartsWithSignalName(rest)) {
            serial = text.substr(0, eq);
            signal = rest;
            return true;
        }
    }
    return false;
}

// Reads all options first, then checks what depends on several of them, and only then touches
// signals, audio and the socket. A usage error therefore leaves before anything has been started.
// After that it blocks in sigwait until SIGTERM or SIGINT and takes the two sides down again.
int Serve(const std::vector<std::string_view>& args) {
    std::string socketPath;
    kmMicSimSettings settings;
    std::vector<kmSimMicIdentity> mics;
    CSignalGenerator::Setting common;
    // Collected apart from mics because a --signal may stand before the --mic it belongs to. A
    // second --signal for the same serial replaces the first, as does a second common one.
    std::map<std::string, CSignalGenerator::Setting> own; // by serial
    bool audio = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--no-audio") {
            audio = false;
            continue;
        }
        if (a != "--socket" && a != "--wire-log" && a != "--mic" && a != "--signal")
            return Usage("unknown argument \"" + std::string(a) + "\" for serve");
        // The next argument is taken as the value whatever it looks like, so "--socket --no-audio"
        // names a socket "--no-audio" and leaves the audio on.
        if (i + 1 >= args.size())
            return Usage(std::string(a) + " needs a value");
        // A copy that lives for this round of the loop; serial and text below are views into it,
        // so anything kept longer has to be copied out.
        const std::string value(args[++i]);
        if (a == "--socket") {
            socketPath = value;
        } else if (a == "--wire-log") {
            settings.wireLogPath = value;
        } else if (a == "--signal") {
            // text starts as the whole value because SplitMicSignal leaves it alone when there is
            // no serial part; Parse then gets the complete argument.
            std::string_view serial, text = value;
            const bool forOne = SplitMicSignal(value, serial, text);
            std::string error;
            auto setting = CSignalGenerator::Parse(text, error);
            if (!setting)
                return Usage(error);
            if (forOne)
                own[std::string(serial)] = std::move(*setting);
            else
                common = std::move(*setting);
        } else {
            std::string error;
            auto mic = kmParseSimMic(value, error);
            if (!mic)
                return Usage(error);
            // Serials have to be unique, since ctl commands and --signal name a microphone by its
            // serial alone.
            for (const auto& m : mics)
                if (m.serial == mic->serial)
                    return Usage("two microphones with the serial \"" + mic->serial + "\"");
            mics.push_back(std::move(*mic));
        }
    }
    if (socketPath.empty())
        socketPath = DefaultSocket();
    if (socketPath.empty())
        return Usage("no --socket given and XDG_RUNTIME_DIR is not set");
    if (mics.empty())
        return Usage("serve needs at least one --mic");
    // This can be checked only after the loop, once every --mic has been read. It turns a mistyped
    // serial into an error instead of a signal that no microphone plays.
    for (const auto& [serial, setting] : own) {
        bool known = false;
        for (const auto& m : mics)
            known = known || m.serial == serial;
        if (!known)
            return Usage("--signal for \"" + serial + "\", which no --mic names");
    }

    // SIGTERM and SIGINT are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    // The mask has to be in place before audioSide.Start and server.Start. A thread created
    // earlier would have the signals unblocked, and their default action would end the process
    // without the Stop calls below. A signal that arrives during the start stays pending, and
    // sigwait then returns at once.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Taken now because mics is moved into the server before the count is printed.
    const size_t count = mics.size();
    // The audio side starts first: the server reports the microphones it plugs at its start.
    CMicSimAudio audioSide(std::move(common), std::move(own));
    std::string error;
    bool audioOn = false;
    if (audio) {
        // A failed start is not fatal: the reason is printed and the microphones are served
        // without sound. With --no-audio Start is not called at all, and error stays empty.
        audioOn = audioSide.Start("", error);
        if (!audioOn)
            std::fprintf(stderr, "kmMicSim: %s, the audio side is off\n", error.c_str());
    }
    // The server gets a bare pointer to audioSide, or null when audio is off. audioSide is
    // declared earlier and so is destroyed later, which keeps the pointer valid for the server's
    // whole life.
    CMicSimServer server(socketPath, std::move(mics), settings, audioOn ? &audioSide : nullptr);
    if (!server.Start(error)) {
        std::fprintf(stderr, "kmMicSim: %s\n", error.c_str());
        return kExitFailed;
    }
    // Printed only after Start has succeeded, so a script can wait for this line before it
    // connects.
    std::fprintf(stderr, "kmMicSim: serving %zu microphone(s) on %s\n", count, socketPath.c_str());
    int signal = 0;
    // Which of the two signals came makes no difference; the number is not looked at.
    sigwait(&stopSignals, &signal);
    // The server is stopped before the audio side because it holds the pointer to it.
    // audioSide.Stop is called even if the audio side was not started or failed to start.
    server.Stop();
    audioSide.Stop(); // unloads the sources
    return kExitOk;
}

// Checks the command and its arguments against kCommands, packs them into a payload, sends it over
// the socket and prints the reply. Bad arguments are reported before a connection is tried.
int Control(const std::vector<std::string_view>& args) {
    std::string socketPath;
    size_t i = 0;
    // --socket is recognised only in front of the command. Behind it, it counts as an argument of
    // the command and fails the count check below.
    if (i + 1 < args.size() && args[i] == "--socket") {
        socketPath = args[i + 1];
        i += 2;
    }
    if (socketPath.empty())
        socketPath = DefaultSocket();
    if (socketPath.empty())
        return Usage("no --socket given and XDG_RUNTIME_DIR is not set");
    if (i >= args.size())
        return Usage("ctl needs a command");

    // From here on i is the index of the first argument after the command: args[i] is SERIAL and
    // args[i + 1] is N, where the command takes them.
    const std::string_view command = args[i++];
    const size_t rest = args.size() - i;
    struct Command {
        std::string_view name;
        uint8_t code;
        size_t arguments; // SERIAL, or SERIAL N
    };
    // The last number decides both the count check and what goes into the payload, so a new
    // command with the same argument shapes needs only a row here and a line in kUsage.
    static constexpr Command kCommands[] = {
        {"list", kmMicSim::CTL_LIST, 0},
        {"plug", kmMicSim::CTL_PLUG, 1},
        {"unplug", kmMicSim::CTL_UNPLUG, 1},
        {"fail", kmMicSim::CTL_FAIL, 2},
        {"short", kmMicSim::CTL_SHORT, 2},
        {"silent", kmMicSim::CTL_SILENT, 2},
        {"state", kmMicSim::CTL_STATE, 1},
        {"late", kmMicSim::CTL_LATE, 2},
        {"unplug-sound-first", kmMicSim::CTL_UNPLUG_SOUND_FIRST, 2},
    };
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (c.name == command)
            cmd = &c;
    if (cmd == nullptr)
        return Usage("unknown ctl command \"" + std::string(command) + "\"");
    // The count has to match exactly, so surplus arguments are refused too: "unplug SN0001 5" has
    // two where one is expected. The later accesses to args[i] and args[i + 1] rely on this check.
    if (rest != cmd->arguments)
        return Usage(std::string(command) + (cmd->arguments == 0   ? " takes no arguments"
                                             : cmd->arguments == 1 ? " needs SERIAL"
                                                                   : " needs SERIAL N"));
    // N is written before the serial, the reverse of the command line: "fail SN0001 3" packs 3 and
    // then SN0001. For list the payload stays empty.
    kmMicSim::CPayloadWriter payload;
    if (cmd->arguments == 2) {
        uint32_t n = 0;
        // The second argument of unplug-sound-first, its delay in milliseconds, goes through here
        // as well and gets the same message.
        if (!ParseCount(args[i + 1], n))
            return Usage("N must be a decimal number, not \"" + std::string(args[i + 1]) + "\"");
        payload.U32(n);
    }
    if (cmd->arguments >= 1)
        payload.Rest(args[i]);

    ::signal(SIGPIPE, SIG_IGN);
    CMicSimClient client;
    // Used for both outcomes: the reason when Connect or Control returns false, the simulator's
    // reply otherwise. Control is not tried if Connect fails.
    std::string text;
    if (!client.Connect(socketPath, text) || !client.Control(cmd->code, payload.Bytes(), text)) {
        std::fprintf(stderr, "kmMicSim: %s\n", text.c_str());
        return kExitFailed;
    }
    // Written by length, so the reply goes out byte for byte and is not read as a format string.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lasts as long as the process, so they can be passed on
    // without copying.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("no command given");
    // Asked-for help goes to stdout with status 0, while Usage writes to stderr and returns 2. It
    // is recognised only as the first argument; "serve --help" is an unknown argument.
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    const std::string_view command = args[0];
    // The command is removed so that Serve and Control index their own arguments from 0.
    args.erase(args.begin());
    if (command == "serve")
        return Serve(args);
    if (command == "ctl")
        return Control(args);
    return Usage("unknown command \"" + std::string(command) + "\"");
}
