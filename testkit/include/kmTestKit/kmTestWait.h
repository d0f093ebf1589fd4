// Waiting for a condition in a test: polling with a limit, never a fixed sleep;
// and whether a local socket answers yet.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kmtest {

// Polls `done` every few milliseconds until it holds (true) or `timeout` has
// passed (false). `meanwhile` runs between the polls (a Qt test keeps its event
// loop turning there).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5),
               const std::function<void()>& meanwhile = {});
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    return WaitUntil(done, std::chrono::milliseconds(timeoutMs));
}

// True when a stream socket at `path` accepts a connection now.
bool CanConnect(const std::string& path);

} // namespace kmtest
