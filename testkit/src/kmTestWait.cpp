/*
 * Helpers that wait by polling a condition until a deadline, and that probe whether something
 * accepts connections on a Unix socket path.
 */
#include "kmTestKit/kmTestWait.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace kmtest {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               const std::function<void()>& meanwhile) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Tested after done(), so even a zero timeout checks the condition once and a success
        // during the last sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CanConnect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path filling sun_path would leave no room for the terminating zero.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::copy(path.begin(), path.end(), addr.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

} // namespace kmtest
