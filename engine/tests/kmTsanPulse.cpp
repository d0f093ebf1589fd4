// The engine tests talk to a real PulseAudio server through libpulse.
#include <cstddef>

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: its own atomics hand objects between
// its threads unseen, which shows as races inside its frames only. Races in the
// suite's own code carry no such frame and still count.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulse.so\nrace:libpulsecommon-*.so\n";
}
#endif
