/*
 * Gives the monitor a worker thread of its own, so that callers on other threads neither wait for
 * the audio engine nor touch the monitor. Commands go into m_jobs and engine notifications into
 * m_mailbox; Run takes both and is the only loop that acts on them while the session is open.
 * Callers read m_published, a copy guarded by m_lock, in which device commands show their expected
 * result at once and which the worker later replaces with the real one. Open loads the monitor
 * before the worker starts, and Close joins the worker before it shuts the engine down.
 */
#include "kmMonitorSession/CKmMonitorSession.h"

#include "kmAudioEngine/CKMAudioEngine.h"

// The mailbox callback only raises a flag and wakes the worker; the messages themselves are
// fetched in Run.
CKmMonitorSession::CKmMonitorSession(CKMAudioEngine& engine, kmMonitorPolicy policy,
                                     std::atomic<uint8_t>* editorRunning)
    : m_engine(engine), m_monitor(engine, policy, editorRunning), m_mailbox([this] {
          {
              std::lock_guard<std::mutex> hold(m_lock);
              m_messages = true;
          }
          m_wake.notify_all();
      }) {}

CKmMonitorSession::~CKmMonitorSession() {
    Close();
}

void CKmMonitorSession::SetListener(CKmMonitor::Listener listener) {
    m_listener = std::move(listener);
    // On Changed the copy is published before the listener is called, so State read inside it is
    // up to date. m_lock is not held during the call.
    m_monitor.SetListener([this](kmMonitorEvent event, const std::wstring& detail) {
        if (event == kmMonitorEvent::Changed)
            Publish();
        if (m_listener)
            m_listener(event, detail);
    });
}

void CKmMonitorSession::Open() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_open)
            return;
        m_open = true;
        m_stop = false;
    }
    KM_BIND_THREAD(m_monitorThread); // the worker takes the monitor over in Run
    // Without an owner's listener the monitor still needs the inner one, because that is what
    // publishes each Changed.
    if (!m_listener)
        SetListener({});
    // Opened before Init, which hands it to the engine as the target for notifications.
    m_mailbox.Open();
    m_engine.Init(&m_mailbox);
    m_monitor.Load();
    Publish();
    m_worker = std::thread([this] { Run(); });
}

void CKmMonitorSession::Close() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_open)
            return;
        m_open = false;
        m_stop = true;
    }
    m_wake.notify_all();
    // First the mailbox: a notification thread waiting in a send returns, so
    // neither the worker's last command nor Shutdown waits for it.
    m_mailbox.Close();
    if (m_worker.joinable())
        m_worker.join();
    m_engine.Shutdown();
    std::lock_guard<std::mutex> hold(m_lock);
    m_jobs.clear();
    m_idle.notify_all();
}

bool CKmMonitorSession::IsOpen() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_open;
}

// Reads the monitor without a lock and so has to run on the thread that owns it. Only the copy
// needs m_lock.
void CKmMonitorSession::Publish() {
    KM_ASSERT_THREAD(m_monitorThread);
    kmMonitorState state = m_monitor.State();
    std::lock_guard<std::mutex> hold(m_lock);
    // What queued commands will change shows already.
    if (!m_jobs.empty()) {
        state.selected = m_published.selected;
        state.started = m_published.started;
        state.output = m_published.output;
    }
    m_published = std::move(state);
}

// After Close the job is dropped without a report.
void CKmMonitorSession::Queue(Job job) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_open)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

// Presets the result from the published list; the worker looks the serial up again in its own
// list, and that answer counts in the end.
void CKmMonitorSession::Select(const std::wstring& serial) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_published.started = false;
        m_published.selected.reset();
        for (const kmMonitorMic& mic : m_published.microphones)
            if (!serial.empty() && kmSameSerial(mic.record.GetSN(), serial))
                m_published.selected = mic.record;
    }
    Queue([serial](CKmMonitor& monitor) { monitor.Select(serial); });
}

void CKmMonitorSession::Start() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Shown as started only with a selection, as the monitor would do. If the start fails, the
        // worker's next publish with an empty queue corrects it.
        m_published.started = m_published.selected.has_value();
    }
    Queue([](CKmMonitor& monitor) { monitor.Start(); });
}

void CKmMonitorSession::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_published.started = false;
    }
    Queue([](CKmMonitor& monitor) { monitor.Stop(); });
}

void CKmMonitorSession::SetOutput(int index) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An index outside the list leaves the shown output alone, but the command is still queued
        // and the monitor decides.
        if (index >= 0 && index < static_cast<int>(m_published.outputs.size()))
            m_published.output = index;
    }
    Queue([index](CKmMonitor& monitor) { monitor.SetOutput(index); });
}

void CKmMonitorSession::Refresh() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_published.started = false;
    }
    Queue([](CKmMonitor& monitor) { monitor.Refresh(); });
}

void CKmMonitorSession::SetRenderVolume(float level) {
    Queue([level](CKmMonitor& monitor) { monitor.SetRenderVolume(level); });
}

void CKmMonitorSession::SetRenderMute(bool mute) {
    Queue([mute](CKmMonitor& monitor) { monitor.SetRenderMute(mute); });
}

kmMonitorState CKmMonitorSession::State() const {
    std::lock_guard<std::mutex> hold(m_lock);
    kmMonitorState state = m_published;
    return state;
}

// Returns false on timeout and true at once when the session is closed. m_busy covers a job that
// has left the queue but is still running.
bool CKmMonitorSession::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_idle.wait_for(hold, timeout,
                           [this] { return !m_open || (m_jobs.empty() && !m_busy && !m_messages); });
}

void CKmMonitorSession::Run() {
    KM_BIND_THREAD(m_monitorThread);
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        const auto due = m_monitor.RecheckDue();
        const auto ready = [this] { return m_stop || m_messages || !m_jobs.empty(); };
        // When the deadline passes with nothing to do, ready is still false, and the loop falls
        // through to the Recheck branch below.
        if (due)
            m_wake.wait_until(hold, *due, ready);
        else
            m_wake.wait(hold, ready);
        if (m_stop)
            break;
        m_busy = true;
        if (m_messages) {
            // Cleared before Dispatch: a notification that arrives meanwhile raises the flag again
            // and gets another round.
            m_messages = false;
            hold.unlock();
            bool renderChanged = false;
            bool micListChanged = false;
            // Several messages fold into two flags, so three render changes in a row cause a
            // single rebuild.
            m_mailbox.Dispatch([&](uint32_t message, KM_WPARAM, KM_LPARAM) {
                if (message == KM_MSG_RENDER_CHANGED)
                    renderChanged = true;
                else if (message == KM_MSG_MIC_LIST_CHANGED)
                    micListChanged = true;
            });
            m_monitor.OnMessages(renderChanged, micListChanged);
            hold.lock();
        } else if (!m_jobs.empty()) {
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // The lock is released while the job runs, so callers can queue and read during slow
            // device work.
            hold.unlock();
            job(m_monitor);
            hold.lock();
        } else {
            hold.unlock();
            m_monitor.Recheck();
            hold.lock();
        }
        // Publishes once more when nothing is left, replacing preset values with the monitor's
        // own. m_busy is still set, so WaitIdle cannot return before this.
        if (m_jobs.empty() && !m_messages) {
            hold.unlock();
            Publish();
            hold.lock();
        }
        m_busy = false;
        m_idle.notify_all();
    }
}
