/*
 * Gives a stream thread a higher scheduling priority and prints failure texts to stderr.
 */
#include "kmStreamThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

bool kmRaiseAudioThreadPriority() {
    sched_param param{};
    // Four above the lowest round-robin priority: 5 on Linux, where the range starts at 1.
    param.sched_priority = sched_get_priority_min(SCHED_RR) + 4;
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return true;
    // Without real-time rights, a nice value below the default where allowed.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // Linux applies this to the one thread; -5 is tried only if -10 is refused.
    return setpriority(PRIO_PROCESS, tid, -10) == 0 || setpriority(PRIO_PROCESS, tid, -5) == 0;
}

void kmDebugOutput(const wchar_t* text) {
    std::fprintf(stderr, "%ls", text);
}
