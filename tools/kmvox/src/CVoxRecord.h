// `kmvox record` and `kmvox check`: what the engine captures from a microphone,
// for a number of seconds, written to a sound file or judged as a room.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kmVox/CVoxCommandLine.h"

class CVoxConsole;
class CVoxEvents;
class CVoxSession;

class CVoxRecord {
public:
    // The exit code; the session is closed by the caller.
    static int Record(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                      const kmVoxOptions& options);
    static int Check(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                     const kmVoxOptions& options);

private:
    // Opens the microphone (monitoring with the output muted) and collects
    // --seconds of what the engine captures; `prompt(second)` is called as each
    // whole second passes. Nothing when it failed or was stopped (rc says which).
    static std::optional<std::vector<float>> Collect(CVoxSession& session, CVoxEvents& events,
                                                     CVoxConsole& console, const kmVoxOptions& options,
                                                     int& rc, const std::function<void(int)>& prompt);
};
