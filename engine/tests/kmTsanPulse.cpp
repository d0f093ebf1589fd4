// The engine tests talk to a real PulseAudio server through libpulse.
#include <cstddef>

#if defined(__SANITIZE_THREAD__)
// libpulse is not built for ThreadSanitizer: the memory its own code touches
// through the allocator and memcpy is handed between its threads by atomics
// the tool cannot see. Such accesses from uninstrumented libraries are left
// unchecked; their mutexes (the threaded main loop's lock) still count, and
// so does every access of the suite's own code, callbacks from libpulse's
// thread included. (A "race:libpulse.so" suppression would hide those too: it
// matches any frame of either stack and of the threads' creation stacks.)
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}
#endif
