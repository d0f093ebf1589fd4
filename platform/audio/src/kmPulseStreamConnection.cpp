/*
 * Opens a client connection on the loop that the owning context already runs, and hands it out
 * once it is ready. Open starts the connection under the loop lock, then waits without it while
 * OnState stores each new state in m_state and wakes the waiters. Get asks libpulse for the state
 * again, so a connection lost later yields null.
 */
#include "kmPulseStreamConnection.h"

#include <cerrno>
#include <string>

#include "kmPulseContext.h"

kmPulseStreamConnection::~kmPulseStreamConnection() {
    KM_ASSERT_LOOP_LOCKED(m_owner.Loop());
    if (m_context == nullptr)
        return;
    // Disconnecting changes the state, which would call OnState on an object that is being
    // destroyed.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
}

HRESULT kmPulseStreamConnection::Open() {
    KM_ASSERT_LOOP_UNLOCKED(m_owner.Loop());
    if (m_owner.InLoopThread())
        return KM_AUDIO_E_WRONG_THREAD;
    {
        kmPulseContext::LoopLock lock(m_owner);
        if (m_owner.Context() == nullptr)
            return KM_AUDIO_E_SERVICE_NOT_RUNNING;
        // One attempt per object: after a failure m_context stays set, so a second call reports
        // the outcome and does not reconnect.
        if (m_context != nullptr)
            return Get() != nullptr ? S_OK : KM_AUDIO_E_SERVICE_NOT_RUNNING;
        m_context = pa_context_new(m_owner.Api(), program_invocation_short_name);
        if (m_context == nullptr)
            return E_OUTOFMEMORY;
        // Set before connecting, since OnState may already run inside pa_context_connect and its
        // value must not be overwritten.
        m_state = PA_CONTEXT_CONNECTING;
        pa_context_set_state_callback(m_context, &kmPulseStreamConnection::OnState, this);
        const std::string& server = m_owner.Options().server;
        if (pa_context_connect(m_context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0)
            return kmPulseContext::ResultOf(pa_context_errno(m_context));
    }
    const bool settled = m_owner.WaitFor([this] { return kmPulseContext::Settled(m_state.load()); });
    if (!settled)
        return KM_AUDIO_E_TIMEOUT;
    return m_state.load() == PA_CONTEXT_READY ? S_OK : KM_AUDIO_E_SERVICE_NOT_RUNNING;
}

pa_context* kmPulseStreamConnection::Get() const {
    KM_ASSERT_LOOP_LOCKED(m_owner.Loop());
    return m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY ? m_context : nullptr;
}

void kmPulseStreamConnection::OnState(pa_context* c, void* userdata) {
    auto* self = static_cast<kmPulseStreamConnection*>(userdata);
    KM_ASSERT_LOOP_LOCKED(self->m_owner.Loop()); // pa_context_connect calls it too (Open)
    self->m_state = pa_context_get_state(c);
    self->m_owner.NotifyWaiters();
}
