#include "kmPulseStreamLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "kmPulseContext.h"

namespace {

using Clock = std::chrono::steady_clock;

// While another thread runs the loop, a waiter polls its own descriptors this
// long at a time and then looks whether the loop is free again.
constexpr int kFollowerSliceMs = 2;
// The most turns of one TurnNow (a bound, should the server never fall quiet).
constexpr int kMostTurnsNow = 64;

int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

kmPulseStreamLoop::kmPulseStreamLoop(int timeoutMs) : m_timeoutMs(timeoutMs), m_loop(pa_mainloop_new()) {
    if (m_loop != nullptr)
        pa_mainloop_set_poll_func(m_loop, &kmPulseStreamLoop::Poll, this);
    m_pollSet.reserve(8);
}

kmPulseStreamLoop::~kmPulseStreamLoop() {
    KM_ASSERT_STREAM_LOOP_UNLOCKED(*this);
    if (m_loop == nullptr)
        return;
    {
        Lock lock(*this);
        // A driver still in its turn ends it first (it holds a reference while
        // it drives, so this runs after a driver only when one took the loop
        // without one: a caller of WaitFor on this object).
        while (m_driving) {
            pa_mainloop_wakeup(m_loop);
            m_turned.wait_for(*this, std::chrono::milliseconds(kFollowerSliceMs));
        }
        if (m_context != nullptr) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_mainloop_free(m_loop);
}

void kmPulseStreamLoop::lock() {
    m_mutex.lock();
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void kmPulseStreamLoop::unlock() {
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}

HRESULT kmPulseStreamLoop::Open(const std::string& server) {
    KM_ASSERT_STREAM_LOOP_UNLOCKED(*this);
    if (m_loop == nullptr)
        return E_OUTOFMEMORY;
    {
        Lock lock(*this);
        if (m_context != nullptr)
            return Context() != nullptr ? S_OK : KM_AUDIO_E_SERVICE_NOT_RUNNING;
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), program_invocation_short_name);
        if (m_context == nullptr)
            return E_OUTOFMEMORY;
        m_state = PA_CONTEXT_CONNECTING;
        pa_context_set_state_callback(m_context, &kmPulseStreamLoop::OnState, this);
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return kmPulseContext::ResultOf(pa_context_errno(m_context));
    }
    const bool settled = WaitFor([this] { return kmPulseContext::Settled(m_state.load()); });
    if (!settled)
        return KM_AUDIO_E_TIMEOUT;
    return m_state.load() == PA_CONTEXT_READY ? S_OK : KM_AUDIO_E_SERVICE_NOT_RUNNING;
}

pa_context* kmPulseStreamLoop::Context() const {
    KM_ASSERT_STREAM_LOOP_LOCKED(*this);
    return m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY ? m_context : nullptr;
}

void kmPulseStreamLoop::OnState(pa_context* c, void* userdata) {
    auto* self = static_cast<kmPulseStreamLoop*>(userdata);
    KM_ASSERT_STREAM_LOOP_LOCKED(*self); // pa_context_connect calls it too (Open)
    self->m_state = pa_context_get_state(c);
}

// ---- running the loop ----

void kmPulseStreamLoop::Drive(pollfd* extra, size_t count, int timeoutMs) {
    KM_ASSERT_STREAM_LOOP_LOCKED(*this);
    m_driving = true;
    m_extra = extra;
    m_extraCount = count;
    m_turnTimeoutMs = timeoutMs;
    // The turn's own limit is applied in Poll: libpulse's prepare reads its
    // timeout argument as microseconds (its documentation says milliseconds),
    // so the loop is prepared without one.
    int dispatched = 0;
    if (pa_mainloop_prepare(m_loop, -1) >= 0 && pa_mainloop_poll(m_loop) >= 0)
        dispatched = pa_mainloop_dispatch(m_loop);
    m_lastDispatched = dispatched;
    m_extra = nullptr;
    m_extraCount = 0;
    m_driving = false;
    m_turned.notify_all();
}

// libpulse's poll, called by the driver with the lock held: the loop's
// descriptors and the driver's own in one poll, without the lock, as libpulse's
// threaded loop polls without its lock.
int kmPulseStreamLoop::Poll(pollfd* ufds, unsigned long nfds, int timeoutMs, void* userdata) {
    auto* self = static_cast<kmPulseStreamLoop*>(userdata);
    KM_ASSERT_STREAM_LOOP_LOCKED(*self);
    const size_t total = nfds + self->m_extraCount;
    if (self->m_pollSet.size() < total)
        self->m_pollSet.resize(total); // grows once to the loop's size; no allocation per turn after that
    pollfd* set = self->m_pollSet.data();
    std::copy(ufds, ufds + nfds, set);
    if (self->m_extraCount > 0)
        std::copy(self->m_extra, self->m_extra + self->m_extraCount, set + nfds);
    // The sooner of the loop's next timer and the turn's limit (negative: none).
    const int turn = self->m_turnTimeoutMs;
    const int wait = timeoutMs < 0 ? turn : (turn < 0 ? timeoutMs : std::min(timeoutMs, turn));
    self->unlock();
    const int r = poll(set, static_cast<nfds_t>(total), wait);
    const int saved = errno;
    self->lock();
    if (r < 0) {
        errno = saved;
        return r;
    }
    int ours = 0;
    for (unsigned long i = 0; i < nfds; ++i) {
        ufds[i].revents = set[i].revents;
        ours += set[i].revents != 0 ? 1 : 0;
    }
    for (size_t i = 0; i < self->m_extraCount; ++i)
        self->m_extra[i].revents = set[nfds + i].revents;
    return ours;
}

void kmPulseStreamLoop::Turn(pollfd* fds, size_t count, int timeoutMs) {
    KM_ASSERT_STREAM_LOOP_UNLOCKED(*this);
    Lock guard(*this);
    if (!m_driving) {
        Drive(fds, count, timeoutMs);
        return;
    }
    // A request's caller runs the loop now: wait for the events alone, briefly,
    // and come back to take the loop over.
    unlock();
    const int slice = timeoutMs < 0 ? kFollowerSliceMs : std::min(timeoutMs, kFollowerSliceMs);
    [[maybe_unused]] const int r = poll(fds, static_cast<nfds_t>(count), slice);
    lock();
}

void kmPulseStreamLoop::TurnNow() {
    KM_ASSERT_STREAM_LOOP_LOCKED(*this);
    if (m_driving || m_loop == nullptr)
        return;
    // Until nothing is left to do: one turn reads one message of the server
    // (and sends what waits), and a caller that never waits for the event
    // would otherwise fall behind the server's messages for good.
    for (int turn = 0; turn < kMostTurnsNow; ++turn) {
        Drive(nullptr, 0, 0);
        if (m_lastDispatched <= 0)
            break;
    }
}

bool kmPulseStreamLoop::WaitFor(const std::function<bool()>& done) {
    KM_ASSERT_STREAM_LOOP_UNLOCKED(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    Lock lock(*this);
    for (;;) {
        if (done())
            return true;
        const int left = MsUntil(deadline);
        if (left <= 0)
            return false;
        if (!m_driving)
            Drive(nullptr, 0, left);
        else
            m_turned.wait_for(*this, std::chrono::milliseconds(left));
    }
}

// ---- requests ----

HRESULT kmPulseStreamLoop::CallStream(pa_stream* stream, const IssueStream& issue) {
    KM_ASSERT_STREAM_LOOP_UNLOCKED(*this);
    auto call = std::make_unique<Call>();
    call->owner = this;
    pa_operation* op = nullptr;
    {
        Lock lock(*this);
        if (stream == nullptr || pa_stream_get_state(stream) != PA_STREAM_READY)
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        op = issue(&kmPulseStreamLoop::OnCallDone, call.get());
        if (op == nullptr)
            return kmPulseContext::ResultOf(pa_context_errno(pa_stream_get_context(stream)));
        m_calls.insert(call.get());
    }
    const bool finished = WaitFor([&] { return call->done; });
    Lock lock(*this);
    m_calls.erase(call.get());
    // An answer still to come (a timeout, or a stream that died first) must not
    // reach the call, which goes with this function.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished ? call->hr : KM_AUDIO_E_TIMEOUT;
}

void kmPulseStreamLoop::OnCallDone(pa_stream* s, int success, void* userdata) {
    auto* call = static_cast<Call*>(userdata);
    kmPulseStreamLoop* self = call->owner;
    KM_ASSERT_STREAM_LOOP_LOCKED(*self);
    if (self->m_calls.erase(call) == 0)
        return;
    call->hr = success != 0 ? S_OK : kmPulseContext::ResultOf(pa_context_errno(pa_stream_get_context(s)));
    call->done = true;
}

void kmPulseStreamLoop::FailCalls() {
    KM_ASSERT_STREAM_LOOP_LOCKED(*this);
    for (Call* call : m_calls) {
        call->hr = KM_AUDIO_E_DEVICE_INVALIDATED;
        call->done = true;
    }
    m_calls.clear();
    m_turned.notify_all();
}
