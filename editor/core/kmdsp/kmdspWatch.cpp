// Profiles on plug-in: assign, assignments and watch.
//
// watch follows the sound server's capture endpoints, as the studio does: a
// microphone that is plugged in appears as an endpoint whose USB container id
// leads to its bridge. Each plug-in gets a worker thread that waits until the
// microphone answers, then applies the profile assigned to it. Threads: the main
// thread (signals, the audio layer's events, starting and reaping workers), the
// workers, and the audio layer's own threads, which only queue events.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmEditorCore/kmMicFleet.h"
#include "kmEditorCore/kmProfileAssignments.h"
#include "kmPlatform/CSingleInstance.h"
#include "kmPlatform/kmAudioEnumerator.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmdspCommands.h"
#include "kmdspOutput.h"

namespace kmdsp {

namespace {

constexpr const char* kServiceName = "kelmarine-profile-watch.service";
// The text that ServePlugIn logs on a timeout says "10 s" in words, so it has to change together
// with this value.
constexpr std::chrono::milliseconds kAnswerWait{10000}; // a plugged-in microphone's time to answer
// With 10 s to wait, this pause means at most about 100 tries for one plug-in.
constexpr std::chrono::milliseconds kAnswerRetry{100};

// The guard of the one watch of this user (and of this simulator, when simulated).
std::string GuardName() {
    std::string name = "kmdsp-watch";
    // An empty variable counts as not set and leaves the plain name.
    if (const char* sim = std::getenv("KM_DEVICE_SIM"); sim && *sim) {
        char tag[32];
        // The hash turns a value of whatever length and characters into 16 hex digits, so the tag
        // is 20 characters and fits the buffer.
        std::snprintf(tag, sizeof tag, "-sim%016zx", std::hash<std::string>{}(sim));
        name += tag;
    }
    return name;
}

// Asks under the name that Watch acquires, but calls Activate and not Acquire. The guard object is
// gone again on return.
bool WatchRunning() {
    CSingleInstance guard(GuardName());
    return guard.Activate();
}

std::wstring ModelName(int model) {
    return kmModelProduct(model);
}

} // namespace

// ---- assign, assignments --------------------------------------------------------

int Assign(const Options& o) {
    // An empty path is how "no profile" is passed on: with --none it stays empty up to
    // kmSetAssignment, and ServePlugIn takes an empty path as nothing assigned.
    std::wstring path;
    if (!o.none) {
        std::error_code ec;
        // The watch runs with a working directory of its own, so a relative path would not lead it
        // to the same file. From /data/x, "../p/./a" is stored as "/data/p/a". If the absolute
        // path cannot be formed, the text is kept as typed.
        const std::filesystem::path absolute = std::filesystem::absolute(o.positional[0], ec);
        path = ConvertUTF8ToUnicode(ec ? o.positional[0] : absolute.lexically_normal().string());
        CProfile profile;
        // Loaded here only to refuse a profile that cannot be read. ServePlugIn loads the file
        // again at each plug-in, so later edits to it take effect without a new assignment.
        if (kmProfileResult r = kmLoadProfileAllKeys(path, profile); !r)
            return Fail(kExitFailed, Utf8(r.message));
        // With a model named, missing values are found now. For a serial number alone the model is
        // not known yet, so ServePlugIn makes that check at plug-in.
        if (o.hasModel) {
            std::vector<int> models;
            if (int rc = ProfileModels(o, profile, models))
                return rc;
        }
    }
    // A model assignment is stored under the model's product name, not under its number.
    const std::wstring name = o.hasSerial ? o.serial : ModelName(kmModelFromText(o.model));
    std::wstring error;
    if (!kmSetAssignment(o.hasSerial, name, path, error))
        return Fail(kExitFailed, Utf8(error));
    const std::string who = (o.hasSerial ? "microphone " : "model ") + Shown(name);
    Out(o.none ? who + ": no profile on plug-in\n" : who + ": " + Utf8(path) + " on plug-in\n");
    // The note changes nothing in the result: the assignment is already stored and the exit code
    // stays kExitOk.
    if (!o.none && !WatchRunning())
        Out("Note: kmdsp watch is not running, so nothing applies it yet. Start it for this session\n"
            "with 'systemctl --user start " +
            std::string(kServiceName) + "', or at every login with\n'systemctl --user enable --now " +
            kServiceName + "'.\n");
    return kExitOk;
}

int Assignments(const Options& o) {
    const std::vector<kmAssignment> list = kmReadAssignments();
    std::string out;
    if (o.json) {
        // An empty list prints "[]" on one line; otherwise each object has a line of its own, with
        // the comma at the end of the line before it.
        out = "[";
        for (size_t i = 0; i < list.size(); ++i)
            out += std::string(i ? ",\n " : "\n ") + "{\"by\": \"" + (list[i].bySerial ? "serial" : "model") +
                   "\", \"name\": " + Json(list[i].name) + ", \"profile\": " + Json(list[i].profile) + "}";
        Out(out + (list.empty() ? "]\n" : "\n]\n"));
        return kExitOk;
    }
    // No assignment is not a failure. The message goes to the error stream, so standard output
    // stays empty for a script that reads it.
    if (list.empty()) {
        std::fprintf(stderr, "kmdsp: no profile is assigned\n");
        return kExitOk;
    }
    char line[1024];
    for (const kmAssignment& a : list) {
        std::snprintf(line, sizeof line, "%-6s %-24s %s\n", a.bySerial ? "serial" : "model",
                      Shown(a.name).c_str(), Utf8(a.profile).c_str());
        out += line;
    }
    Out(out);
    return kExitOk;
}

// ---- watch ----------------------------------------------------------------------

namespace {

// Desktop notifications through the freedesktop notification service on the
// session bus, when there is one. Safe to call from any thread.
class CDesktopNotifier {
public:
    CDesktopNotifier() {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        // A bus is taken to be there when its address is set or the runtime folder holds a "bus"
        // entry. Passing `ec` makes exists answer false on an error instead of throwing.
        const bool bus = (address && *address) ||
                         (runtime && *runtime && std::filesystem::exists(std::string(runtime) + "/bus", ec));
        // m_problem stays empty on this way out, which is how Watch tells "no session bus" from a
        // connection that failed.
        if (!bus)
            return; // no session: never start one
        GError* error = nullptr;
        // GLib hands out one shared connection per process and a reference to it, which the
        // destructor gives back.
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_bus) {
            m_problem = error ? error->message : "no session bus";
            g_clear_error(&error);
        }
    }
    ~CDesktopNotifier() {
        if (m_bus)
            g_object_unref(m_bus);
    }
    // A copy would give back the same bus reference twice.
    CDesktopNotifier(const CDesktopNotifier&) = delete;
    CDesktopNotifier& operator=(const CDesktopNotifier&) = delete;

    bool Available() const { return m_bus != nullptr; }
    const std::string& Problem() const { return m_problem; }

    // False with `error` when the service did not take it.
    bool Notify(const std::string& summary, const std::string& body, std::string& error) {
        // `error` is not filled in here, so callers ask Available first, as Outcome does.
        if (!m_bus)
            return false;
        // Both containers are sent empty. g_variant_new consumes the builders and the call
        // consumes the resulting tuple, so neither needs freeing here.
        GVariantBuilder actions, hints;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        GError* failure = nullptr;
        // The call blocks its thread for at most 2000 ms, so a notification service that hangs
        // delays one worker and not the watch. The 0 replaces no earlier notification, and -1
        // leaves the display time to the service.
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "Notify",
            g_variant_new("(susssasa{sv}i)", "kmdsp", 0u, "com.kelmarine.kmVoxBench2", summary.c_str(),
                          body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &failure);
        if (reply)
            g_variant_unref(reply);
        if (failure) {
            error = failure->message;
            g_clear_error(&failure);
            return false;
        }
        return true;
    }

private:
    GDBusConnection* m_bus = nullptr;
    std::string m_problem;
};

// What the watch tells: standard output (the journal under systemd), its log file
// and, for the outcomes, the desktop.
class CWatchReport {
public:
    CWatchReport() {
        std::wstring folder = kmReadEditorFolders().log;
        // The trailing slash is dropped because the next line adds its own.
        if (!folder.empty() && folder.back() == L'/')
            folder.pop_back();
        m_log.CreateLogFile(folder + L"/kmVoxBench2", L"kmdsp watch - ");
    }
    ~CWatchReport() { m_log.Close(); }

    void Line(const std::string& text, bool error = false) {
        // One lock covers both standard output and the log file, so lines from the main thread and
        // the workers do not mix and have the same order in both places.
        std::lock_guard<std::mutex> lock(m_lock);
        Out(text + "\n");
        (error ? kmLogError : kmLogInfo)(&m_log, L"%ls", ConvertUTF8ToUnicode(text).c_str());
    }
    // A line and a desktop notification.
    void Outcome(const std::string& summary, const std::string& body, bool error) {
        // The line is written first, so the outcome is on record even if the desktop call fails.
        // Line takes the lock itself and frees it on return: m_lock must not be held here, and a
        // slow notification does not hold up lines from other threads.
        Line(summary + ": " + body, error);
        std::string problem;
        if (m_desktop.Available() && !m_desktop.Notify(summary, body, problem))
            Line("desktop notification not shown: " + problem, true);
    }
    CDesktopNotifier& Desktop() { return m_desktop; }

private:
    std::mutex m_lock;
    CKmLog m_log;
    CDesktopNotifier m_desktop;
};

// The audio layer's events, queued for the main thread, which an eventfd wakes.
class CEndpointEvents : public kmAudioNotificationClient {
public:
    struct Event {
        std::wstring id;
        bool present;
    };
    // Non-blocking, because Take also reads it when no event has come, for instance after an
    // interrupted poll; a blocking read would then stop the main loop.
    CEndpointEvents() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CEndpointEvents() override {
        if (m_wake >= 0)
            ::close(m_wake);
    }
    int WakeFd() const { return m_wake; }
    // The counter is cleared before the queue is emptied. An event pushed between the two steps is
    // then taken now and costs one needless wake-up; in the other order its wake-up would be lost
    // and it would sit in the queue until the next event.
    std::deque<Event> Take() {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
        std::lock_guard<std::mutex> lock(m_lock);
        // The queue is swapped for an empty one under the lock, so the main thread handles the
        // events without holding up the audio layer's threads.
        return std::exchange(m_events, {});
    }

    HRESULT OnDeviceStateChanged(const std::wstring& id, uint32_t state) override {
        // Any state other than exactly ACTIVE counts as gone, so the next ACTIVE is a new plug-in.
        Push(id, state == KM_DEVICE_STATE_ACTIVE);
        return S_OK;
    }
    HRESULT OnDeviceAdded(const std::wstring& id) override {
        Push(id, true);
        return S_OK;
    }
    HRESULT OnDeviceRemoved(const std::wstring& id) override {
        Push(id, false);
        return S_OK;
    }
    HRESULT OnDefaultDeviceChanged(kmDataFlow, kmRole, const std::wstring&) override { return S_OK; }
    HRESULT OnPropertyValueChanged(const std::wstring&, const std::string&) override { return S_OK; }

private:
    void Push(const std::wstring& id, bool present) {
        // rfind from position 0 can match only at the very start: an id "source:x" goes on, while
        // "sink:x" or "my-source:x" is dropped.
        if (id.rfind(L"source:", 0) != 0)
            return; // outputs are no microphones
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_events.push_back({id, present});
        }
        // Written after the event is in the queue, so the woken thread finds it there. Writes add
        // up: three pushes leave a count of 3, which a single read clears.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    int m_wake;
    std::mutex m_lock;
    std::deque<Event> m_events;
};

// The attached microphone whose USB device has this container id.
bool FindByContainer(const GUID& containerId, kmFleetMic& found) {
    // The list is read anew at each call, so a microphone that shows up later than its endpoint is
    // found on a later try. The id passed in must not be null; Watch filters those out before it
    // starts a worker.
    for (const kmFleetMic& m : kmAttachedMicrophones()) {
        if (kmUsbFindContainerId(0x10C4, 0xEAB0, Utf8(m.serialNumber)) == containerId) {
            found = m;
            return true;
        }
    }
    return false;
}

// One plug-in: wait until the microphone answers, then apply its profile.
void ServePlugIn(std::stop_token stop, GUID containerId, std::string endpoint, const Options& o,
                 CWatchReport& report) {
    // This mutex guards no data; the condition variable needs one to wait on, and each worker has
    // its own.
    std::mutex idle;
    std::condition_variable_any wake;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    kmFleetMic mic;
    bool found = false, busy = false;
    for (;;) {
        found = FindByContainer(containerId, mic);
        if (found && kmMicAnswers(mic, busy))
            break;
        // `busy` can be set only by kmMicAnswers, so `mic` is filled in here. A microphone in use
        // is given up at once instead of being tried until the deadline, and is not reported as an
        // error.
        if (busy) {
            report.Outcome("Profile not applied",
                           Shown(mic.serialNumber) + " is in use by another program (the editor?)", false);
            return;
        }
        // Checked after a try, so there is at least one try. If no microphone was found at all the
        // worker ends silently, since other USB audio devices come this way too.
        if (std::chrono::steady_clock::now() >= deadline) {
            if (found)
                report.Line(Shown(mic.serialNumber) + " did not answer within 10 s; nothing applied", true);
            return; // an endpoint that is no microphone of ours
        }
        std::unique_lock<std::mutex> lock(idle);
        // The predicate is always false, so this sleeps for the whole retry time unless a stop is
        // requested, which wakes it at once. A plain sleep would hold up the end of the watch.
        wake.wait_for(lock, stop, kAnswerRetry, [] { return false; });
        if (stop.stop_requested())
            return;
    }
    bool bySerial = false;
    // Looked up only now, when the serial number and the model of the microphone are known.
    const std::wstring path = kmAssignedProfile(mic.serialNumber, mic.modelIndex, &bySerial);
    const std::string who = Shown(mic.serialNumber) + " (" + Shown(mic.product) + ")";
    if (path.empty()) {
        report.Line(who + " plugged in; no profile assigned");
        return;
    }
    report.Line(who + " plugged in (" + endpoint + "); applying " + Utf8(path) + ", assigned to its " +
                (bySerial ? "serial number" : "model"));
    CProfile profile;
    if (kmProfileResult r = kmLoadProfileAllKeys(path, profile); !r) {
        report.Outcome("Profile not applied", who + ": " + Utf8(r.message), true);
        return;
    }
    // The model is certain only now, so a profile assigned by serial number gets its completeness
    // check here, before the first step is sent. A missing value thus leaves the microphone
    // untouched.
    for (const kmApplyStep& step : kmApplyStepsForModel(mic.modelIndex)) {
        if (profile.values[static_cast<size_t>(step.field)].empty()) {
            report.Outcome("Profile not applied",
                           who + ": " + Utf8(path) + " has no " + Utf8(kmFieldName(step.field)) +
                               " for its model",
                           true);
            return;
        }
    }
    // The stop token is not passed on: once begun, the apply runs to its end even when the watch
    // is ending.
    const kmFleetResult r = kmApplyToMicrophone(mic, profile, o.apply);
    const std::string steps = std::to_string(r.stepsDone) + "/" + std::to_string(r.stepsTotal) + " steps";
    if (r.outcome == kmFleetOutcome::Applied)
        report.Outcome("Profile applied", who + ": " + Utf8(kmProfileDisplayName(path)) + ", " + steps,
                       false);
    else
        report.Outcome("Profile not applied",
                       who + ": " + kmFleetOutcomeName(r.outcome) + ", " + steps + ", " + Utf8(r.detail),
                       r.outcome != kmFleetOutcome::Busy);
}

} // namespace

// Runs until SIGTERM or SIGINT. The main thread alone owns `present` and `workers`, so they need
// no lock; other threads reach it through the event queue and the `done` flags only.
int Watch(const Options& o) {
    // SIGTERM and SIGINT arrive through a descriptor: blocked before any thread exists,
    // so every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0)
        return Fail(kExitFailed, "cannot watch for signals");
    // Closes the descriptor on every return below, the early ones included.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closeSignals{signalFd};

    // Held until the function returns, so a second watch under the same name is refused for all
    // that time.
    CSingleInstance guard(GuardName());
    if (!guard.Acquire())
        return Fail(kExitFailed, "kmdsp watch is already running for this user");

    CWatchReport report;
    report.Line("kmdsp watch: waiting for microphones to be plugged in");
    if (!report.Desktop().Available())
        report.Line(report.Desktop().Problem().empty()
                        ? "no session bus: no desktop notifications"
                        : "no desktop notifications: " + report.Desktop().Problem());

    std::shared_ptr<kmAudioEnumerator> enumerator;
    // A failure here is only reported, as long as an enumerator was handed over: it can still
    // bring events later. Without one there is nothing to follow and the watch ends.
    if (FAILED(kmAudioCreateEnumerator(enumerator)))
        report.Line("no sound server yet; waiting for it");
    if (!enumerator)
        return Fail(kExitFailed, "cannot follow the sound server's devices");
    auto events = std::make_shared<CEndpointEvents>();
    // Registered before the endpoints are listed, so a microphone plugged in between the two is
    // not missed. If it turns up both ways, `present` lets only the first through.
    enumerator->RegisterNotificationClient(events);

    std::set<std::wstring> present;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::list<Worker> workers;
    auto plugged = [&](const std::wstring& id) {
        // An added event and a change to ACTIVE for one plug-in start a single worker. The id goes
        // in before the checks below, so an endpoint without a USB device is not asked again until
        // it has gone and come back.
        if (!present.insert(id).second)
            return; // once per plug-in
        std::shared_ptr<kmAudioEndpoint> endpoint;
        GUID containerId{};
        if (FAILED(enumerator->GetEndpoint(id, endpoint)) || !endpoint ||
            FAILED(endpoint->GetContainerId(containerId)) || containerId.IsNull())
            return; // no USB device behind it
        // Shared by the list entry and the thread, so the flag lives as long as either of them
        // needs it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The thread keeps references to `o` and `report`, which is sound because the workers are
        // joined before Watch returns. The id and the name are copied, since the event they come
        // from is gone by then.
        workers.push_back(
            {done, std::jthread([&o, &report, containerId, done, name = Utf8(id)](std::stop_token stop) {
                 ServePlugIn(stop, containerId, name, o, report);
                 *done = true;
             })});
    };

    // The microphones attached at the start count as plugged in (or, with
    // --skip-present, as already served).
    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    if (SUCCEEDED(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_ACTIVE, endpoints)))
        for (const std::shared_ptr<kmAudioEndpoint>& e : endpoints) {
            // A skipped microphone is only noted as present, so it gets its profile after it has
            // been unplugged and plugged in again.
            if (o.applyPresent)
                plugged(e->GetId());
            else
                present.insert(e->GetId());
        }

    for (;;) {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {events->WakeFd(), POLLIN, 0}};
        // Waits without a time limit. After an interruption both `revents` are still 0, so the
        // loop just goes round again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // Looked at before the events, so once a signal has come no further worker is started.
        if (fds[0].revents & POLLIN)
            break;
        for (const CEndpointEvents::Event& e : events->Take()) {
            if (e.present)
                plugged(e.id);
            else
                present.erase(e.id);
        }
        // Removing an entry joins its thread. `done` is the last thing a worker sets, so that join
        // does not keep the main thread waiting.
        workers.remove_if([](const Worker& w) { return w.done->load(); });
    }

    report.Line("kmdsp watch: ending");
    enumerator->UnregisterNotificationClient(events);
    // All workers are asked to stop before the first is joined, so those still waiting for an
    // answer end together and not one after the other.
    for (Worker& w : workers)
        w.thread.request_stop();
    workers.clear(); // joins them: a running apply ends first, so no microphone is left half set
    report.Line("kmdsp watch: ended");
    return kExitOk;
}

} // namespace kmdsp
