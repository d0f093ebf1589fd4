#include "kmPlatform/kmAudioEvent.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

kmAudioEvent::kmAudioEvent() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

kmAudioEvent::~kmAudioEvent() {
    if (m_fd >= 0)
        close(m_fd);
}

void kmAudioEvent::Set() {
    if (m_fd < 0)
        return;
    m_maybeSet.store(true, std::memory_order_release);
    const uint64_t one = 1;
    // A full counter (never reached) would only mean "already set".
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool kmAudioEvent::TryTake() {
    if (m_fd < 0)
        return false;
    m_maybeSet.store(false, std::memory_order_relaxed);
    uint64_t count = 0;
    for (;;) {
        if (read(m_fd, &count, sizeof count) == sizeof count)
            return true;
        if (errno != EINTR)
            return false; // EAGAIN: not signalled (or another waiter took it)
    }
}

void kmAudioEvent::Reset() {
    TryTake();
}

void kmAudioEvent::SetPump(std::shared_ptr<kmAudioEventPump> pump) {
    std::lock_guard lock(m_pumpMutex);
    m_pump = std::move(pump);
}

std::shared_ptr<kmAudioEventPump> kmAudioEvent::Pump() const {
    std::lock_guard lock(m_pumpMutex);
    return m_pump;
}

bool kmAudioEvent::Wait(int timeoutMs) {
    return WaitAny({this}, timeoutMs) == 0;
}

int kmAudioEvent::WaitAny(std::initializer_list<kmAudioEvent*> events, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The stream threads wait here for every packet: the descriptors of a few
    // events live on the stack, so a wait allocates nothing.
    constexpr size_t kOnStack = 8;
    pollfd onStack[kOnStack];
    std::vector<pollfd> onHeap;
    pollfd* fds = onStack;
    if (events.size() > kOnStack) {
        onHeap.resize(events.size());
        fds = onHeap.data();
    }
    size_t count = 0;
    std::shared_ptr<kmAudioEventPump> pump;
    for (kmAudioEvent* e : events) {
        fds[count++] = pollfd{e != nullptr ? e->m_fd : -1, POLLIN, 0};
        if (e != nullptr && !pump)
            pump = e->Pump();
    }
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int n = 0;
        if (pump) {
            for (size_t i = 0; i < count; ++i)
                fds[i].revents = 0;
            // The turn may have signalled an event itself (sound arrived): those
            // are taken as well as the ones the poll saw.
            pump->Turn(fds, count, wait);
            n = 1;
        } else {
            n = poll(fds, static_cast<nfds_t>(count), wait);
            if (n < 0 && errno != EINTR)
                return -1;
        }
        if (n > 0) {
            int index = 0;
            for (kmAudioEvent* e : events) {
                if (e != nullptr &&
                    ((fds[index].revents & POLLIN) != 0 ||
                     (pump && e->m_maybeSet.load(std::memory_order_acquire))) &&
                    e->TryTake())
                    return index;
                ++index;
            }
            // Another waiter took the signal first: wait on.
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline)
            return -1;
    }
}
