/*
 * Keeps one PulseAudio connection per set of options and turns libpulse's asynchronous answers
 * into a device cache, client notifications and blocking calls. A context that becomes ready
 * subscribes to changes and then asks for the defaults, the sinks and the sources; only when all
 * three have answered is the cache replaced and the connection marked ready. Later events fetch or
 * remove single records, and Apply passes the resulting differences to clients and sessions.
 * Requests from other threads are issued under the loop lock and waited for without it, and a lost
 * connection fails them all at once and arms the reconnect timer. The loop lock may be held while
 * the cache, client, session or wait mutex is taken.
 */
#include "kmPulseContext.h"

#include <cstring>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "kmPulseSession.h"
#include "kmSupport/kmConvert.h"

// The record of one blocking request, shared by the waiting thread in Run and by m_calls. Its raw
// pointer is the userdata of the libpulse callback, so it must outlive the operation or the
// operation must be cancelled first.
struct kmPulseContext::PendingCall {
    pa_stream* stream = nullptr; // a stream request: fails when the stream dies
    pa_operation* op = nullptr;
    // The static callbacks receive only this record, and reach the connection through it.
    kmPulseContext* owner = nullptr;
    // Under m_waitMutex.
    bool done = false;
    HRESULT hr = E_FAIL;
    uint32_t index = PA_INVALID_INDEX;
};

namespace {

std::map<std::string, std::string> PropertiesOf(const pa_proplist* list) {
    std::map<std::string, std::string> properties;
    void* state = nullptr;
    // The cursor starts null and libpulse advances it; a null key ends the list.
    while (const char* key = pa_proplist_iterate(const_cast<pa_proplist*>(list), &state)) {
        if (const char* value = pa_proplist_gets(list, key))
            properties[key] = value; // binary properties are skipped
    }
    return properties;
}

// Only an active port that reports itself unavailable means unplugged. A device without ports, or
// one whose port availability is unknown, counts as active.
uint32_t StateOfPort(const void* activePort, int available) {
    return activePort != nullptr && available == PA_PORT_AVAILABLE_NO ? KM_DEVICE_STATE_UNPLUGGED
                                                                      : KM_DEVICE_STATE_ACTIVE;
}

// What sink and source records have in common.
template <class Info> kmPulseDevice CommonDeviceOf(const Info& i, kmDataFlow flow) {
    kmPulseDevice d;
    d.flow = flow;
    d.name = i.name != nullptr ? i.name : "";
    // The id comes from the flow and the name, not from the index, which the server hands out anew
    // when a device is loaded again.
    d.id = kmPulseDeviceCache::IdOf(d.flow, d.name);
    d.index = i.index;
    d.description = i.description != nullptr ? i.description : d.name;
    d.properties = PropertiesOf(i.proplist);
    // Set after the property list is copied, so that this value wins over an entry with the same
    // key and is present even when the server sent no description.
    d.properties[KM_AUDIO_PROP_DESCRIPTION] = d.description;
    d.sampleSpec = i.sample_spec;
    d.channelMap = i.channel_map;
    d.state = StateOfPort(i.active_port, i.active_port != nullptr ? i.active_port->available : 0);
    return d;
}

kmPulseDevice DeviceOf(const pa_sink_info& i) {
    kmPulseDevice d = CommonDeviceOf(i, kmDataFlow::Render);
    d.monitorSource = i.monitor_source_name != nullptr ? i.monitor_source_name : "";
    return d;
}

kmPulseDevice DeviceOf(const pa_source_info& i) {
    kmPulseDevice d = CommonDeviceOf(i, kmDataFlow::Capture);
    // A monitor source names the sink it listens to; a real input carries PA_INVALID_INDEX here.
    d.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    return d;
}

// One connection per options, shared while anyone holds it.
CKmMutex g_connectionsMutex;
// Weak pointers, so that the registry does not keep a connection alive after its last user has let
// go.
std::vector<std::weak_ptr<kmPulseContext>> g_connections KM_GUARDED_BY(g_connectionsMutex);

} // namespace

// Expects the positive codes that pa_context_errno returns. A negative return value of a libpulse
// function matches no case: -PA_ERR_TIMEOUT would end as E_FAIL, not as a timeout.
HRESULT kmPulseContext::ResultOf(int paError) {
    switch (paError) {
    case PA_OK:
        return S_OK;
    case PA_ERR_NOENTITY:
        return KM_AUDIO_E_NOTFOUND;
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_KILLED:
    case PA_ERR_INVALIDSERVER:
        return KM_AUDIO_E_SERVICE_NOT_RUNNING;
    case PA_ERR_BADSTATE:
        return KM_AUDIO_E_DEVICE_INVALIDATED;
    case PA_ERR_TIMEOUT:
        return KM_AUDIO_E_TIMEOUT;
    case PA_ERR_INVALID:
        return E_INVALIDARG;
    case PA_ERR_NOTSUPPORTED:
        return KM_AUDIO_E_UNSUPPORTED_FORMAT;
    default:
        return E_FAIL;
    }
}

std::shared_ptr<kmPulseContext> kmPulseContext::Acquire(const kmAudioPulseOptions& options) {
    CKmLockGuard lock(g_connectionsMutex);
    std::shared_ptr<kmPulseContext> found;
    for (const auto& weak : g_connections) {
        auto candidate = weak.lock();
        if (candidate && candidate->m_options == options) {
            found = std::move(candidate);
            break;
        }
    }
    // Drops the entries of connections that have ended, so the list does not grow with each
    // reconnecting user.
    std::erase_if(g_connections, [](const auto& weak) { return weak.expired(); });
    if (found)
        return found;
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<kmPulseContext> created(new kmPulseContext(options));
    if (!created->Start())
        return nullptr;
    // The first commit of a sync or the first loss ends the wait. The result is ignored: a
    // connection without a server is handed out too and can become ready later through the
    // reconnect timer. The registry mutex stays held meanwhile, so a second caller with equal
    // options gets this connection instead of opening another.
    created->WaitFor([&] { return created->m_attempts.load() > 0; });
    g_connections.push_back(created);
    return created;
}

kmPulseContext::kmPulseContext(const kmAudioPulseOptions& options) : m_options(options) {}

bool kmPulseContext::Start() {
    if (!m_loop.Start("kmAudioLoop"))
        return false;
    // The loop thread is already running here, so even the first connect needs the lock.
    LoopLock lock(*this);
    Connect();
    return true;
}

kmPulseContext::~kmPulseContext() {
    if (!m_loop.Created())
        return;
    {
        LoopLock lock(*this);
        if (m_reconnectTimer != nullptr)
            Api()->time_free(m_reconnectTimer);
        m_reconnectTimer = nullptr;
        if (m_context != nullptr) {
            // The callbacks go first because pa_context_disconnect reports the terminated state at
            // once; OnState would then run OnLost and arm a new timer on an object that is being
            // destroyed.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        m_calls.clear(); // nobody waits: a waiter holds the connection
    }
    // Outside the block above, since LoopLock still needs the loop to unlock it.
    m_loop.Free();
}

// ---- connection (loop thread) ----

void kmPulseContext::Connect() {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    // A context that failed or ended cannot be connected again, so each attempt makes a new one.
    // The old one loses its callbacks before the disconnect, or its terminated state would come
    // back into OnLost from here.
    if (m_context != nullptr) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    m_context = pa_context_new(Api(), program_invocation_short_name);
    if (m_context == nullptr) {
        OnLost();
        return;
    }
    // m_context is already set at this point, because OnState may be called from within
    // pa_context_connect and ignores a context that is not the current one.
    pa_context_set_state_callback(m_context, &kmPulseContext::OnState, this);
    pa_context_set_subscribe_callback(m_context, &kmPulseContext::OnEvent, this);
    // A null server name leaves the choice to libpulse's own configuration and environment.
    const char* server = m_options.server.empty() ? nullptr : m_options.server.c_str();
    if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        OnLost();
}

void kmPulseContext::ScheduleReconnect() {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    // An interval of zero or less turns reconnecting off. A timer that is already armed stays as
    // it is, so two losses in a row lead to one attempt.
    if (m_options.reconnectIntervalMs <= 0 || m_reconnectTimer != nullptr)
        return;
    timeval tv{};
    pa_gettimeofday(&tv);
    // The timer takes an absolute time in wall clock terms: an interval of 2000 ms adds 2,000,000
    // microseconds to now.
    pa_timeval_add(&tv, static_cast<pa_usec_t>(m_options.reconnectIntervalMs) * PA_USEC_PER_MSEC);
    m_reconnectTimer = Api()->time_new(Api(), &tv, &kmPulseContext::OnReconnectTimer, this);
}

void kmPulseContext::OnReconnectTimer(pa_mainloop_api* api, pa_time_event* e, const timeval*,
                                      void* userdata) {
    auto* self = static_cast<kmPulseContext*>(userdata);
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    api->time_free(e);
    // Cleared before Connect, since a connect that fails at once calls ScheduleReconnect, which
    // arms nothing while this pointer is set.
    self->m_reconnectTimer = nullptr;
    self->Connect();
}

void kmPulseContext::OnState(pa_context* c, void* userdata) {
    auto* self = static_cast<kmPulseContext*>(userdata);
    KM_ASSERT_LOOP_LOCKED(self->m_loop); // pa_context_connect calls it too (Connect)
    // A late callback of a context that was replaced must not change the state of the new one.
    if (c != self->m_context)
        return;
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER |
            PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        // Subscribing before the lists are requested leaves no gap in which a change would go
        // unreported. Dropping the reference does not cancel the operation; libpulse holds its own
        // until the answer.
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr))
            pa_operation_unref(op);
        self->StartSync();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        self->OnLost();
        break;
    default:
        break;
    }
}

// Brings the connection to its disconnected state. Ready is cleared first, so that Run refuses new
// requests, and the attempt is counted before the waiters are woken, since Acquire tests that
// count.
void kmPulseContext::OnLost() {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    m_ready.store(false, std::memory_order_release);
    // With the count at zero, SyncAnswered ignores answers that still belong to the broken sync.
    m_syncPending = 0;
    m_staged.clear();
    // Every waiting request fails now instead of at its timeout.
    std::vector<PendingCall*> calls;
    // Collected first because Complete erases from m_calls, which would invalidate the iterator of
    // this loop.
    for (auto& [call, keep] : m_calls)
        calls.push_back(call);
    for (PendingCall* call : calls)
        Complete(call, KM_AUDIO_E_SERVICE_NOT_RUNNING, PA_INVALID_INDEX);

    // Locked has released the cache mutex by the time Apply runs, so the client and session
    // mutexes are not taken inside it.
    Apply(Locked([](kmPulseDeviceCache& cache) { return cache.LoseAll(); }));
    DisconnectSessions(L""); // every stream of this connection is gone
    m_attempts.fetch_add(1);
    NotifyWaiters();
    ScheduleReconnect();
}

void kmPulseContext::StartSync() {
    KM_ASSERT_LOOP_THREAD(m_loop);
    m_staged.clear();
    m_stagedSink.clear();
    m_stagedSource.clear();
    // One for each request below. The server info counts once and each list counts once at its
    // end, not per device: defaults 3 to 2, end of sinks 2 to 1, end of sources 1 to 0, then the
    // commit. The count is set before the requests because one that cannot be issued counts down
    // right away.
    m_syncPending = 3;
    pa_operation* ops[] = {
        pa_context_get_server_info(m_context, &kmPulseContext::OnServerInfo, &m_syncTag),
        pa_context_get_sink_info_list(m_context, &kmPulseContext::OnSinkInfo, &m_syncTag),
        pa_context_get_source_info_list(m_context, &kmPulseContext::OnSourceInfo, &m_syncTag),
    };
    for (pa_operation* op : ops) {
        if (op != nullptr)
            pa_operation_unref(op);
        else
            SyncAnswered(); // the context is failing; OnLost follows
    }
}

void kmPulseContext::SyncAnswered() {
    KM_ASSERT_LOOP_THREAD(m_loop);
    // The test for a positive count keeps an answer that arrives after OnLost from going below
    // zero or committing an empty set.
    if (m_syncPending > 0 && --m_syncPending == 0)
        CommitSync();
}

void kmPulseContext::CommitSync() {
    KM_ASSERT_LOOP_THREAD(m_loop);
    // The lambda runs here, under the loop lock too, but the analysis sees it apart.
    std::vector<kmPulseDevice> staged = std::move(m_staged);
    const std::string sink = m_stagedSink;
    const std::string source = m_stagedSource;
    Apply(Locked([&](kmPulseDeviceCache& cache) { return cache.Replace(std::move(staged), sink, source); }));
    m_staged.clear();
    // Only after the cache is replaced, so that a thread that sees Ready also finds the devices of
    // this sync. The release order pairs with the acquire in Ready.
    m_ready.store(true, std::memory_order_release);
    m_attempts.fetch_add(1);
    NotifyWaiters();
}

void kmPulseContext::Apply(const kmPulseDeviceChanges& changes) {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    for (const kmPulseDeviceEvent& e : changes.events) {
        switch (e.kind) {
        case kmPulseDeviceEvent::Added:
            // Each event is posted with copies of its values, because the handler runs later on
            // the notification thread, when `changes` may be gone.
            PostDeviceEvent([id = e.id](kmAudioNotificationClient& c) { c.OnDeviceAdded(id); });
            break;
        case kmPulseDeviceEvent::StateChanged:
            PostDeviceEvent([id = e.id, state = e.state](kmAudioNotificationClient& c) {
                c.OnDeviceStateChanged(id, state);
            });
            break;
        case kmPulseDeviceEvent::PropertyChanged:
            PostDeviceEvent([id = e.id, key = e.key](kmAudioNotificationClient& c) {
                c.OnPropertyValueChanged(id, key);
            });
            break;
        case kmPulseDeviceEvent::DefaultChanged:
            PostDeviceEvent([flow = e.flow, role = e.role, id = e.id](kmAudioNotificationClient& c) {
                c.OnDefaultDeviceChanged(flow, role, id);
            });
            break;
        }
    }
    for (const std::wstring& id : changes.gone)
        DisconnectSessions(id);
}

void kmPulseContext::PostDeviceEvent(const std::function<void(kmAudioNotificationClient&)>& call) {
    CKmLockGuard lock(m_clientsMutex);
    // The posted call shares ownership of the client, which therefore lives until its handler has
    // run or the entry is dropped. The raw pointer is the key by which Unregister makes the
    // notifier forget it.
    for (const auto& client : m_clients)
        m_notifier.Post(client.get(), [client, call] { call(*client); });
}

// ---- server answers (loop thread) ----

void kmPulseContext::OnEvent(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                             void* userdata) {
    auto* self = static_cast<kmPulseContext*>(userdata);
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context)
        return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // New and changed are treated alike: both fetch the full record, and the cache works out the
    // difference. A removal has no record left to fetch, so the index alone must do.
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    pa_operation* op = nullptr;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (removed)
            self->Apply(self->Locked(
                [&](kmPulseDeviceCache& cache) { return cache.Remove(kmDataFlow::Render, index); }));
        else
            op = pa_context_get_sink_info_by_index(c, index, &kmPulseContext::OnSinkInfo, &self->m_updateTag);
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        if (removed)
            self->Apply(self->Locked(
                [&](kmPulseDeviceCache& cache) { return cache.Remove(kmDataFlow::Capture, index); }));
        else
            op = pa_context_get_source_info_by_index(c, index, &kmPulseContext::OnSourceInfo,
                                                     &self->m_updateTag);
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        op = pa_context_get_server_info(c, &kmPulseContext::OnServerInfo, &self->m_updateTag);
        break;
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
    case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        if (!removed) {
            const auto flow =
                facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT ? kmDataFlow::Render : kmDataFlow::Capture;
            // The subscription reports the streams of every program on the server. Only those that
            // belong to a session here are worth a query, which is sent after the session mutex is
            // released.
            bool ours = false;
            {
                CKmLockGuard lock(self->m_sessionsMutex);
                for (const auto& entry : self->m_sessions)
                    ours = ours || (entry.raw->Flow() == flow && entry.raw->HasStream(index));
            }
            if (ours)
                self->QueryStreamVolume(flow, index);
        }
        break;
    default:
        break;
    }
    if (op != nullptr)
        pa_operation_unref(op);
}

void kmPulseContext::OnServerInfo(pa_context* c, const pa_server_info* info, void* userdata) {
    auto* tag = static_cast<InfoTag*>(userdata);
    kmPulseContext* self = tag->self;
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context)
        return;
    if (info != nullptr && info->server_name != nullptr)
        self->m_pipeWire.store(std::strstr(info->server_name, "PipeWire") != nullptr);
    const std::string sink =
        info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
    const std::string source =
        info != nullptr && info->default_source_name != nullptr ? info->default_source_name : "";
    // The tag tells the two uses of this callback apart. A sync answer is staged and counted even
    // when info is null, so that the sync can end; an update goes straight to the cache, but only
    // once a sync has been committed, since the commit replaces the whole cache.
    if (tag->sync) {
        self->m_stagedSink = sink;
        self->m_stagedSource = source;
        self->SyncAnswered();
    } else if (self->m_ready.load()) {
        self->Apply(self->Locked([&](kmPulseDeviceCache& cache) { return cache.SetDefaults(sink, source); }));
    }
}

void kmPulseContext::OnSinkInfo(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
    auto* tag = static_cast<InfoTag*>(userdata);
    kmPulseContext* self = tag->self;
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context)
        return;
    // The callback runs once per record with eol zero and then once more without a record; eol is
    // positive at the end and negative on an error. Both finish this part of the sync.
    if (eol != 0 || info == nullptr) {
        if (tag->sync)
            self->SyncAnswered();
        return; // an update for a sink that is gone again: its removal event follows
    }
    if (tag->sync)
        self->m_staged.push_back(DeviceOf(*info));
    else if (self->m_ready.load())
        self->Apply(self->Locked([&](kmPulseDeviceCache& cache) { return cache.Store(DeviceOf(*info)); }));
}

void kmPulseContext::OnSourceInfo(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
    auto* tag = static_cast<InfoTag*>(userdata);
    kmPulseContext* self = tag->self;
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context)
        return;
    // Same protocol as OnSinkInfo: records are staged or stored, and the final call counts as the
    // answer.
    if (eol != 0 || info == nullptr) {
        if (tag->sync)
            self->SyncAnswered();
        return;
    }
    if (tag->sync)
        self->m_staged.push_back(DeviceOf(*info));
    else if (self->m_ready.load())
        self->Apply(self->Locked([&](kmPulseDeviceCache& cache) { return cache.Store(DeviceOf(*info)); }));
}

void kmPulseContext::QueryStreamVolume(kmDataFlow flow, uint32_t index) {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    if (m_context == nullptr)
        return;
    pa_operation* op =
        flow == kmDataFlow::Render
            ? pa_context_get_sink_input_info(m_context, index, &kmPulseContext::OnSinkInputInfo, this)
            : pa_context_get_source_output_info(m_context, index, &kmPulseContext::OnSourceOutputInfo, this);
    if (op != nullptr)
        pa_operation_unref(op);
}

void kmPulseContext::OnSinkInputInfo(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
    auto* self = static_cast<kmPulseContext*>(userdata);
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context || eol != 0 || info == nullptr)
        return;
    self->OnStreamVolume(kmDataFlow::Render, info->index, info->volume, info->mute != 0);
}

void kmPulseContext::OnSourceOutputInfo(pa_context* c, const pa_source_output_info* info, int eol,
                                        void* userdata) {
    auto* self = static_cast<kmPulseContext*>(userdata);
    KM_ASSERT_LOOP_THREAD(self->m_loop);
    if (c != self->m_context || eol != 0 || info == nullptr)
        return;
    pa_cvolume volume = info->volume;
    // A stream without a volume of its own has no usable value in info->volume, so all its
    // channels are taken as PA_VOLUME_NORM, which is 100 percent.
    if (info->has_volume == 0)
        pa_cvolume_set(&volume, info->sample_spec.channels, PA_VOLUME_NORM);
    self->OnStreamVolume(kmDataFlow::Capture, info->index, volume, info->mute != 0);
}

void kmPulseContext::OnStreamVolume(kmDataFlow flow, uint32_t index, const pa_cvolume& volume, bool mute) {
    KM_ASSERT_LOOP_THREAD(m_loop);
    // Sessions get one level for all channels, the loudest: 0x8000 on the left and 0x10000 on the
    // right give 0x10000, which is PA_VOLUME_NORM.
    const pa_volume_t level = pa_cvolume_max(&volume);
    CKmLockGuard lock(m_sessionsMutex);
    for (const auto& entry : m_sessions) {
        if (entry.raw->Flow() == flow && entry.raw->HasStream(index))
            entry.raw->OnStreamVolume(index, level, mute);
    }
}

void kmPulseContext::DisconnectSessions(const std::wstring& id) {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    CKmLockGuard lock(m_sessionsMutex);
    for (const auto& entry : m_sessions) {
        if (id.empty() || entry.raw->EndpointId() == id)
            entry.raw->Disconnect();
    }
}

// ---- requests ----

HRESULT kmPulseContext::Run(const std::function<pa_operation*(void*)>& issue, pa_stream* stream,
                            uint32_t* index) {
    KM_ASSERT_LOOP_UNLOCKED(m_loop); // it waits for the loop thread
    // The answer is delivered by the loop thread, so waiting on that thread would block the very
    // callback it waits for.
    if (InLoopThread())
        return KM_AUDIO_E_WRONG_THREAD;
    auto call = std::make_shared<PendingCall>();
    call->owner = this;
    call->stream = stream;
    {
        LoopLock lock(*this);
        if (!m_ready.load())
            return KM_AUDIO_E_SERVICE_NOT_RUNNING;
        call->op = issue(call.get());
        if (call->op == nullptr)
            return ResultOf(pa_context_errno(stream != nullptr ? pa_stream_get_context(stream) : m_context));
        // Registered after the issue without a race: the callback needs the loop lock, which is
        // still held here.
        m_calls.emplace(call.get(), call);
    }
    bool finished = WaitFor([&] { return call->done; });
    {
        LoopLock lock(*this);
        // The answer may have come between the end of the wait and taking the loop lock. With the
        // lock held no further answer can arrive, so this second look is final and a late success
        // is not reported as a timeout.
        if (!finished) {
            std::lock_guard wait(m_waitMutex);
            finished = call->done;
        }
        // Cancelling keeps libpulse from calling back later with a pointer to the record that is
        // freed when this function returns.
        if (!finished && m_calls.erase(call.get()) != 0)
            pa_operation_cancel(call->op);
        pa_operation_unref(call->op);
        call->op = nullptr;
    }
    if (!finished)
        return KM_AUDIO_E_TIMEOUT;
    // After a timeout the caller's index is untouched; after a failed answer it is
    // PA_INVALID_INDEX.
    if (index != nullptr)
        *index = call->index;
    return call->hr;
}

// Ends a request exactly once: whoever finds it in m_calls removes it, and a later call for the
// same record returns without effect.
void kmPulseContext::Complete(PendingCall* call, HRESULT hr, uint32_t index) {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    auto it = m_calls.find(call);
    if (it == m_calls.end())
        return;
    std::shared_ptr<PendingCall> keep = std::move(it->second);
    m_calls.erase(it);
    {
        // The result and the flag are written under the mutex that WaitFor holds while it tests
        // the flag, so a waiter that sees done also sees hr and index.
        std::lock_guard lock(m_waitMutex);
        call->hr = hr;
        call->index = index;
        call->done = true;
    }
    m_waitCv.notify_all();
}

void kmPulseContext::OnCallSuccess(pa_context* c, int success, void* userdata) {
    auto* call = static_cast<PendingCall*>(userdata);
    KM_ASSERT_LOOP_THREAD(call->owner->m_loop);
    call->owner->Complete(call, success != 0 ? S_OK : ResultOf(pa_context_errno(c)), PA_INVALID_INDEX);
}

void kmPulseContext::OnCallIndex(pa_context* c, uint32_t index, void* userdata) {
    auto* call = static_cast<PendingCall*>(userdata);
    KM_ASSERT_LOOP_THREAD(call->owner->m_loop);
    call->owner->Complete(call, index != PA_INVALID_INDEX ? S_OK : ResultOf(pa_context_errno(c)), index);
}

void kmPulseContext::OnCallStreamSuccess(pa_stream* s, int success, void* userdata) {
    auto* call = static_cast<PendingCall*>(userdata);
    KM_ASSERT_LOOP_THREAD(call->owner->m_loop);
    HRESULT hr = S_OK;
    if (success == 0)
        hr = ResultOf(pa_context_errno(pa_stream_get_context(s)));
    call->owner->Complete(call, hr, PA_INVALID_INDEX);
}

// The three Call variants differ only in the libpulse callback they hand to `issue`; waiting,
// timeout and cleanup are all in Run.
HRESULT kmPulseContext::Call(const IssueSuccess& issue) {
    return Run(
        [&](void* call) {
            KM_ASSERT_LOOP_LOCKED(m_loop); // Run issues under the lock
            return issue(m_context, &kmPulseContext::OnCallSuccess, call);
        },
        nullptr, nullptr);
}

HRESULT kmPulseContext::CallIndex(const IssueIndex& issue, uint32_t& index) {
    return Run(
        [&](void* call) {
            KM_ASSERT_LOOP_LOCKED(m_loop);
            return issue(m_context, &kmPulseContext::OnCallIndex, call);
        },
        nullptr, &index);
}

HRESULT kmPulseContext::CallStream(pa_stream* stream, const IssueStream& issue) {
    return Run(
        [&](void* call) -> pa_operation* {
            // Checked under the loop lock, so the state cannot change before the request is
            // issued. A null operation makes Run return without waiting.
            if (pa_stream_get_state(stream) != PA_STREAM_READY)
                return nullptr;
            return issue(&kmPulseContext::OnCallStreamSuccess, call);
        },
        stream, nullptr);
}

// Requests made through Call and CallIndex have no stream and are not touched. As in OnLost, the
// matches are gathered before Complete erases them.
void kmPulseContext::FailStreamCalls(pa_stream* stream) {
    KM_ASSERT_LOOP_LOCKED(m_loop);
    std::vector<PendingCall*> calls;
    for (auto& [call, keep] : m_calls) {
        if (call->stream == stream)
            calls.push_back(call);
    }
    for (PendingCall* call : calls)
        Complete(call, KM_AUDIO_E_DEVICE_INVALIDATED, PA_INVALID_INDEX);
}

// `done` is evaluated with m_waitMutex held, so it must not take that mutex itself. It is tested
// before the first sleep, after each wakeup and once more at the timeout, and its last value is
// returned.
bool kmPulseContext::WaitFor(const std::function<bool()>& done) {
    KM_ASSERT_LOOP_UNLOCKED(m_loop); // the loop thread signals it
    std::unique_lock lock(m_waitMutex);
    return m_waitCv.wait_for(lock, std::chrono::milliseconds(m_options.operationTimeoutMs), done);
}

// Taking and releasing the mutex looks idle but closes a gap: a waiter that has just found its
// condition false holds it until it sleeps, so the notification cannot fall between the test and
// the sleep. The change itself must be made before this call.
void kmPulseContext::NotifyWaiters() {
    { std::lock_guard lock(m_waitMutex); }
    m_waitCv.notify_all();
}

// ---- cache ----

bool kmPulseContext::FindDevice(const std::wstring& id, kmPulseDevice& device) const {
    CKmLockGuard lock(m_cacheMutex);
    return m_cache.Find(id, device);
}

// The result is a copy taken under the mutex; the loop thread may change the cache as soon as it
// is returned.
std::vector<kmPulseDevice> kmPulseContext::Devices() const {
    CKmLockGuard lock(m_cacheMutex);
    return m_cache.Devices();
}

std::wstring kmPulseContext::DefaultId(kmDataFlow flow) const {
    CKmLockGuard lock(m_cacheMutex);
    return m_cache.DefaultId(flow);
}

// ---- notification clients ----

HRESULT kmPulseContext::Register(const std::shared_ptr<kmAudioNotificationClient>& client) {
    if (!client)
        return E_INVALIDARG;
    CKmLockGuard lock(m_clientsMutex);
    // Registering a client twice succeeds but keeps one entry, so events arrive once and a single
    // Unregister removes it.
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
    return S_OK;
}

HRESULT kmPulseContext::Unregister(const std::shared_ptr<kmAudioNotificationClient>& client) {
    std::shared_ptr<kmAudioNotificationClient> dropped; // released after the lock
    {
        CKmLockGuard lock(m_clientsMutex);
        auto it = std::find(m_clients.begin(), m_clients.end(), client);
        if (it == m_clients.end())
            return KM_AUDIO_E_NOTFOUND;
        dropped = std::move(*it);
        m_clients.erase(it);
    }
    // After the removal above, because PostDeviceEvent could otherwise queue another event for
    // this client once the notifier had forgotten it.
    m_notifier.Forget(client.get());
    return S_OK;
}

// ---- sessions ----

std::shared_ptr<kmPulseSession> kmPulseContext::Session(const std::shared_ptr<kmPulseContext>& self,
                                                        const std::wstring& id) {
    kmPulseDevice device;
    // The cache lookup is finished before the session mutex is taken, so the two are not nested.
    // An id the cache does not know gets no session.
    if (!FindDevice(id, device))
        return nullptr;
    CKmLockGuard lock(m_sessionsMutex);
    for (const auto& entry : m_sessions) {
        if (entry.raw->EndpointId() == id) {
            // An entry that cannot be locked belongs to a session that is just being destroyed. It
            // is passed over, and a new session for the same endpoint is added beside it.
            if (auto session = entry.weak.lock())
                return session;
        }
    }
    auto session = std::make_shared<kmPulseSession>(self, id, device.flow);
    m_sessions.push_back({session, session.get()});
    return session;
}

void kmPulseContext::ForgetSession(kmPulseSession* session) {
    CKmLockGuard lock(m_sessionsMutex);
    // Compared by address, not by endpoint, so that a session being destroyed does not remove its
    // successor for the same endpoint.
    std::erase_if(m_sessions, [&](const SessionEntry& entry) { return entry.raw == session; });
}
