/*
 * Guards a name so that one holder at a time has it, and lets a later copy signal the holder.
 * Acquire takes an flock on a lock file in the runtime folder, then listens on a socket beside it;
 * a thread in Listen answers requests and runs the callback. Activate is the other end: it
 * connects, sends the request and waits for the answer. The lock alone decides who holds the
 * guard, so Acquire succeeds even when the socket cannot be set up. Release joins the thread
 * before closing the descriptors it polls.
 */
#include "kmPlatform/CSingleInstance.h"

#include "kmPlatform/kmRuntimeFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxName = 64;
constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kPeerTimeoutMs = 1000; // a connected peer must send its request within this

// The name becomes part of a file name, so '/' and a leading dot are refused: "../escape" cannot
// leave the folder. 64 characters pass, 65 do not.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxName || name[0] == '.')
        return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

std::string SysError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path, 107 characters is the
    // longest path.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The kernel supplies these credentials, not the peer. Listen checks the requester this way
    // and Activate the holder.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Reads until `expected` came whole, the peer closed, or the timeout.
bool Receive(int fd, const char* expected, int timeoutMs) {
    const size_t want = std::strlen(expected);
    std::string got;
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[16];
        // Asks only for the bytes still missing, so nothing past the expected text is consumed.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), want - got.size()), MSG_DONTWAIT);
        if (n <= 0)
            return false;
        got.append(buffer, size_t(n));
    }
    return got == expected;
}

bool SendAll(int fd, const char* text) {
    const size_t size = std::strlen(text);
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE, which would end the
    // process by default.
    return ::send(fd, text, size, MSG_NOSIGNAL) == ssize_t(size);
}

} // namespace

CSingleInstance::CSingleInstance(std::string name) : name(std::move(name)) {}

CSingleInstance::~CSingleInstance() {
    Release();
}

bool CSingleInstance::Folder(std::string& folder) {
    return kmRuntimeFolder(folder, error);
}

bool CSingleInstance::Acquire(std::function<void()> onActivateCallback) {
    if (IsHeld())
        return true;
    heldElsewhere = false;
    if (!ValidName(name)) {
        error = "invalid instance name";
        return false;
    }
    std::string folder;
    if (!Folder(folder))
        return false;
    const std::string lockPath = folder + "/" + name + ".lock";
    // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep
    // the lock after it is closed here.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = SysError("cannot open " + lockPath);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        heldElsewhere = errno == EWOULDBLOCK;
        error = heldElsewhere ? "another copy is running" : SysError("cannot lock " + lockPath);
        ::close(fd);
        return false;
    }
    // The guard is held from here on. Later failures still return true and leave their reason in
    // error.
    lockFd = fd;
    error.clear();

    // Holding the lock, any socket file left behind is stale.
    socketPath = folder + "/" + name + ".sock";
    sockaddr_un address;
    if (!SocketAddress(socketPath, address)) {
        error = "socket path too long: " + socketPath;
        return true;
    }
    ::unlink(socketPath.c_str());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (listenFd < 0 || stopFd < 0 ||
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listenFd, 8) != 0) {
        error = SysError("cannot listen on " + socketPath);
        if (listenFd >= 0)
            ::close(listenFd);
        if (stopFd >= 0)
            ::close(stopFd);
        listenFd = stopFd = -1;
        return true;
    }
    // Set before the thread starts, because Listen reads it without a mutex.
    onActivate = std::move(onActivateCallback);
    listener = std::thread([this] { Listen(); });
    return true;
}

void CSingleInstance::Listen() {
    for (;;) {
        pollfd p[2] = {{stopFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked before the listening socket, so a stop wins over connections still waiting.
        if (p[0].revents != 0)
            return;
        if ((p[1].revents & POLLIN) == 0)
            continue;
        const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        const bool request = PeerIsThisUser(peer) && Receive(peer, kRequest, kPeerTimeoutMs);
        // Answered before the callback runs, so "ok" means received, not done, and a slow callback
        // does not hold up the requester.
        if (request)
            SendAll(peer, kAnswer);
        ::close(peer);
        if (request && onActivate)
            onActivate();
    }
}

void CSingleInstance::Release() {
    if (listener.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd, &one, sizeof(one));
        listener.join();
    }
    // The socket file is removed while the lock is still held; after unlocking, this could delete
    // the next holder's socket.
    if (listenFd >= 0) {
        ::close(listenFd);
        ::unlink(socketPath.c_str());
    }
    if (stopFd >= 0)
        ::close(stopFd);
    listenFd = stopFd = -1;
    onActivate = nullptr;
    if (lockFd >= 0)
        ::close(lockFd); // unlocks; the lock file stays for the next copy
    lockFd = -1;
}

bool CSingleInstance::Activate() {
    if (!ValidName(name)) {
        error = "invalid instance name";
        return false;
    }
    std::string folder;
    if (!Folder(folder))
        return false;
    error.clear();
    sockaddr_un address;
    if (!SocketAddress(folder + "/" + name + ".sock", address)) {
        error = "socket path too long";
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = SysError("socket");
        return false;
    }
    // Splits milliseconds into seconds and microseconds: 1500 would give 1 and 500000.
    timeval timeout{kActivateTimeout.count() / 1000, (kActivateTimeout.count() % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (!ok)
        error = SysError("no running copy answers");
    ok = ok && PeerIsThisUser(fd) && SendAll(fd, kRequest) &&
         Receive(fd, kAnswer, int(kActivateTimeout.count()));
    // An empty error here means the connection was made but a later step failed.
    if (!ok && error.empty())
        error = "the running copy did not confirm";
    ::close(fd);
    if (ok)
        error.clear();
    return ok;
}
