// The process's connection to one sound server: a threaded main loop, its
// context, the cache of the server's sinks and sources kept current through
// the server's change events, the registered notification clients, and the
// sessions of the streams this process opened.
//
// Threads: the main loop thread runs every libpulse callback with the loop
// lock held; it only updates caches, moves sound between streams and rings and
// queues notifications. Program handlers run on the notification thread
// (kmAudioNotifier). Callers' threads take the loop lock only briefly to issue
// requests and wait for answers without it, each wait bounded by the timeout.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kmPlatform/kmAudioNotificationClient.h"
#include "kmPlatform/kmAudioNotifier.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmAudioTypes.h"
#include "kmPulseDeviceCache.h"
#include "kmPulseMeterTaps.h"

class kmPulseSession;

class kmPulseContext {
public:
    // The connection for these options: the existing one, or a new one that
    // has tried to reach the server (waiting at most the operation timeout).
    static std::shared_ptr<kmPulseContext> Acquire(const kmAudioPulseOptions& options);
    ~kmPulseContext();
    kmPulseContext(const kmPulseContext&) = delete;
    kmPulseContext& operator=(const kmPulseContext&) = delete;

    const kmAudioPulseOptions& Options() const { return m_options; }
    // Connected and the endpoints known.
    bool Ready() const { return m_ready.load(std::memory_order_acquire); }
    // The server is PipeWire's pulse server (known once the context is ready).
    bool OnPipeWire() const { return m_pipeWire.load(); }

    // The cache (any thread, never waits for the server).
    bool FindDevice(const std::wstring& id, kmPulseDevice& device) const;
    std::vector<kmPulseDevice> Devices() const;    // in the server's order, sinks first
    std::wstring DefaultId(kmDataFlow flow) const; // empty when none

    // The loop.
    class LoopLock {
    public:
        explicit LoopLock(kmPulseContext& c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
        LoopLock(const LoopLock&) = delete;
        LoopLock& operator=(const LoopLock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };
    bool InLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop) != 0; }
    pa_mainloop_api* Api() const { return pa_threaded_mainloop_get_api(m_loop); }
    // The live context, null while disconnected; under the loop lock.
    pa_context* Context() const { return m_ready.load() ? m_context : nullptr; }

    // One request and its answer. `issue` runs under the loop lock and starts
    // the operation with the callback and userdata it is given; the caller
    // waits for the answer without the lock, at most the operation timeout.
    using IssueSuccess = std::function<pa_operation*(pa_context*, pa_context_success_cb_t, void*)>;
    using IssueIndex = std::function<pa_operation*(pa_context*, pa_context_index_cb_t, void*)>;
    using IssueStream = std::function<pa_operation*(pa_stream_success_cb_t, void*)>;
    HRESULT Call(const IssueSuccess& issue);
    HRESULT CallIndex(const IssueIndex& issue, uint32_t& index);
    // A request on a stream; it fails at once when the stream dies.
    HRESULT CallStream(pa_stream* stream, const IssueStream& issue);
    // Loop thread: a stream died; its waiting requests fail.
    void FailStreamCalls(pa_stream* stream);
    // A libpulse error number as a result code of the layer.
    static HRESULT ResultOf(int paError);
    // Waits (without the loop lock) until `done` holds, signalled through
    // NotifyWaiters from the loop thread; false after the operation timeout.
    bool WaitFor(const std::function<bool()>& done);
    void NotifyWaiters();

    // Notification clients.
    HRESULT Register(const std::shared_ptr<kmAudioNotificationClient>& client);
    HRESULT Unregister(const std::shared_ptr<kmAudioNotificationClient>& client);
    kmAudioNotifier& Notifier() { return m_notifier; }
    // Loop lock held: the meters on each source and our capture streams there.
    kmPulseMeterTaps& Taps() { return m_taps; }

    // Sessions: one per endpoint and process.
    std::shared_ptr<kmPulseSession> Session(const std::shared_ptr<kmPulseContext>& self,
                                            const std::wstring& id);
    void ForgetSession(kmPulseSession* session);
    // Loop thread: asks for a stream's volume; the answer goes to its session.
    void QueryStreamVolume(kmDataFlow flow, uint32_t index);

private:
    struct PendingCall;
    explicit kmPulseContext(const kmAudioPulseOptions& options);
    bool Start();
    HRESULT Run(const std::function<pa_operation*(void*)>& issue, pa_stream* stream, uint32_t* index);
    static void OnCallSuccess(pa_context*, int success, void* userdata);
    static void OnCallIndex(pa_context*, uint32_t index, void* userdata);
    static void OnCallStreamSuccess(pa_stream*, int success, void* userdata);
    void Complete(PendingCall* call, HRESULT hr, uint32_t index); // loop thread

    // Loop thread.
    void Connect();
    void ScheduleReconnect();
    void OnLost();
    void StartSync();
    void SyncAnswered();
    void CommitSync();
    // Runs `change` on the cache under its mutex and returns its answer.
    template <class Change> kmPulseDeviceChanges Locked(const Change& change) {
        std::lock_guard lock(m_cacheMutex);
        return change(m_cache);
    }
    // Posts a change of the cache to the clients; the sessions of endpoints gone lose their streams.
    void Apply(const kmPulseDeviceChanges& changes);
    void OnStreamVolume(kmDataFlow flow, uint32_t index, const pa_cvolume& volume, bool mute);
    void DisconnectSessions(const std::wstring& id); // empty id: every session
    void PostDeviceEvent(const std::function<void(kmAudioNotificationClient&)>& call);
    static void OnState(pa_context* c, void* userdata);
    static void OnEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* userdata);
    static void OnServerInfo(pa_context* c, const pa_server_info* info, void* userdata);
    static void OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* userdata);
    static void OnSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* userdata);
    static void OnSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata);
    static void OnSourceOutputInfo(pa_context* c, const pa_source_output_info* info, int eol, void* userdata);
    static void OnReconnectTimer(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                                 void* userdata);

    const kmAudioPulseOptions m_options;
    pa_threaded_mainloop* m_loop = nullptr;

    // Loop lock.
    pa_context* m_context = nullptr;
    pa_time_event* m_reconnectTimer = nullptr;
    std::unordered_map<PendingCall*, std::shared_ptr<PendingCall>> m_calls;
    // Sync of a fresh connection: staged answers, committed together.
    struct InfoTag {
        kmPulseContext* self;
        bool sync; // an answer of the sync of a fresh connection, or an update
    };
    InfoTag m_syncTag{this, true};
    InfoTag m_updateTag{this, false};
    int m_syncPending = 0;
    std::vector<kmPulseDevice> m_staged;
    std::string m_stagedSink, m_stagedSource;

    std::atomic<bool> m_ready{false};
    std::atomic<int> m_attempts{0}; // connection attempts that came to an end

    // Cache.
    mutable std::mutex m_cacheMutex;
    kmPulseDeviceCache m_cache;
    std::atomic<bool> m_pipeWire{false}; // the server is PipeWire's pulse server

    // Waiters on the loop thread's progress (connect, stream state).
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;

    std::mutex m_clientsMutex;
    std::vector<std::shared_ptr<kmAudioNotificationClient>> m_clients;

    // The loop thread reaches sessions through the raw pointer, under the mutex;
    // a session's destructor takes itself out under the same mutex.
    struct SessionEntry {
        std::weak_ptr<kmPulseSession> weak;
        kmPulseSession* raw;
    };
    std::mutex m_sessionsMutex;
    std::vector<SessionEntry> m_sessions;

    kmAudioNotifier m_notifier;
    kmPulseMeterTaps m_taps; // loop lock
};
