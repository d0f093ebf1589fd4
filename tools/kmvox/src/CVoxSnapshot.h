// `kmvox snapshot`: monitors a microphone as `monitor` does, lets the analyzer
// views draw it for a while with the studio's default settings, and writes
// them as a PNG picture on Qt's offscreen platform (no display needed).
#pragma once

#include "kmVox/CVoxCommandLine.h"

class CVoxConsole;
class CVoxEvents;
class CVoxSession;

class CVoxSnapshot {
public:
    // argc and argv go to the Qt application. The exit code; the session is
    // closed by the caller (after the views are gone).
    static int Run(CVoxSession& session, CVoxEvents& events, CVoxConsole& console,
                   const kmVoxOptions& options, int argc, char** argv);
};
