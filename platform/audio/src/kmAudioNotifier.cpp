/*
 * Runs posted calls one after another on a single worker thread, which shares a mutex-guarded
 * state with its kmAudioNotifier. Post appends an item and wakes the worker, which takes the front
 * item, marks its target as running and makes the call with the mutex released. Forget and
 * WaitIdle sleep until the worker clears that mark.
 */
#include "kmPlatform/kmAudioNotifier.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct kmAudioNotifier::State {
    struct Item {
        const void* target;
        std::function<void()> call;
    };
    std::mutex mutex;
    std::condition_variable wake;    // the thread: work or stop
    std::condition_variable settled; // waiters: a call finished
    std::deque<Item> queue;
    const void* running = nullptr; // target of the call running now
    // Kept apart from running because a call posted with a null target leaves running null while
    // it executes.
    bool busy = false;
    bool stop = false;
};

kmAudioNotifier::kmAudioNotifier() : m_state(std::make_shared<State>()) {
    m_thread = std::thread([state = m_state] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->wake.wait(lock, [&] { return state->stop || !state->queue.empty(); });
            if (state->stop)
                break;
            State::Item item = std::move(state->queue.front());
            state->queue.pop_front();
            state->running = item.target;
            state->busy = true;
            lock.unlock();
            item.call();
            // The target still counts as running here, so a Forget that waited for this call
            // returns only after its captures are destroyed.
            item.call = nullptr; // what the call held dies outside the lock
            lock.lock();
            state->running = nullptr;
            state->busy = false;
            state->settled.notify_all();
        }
        // Queued calls (and what they hold) die with the state.
    });
}

kmAudioNotifier::~kmAudioNotifier() {
    // Outlives the lock below, so a captured object whose destructor calls Post or Forget does not
    // lock the mutex twice.
    std::deque<State::Item> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
        dropped.swap(m_state->queue);
    }
    m_state->wake.notify_all();
    if (OnNotifierThread())
        m_thread.detach(); // the thread holds its own share of the state
    else
        m_thread.join();
}

void kmAudioNotifier::Post(const void* target, std::function<void()> call) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->stop)
            return;
        m_state->queue.push_back({target, std::move(call)});
    }
    m_state->wake.notify_one();
}

void kmAudioNotifier::Forget(const void* target) {
    std::deque<State::Item> dropped; // destroyed after the lock is released
    std::unique_lock lock(m_state->mutex);
    for (auto it = m_state->queue.begin(); it != m_state->queue.end();) {
        if (it->target == target) {
            dropped.push_back(std::move(*it));
            it = m_state->queue.erase(it);
        } else {
            ++it;
        }
    }
    // With A running and B, A queued, Forget(A) leaves B queued and waits for the running A to
    // end. On the worker thread that wait would never finish, since running is cleared only after
    // the call returns.
    if (!OnNotifierThread())
        m_state->settled.wait(lock, [&] { return m_state->running != target; });
}

bool kmAudioNotifier::WaitIdle(int timeoutMs) {
    std::unique_lock lock(m_state->mutex);
    return m_state->settled.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->queue.empty() && !m_state->busy; });
}

bool kmAudioNotifier::OnNotifierThread() const {
    return std::this_thread::get_id() == m_thread.get_id();
}
