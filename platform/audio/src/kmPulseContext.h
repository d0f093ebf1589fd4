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
// The loop lock guards what the loop thread shares (kmPulseLoop: clang's
// analysis and the checks at function entry).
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
#include "kmPulseLoop.h"
#include "kmPulseMeterTaps.h"
#include "kmSupport/kmThreadCheck.h"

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
    class KM_SCOPED_CAPABILITY LoopLock {
    public:
        explicit LoopLock(kmPulseContext& c) KM_ACQUIRE(c.m_loop) : m_loop(c.m_loop) { m_loop.lock(); }
        ~LoopLock() KM_RELEASE() { m_loop.unlock(); }
        LoopLock(const LoopLock&) = delete;
        LoopLock& operator=(const LoopLock&) = delete;

    private:
        kmPulseLoop& m_loop;
    };
    // The loop, for the checks of the other classes of the layer (KM_ASSERT_LOOP_*).
    const kmPulseLoop& Loop() const { return m_loop; }
    bool InLoopThread() const { return m_loop.InThread(); }
    pa_mainloop_api* Api() const { return m_loop.Api(); }
    // The live context, null while disconnected; under the loop lock.
    pa_context* Context() const {
        KM_ASSERT_LOOP_LOCKED(m_loop);
        return m_ready.load() ? m_context : nullptr;
    }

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
    // Loop lock held: a stream died; its waiting requests fail.
    void FailStreamCalls(pa_stream* stream);
    // A libpulse error number as a result code of the layer.
    static HRESULT ResultOf(int paError);
    // A connection in this state is done connecting: ready, failed or ended.
    static bool Settled(int contextState) {
        return contextState == PA_CONTEXT_READY || contextState == PA_CONTEXT_FAILED ||
               contextState == PA_CONTEXT_TERMINATED;
    }
    // Waits (without the loop lock) until `done` holds, signalled through
    // NotifyWaiters from the loop thread; false after the operation timeout.
    bool WaitFor(const std::function<bool()>& done);
    void NotifyWaiters();

    // Notification clients.
    HRESULT Register(const std::shared_ptr<kmAudioNotificationClient>& client);
    HRESULT Unregister(const std::shared_ptr<kmAudioNotificationClient>& client);
    kmAudioNotifier& Notifier() { return m_notifier; }
    // Loop lock held: the meters on each source and our capture streams there.
    kmPulseMeterTaps& Taps() {
        KM_ASSERT_LOOP_LOCKED(m_loop);
        return m_taps;
    }

    // Sessions: one per endpoint and process.
    std::shared_ptr<kmPulseSession> Session(const std::shared_ptr<kmPulseContext>& self,
                                            const std::wstring& id);
    void ForgetSession(kmPulseSession* session);
    // Loop lock held: asks for a stream's volume; the answer goes to its session.
    void QueryStreamVolume(kmDataFlow flow, uint32_t index);

private:
    struct PendingCall;
    explicit kmPulseContext(const kmAudioPulseOptions& options);
    bool Start();
    HRESULT Run(const std::function<pa_operation*(void*)>& issue, pa_stream* stream, uint32_t* index);
    static void OnCallSuccess(pa_context*, int success, void* userdata);
    static void OnCallIndex(pa_context*, uint32_t index, void* userdata);
    static void OnCallStreamSuccess(pa_stream*, int success, void* userdata);
    void Complete(PendingCall* call, HRESULT hr, uint32_t index) KM_REQUIRES(m_loop);

    // Loop lock held (the loop thread; Start connects under a LoopLock).
    void Connect() KM_REQUIRES(m_loop);
    void ScheduleReconnect() KM_REQUIRES(m_loop);
    void OnLost() KM_REQUIRES(m_loop);
    // Loop thread.
    void StartSync() KM_REQUIRES(m_loop);
    void SyncAnswered() KM_REQUIRES(m_loop);
    void CommitSync() KM_REQUIRES(m_loop);
    // Runs `change` on the cache under its mutex and returns its answer.
    template <class Change> kmPulseDeviceChanges Locked(const Change& change) KM_EXCLUDES(m_cacheMutex) {
        CKmLockGuard lock(m_cacheMutex);
        return change(m_cache);
    }
    // Loop lock held: posts a change of the cache to the clients; the sessions
    // of endpoints gone lose their streams.
    void Apply(const kmPulseDeviceChanges& changes) KM_REQUIRES(m_loop);
    void OnStreamVolume(kmDataFlow flow, uint32_t index, const pa_cvolume& volume, bool mute)
        KM_REQUIRES(m_loop);
    void DisconnectSessions(const std::wstring& id) KM_REQUIRES(m_loop); // empty id: every session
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
    kmPulseLoop m_loop; // freed by the destructor's body, before the members below

    pa_context* m_context KM_GUARDED_BY(m_loop) = nullptr;
    pa_time_event* m_reconnectTimer KM_GUARDED_BY(m_loop) = nullptr;
    std::unordered_map<PendingCall*, std::shared_ptr<PendingCall>> m_calls KM_GUARDED_BY(m_loop);
    // Sync of a fresh connection: staged answers, committed together.
    struct InfoTag {
        kmPulseContext* self;
        bool sync; // an answer of the sync of a fresh connection, or an update
    };
    InfoTag m_syncTag{this, true};
    InfoTag m_updateTag{this, false};
    int m_syncPending KM_GUARDED_BY(m_loop) = 0;
    std::vector<kmPulseDevice> m_staged KM_GUARDED_BY(m_loop);
    std::string m_stagedSink KM_GUARDED_BY(m_loop);
    std::string m_stagedSource KM_GUARDED_BY(m_loop);

    std::atomic<bool> m_ready{false};
    std::atomic<int> m_attempts{0}; // connection attempts that came to an end

    // Cache.
    mutable CKmMutex m_cacheMutex;
    kmPulseDeviceCache m_cache KM_GUARDED_BY(m_cacheMutex);
    std::atomic<bool> m_pipeWire{false}; // the server is PipeWire's pulse server

    // Waiters on the loop thread's progress (connect, stream state).
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;

    CKmMutex m_clientsMutex;
    std::vector<std::shared_ptr<kmAudioNotificationClient>> m_clients KM_GUARDED_BY(m_clientsMutex);

    // The loop thread reaches sessions through the raw pointer, under the mutex;
    // a session's destructor takes itself out under the same mutex.
    struct SessionEntry {
        std::weak_ptr<kmPulseSession> weak;
        kmPulseSession* raw;
    };
    CKmMutex m_sessionsMutex;
    std::vector<SessionEntry> m_sessions KM_GUARDED_BY(m_sessionsMutex);

    kmAudioNotifier m_notifier;
    kmPulseMeterTaps m_taps KM_GUARDED_BY(m_loop);
};
