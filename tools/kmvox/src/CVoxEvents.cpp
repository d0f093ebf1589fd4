/*
 * Merges stop signals, wake-ups from other threads and a periodic timer into one poll call. Each
 * source is a non-blocking descriptor opened by the constructor, and a wait reads the ready ones
 * and returns their bits together. Reading is what makes a descriptor quiet again, so an event is
 * reported once.
 */
#include "CVoxEvents.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CVoxEvents::CVoxEvents() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A signalfd delivers only what is blocked; unblocked, SIGINT would take its default action
    // and end the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    m_signalFd = ::signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

CVoxEvents::~CVoxEvents() {
    for (int fd : {m_signalFd, m_wakeFd, m_timerFd})
        if (fd >= 0)
            ::close(fd);
}

void CVoxEvents::Wake() {
    // An eventfd takes 8-byte values and adds them up. Several wake-ups before a wait give a
    // single kMessage, so the receiver must handle everything that is queued.
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

bool CVoxEvents::StartTicks(std::chrono::milliseconds period) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
    itimerspec timer{};
    // The kernel wants the nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
    timer.it_interval.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timer.it_interval.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // A zero it_value disarms a timerfd, so a period of 0 stops the ticks.
    timer.it_value = timer.it_interval;
    return ::timerfd_settime(m_timerFd, 0, &timer, nullptr) == 0;
}

unsigned CVoxEvents::Wait(int timeoutMs) {
    pollfd fds[3] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_timerFd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready <= 0)
        return kNone; // time up, or interrupted (only by a signal kmvox does not take)
    unsigned events = kNone;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        // Reads until the queue is empty; if SIGINT and SIGTERM are both pending, the one read
        // last is kept.
        while (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            m_stopSignal = static_cast<int>(info.ssi_signo);
            events |= kStop;
        }
    }
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        if (::read(m_wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
            events |= kMessage;
    }
    if (fds[2].revents & POLLIN) {
        uint64_t expirations = 0; // ticks missed while busy fold into one
        if (::read(m_timerFd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations))
            events |= kTick;
    }
    return events;
}
