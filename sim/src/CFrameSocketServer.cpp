/*
 * Serves framed requests on a Unix stream socket, with one accept thread and one thread per
 * client. Each client thread receives a frame, hands it to the handler and sends the answer back,
 * until the peer leaves, a frame fails or the handler refuses it. An eventfd wakes the accept
 * thread when a client has finished or the server stops, and finished clients are joined there.
 * ClaimPath belongs before Start, because Start moves its socket over whatever file holds the
 * path.
 */
#include "kmMicSimCore/CFrameSocketServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kmSupport/kmMicSimProtocol.h"

using namespace kmMicSim;

// The client thread uses fd but does not close it. ReapClients closes it after the join, so the
// number cannot be reused while the thread still runs.
struct CFrameSocketServer::Client {
    int fd = -1;
    uint64_t id = 0;
    std::thread thread;
    std::atomic<bool> done{false};
};

namespace {

constexpr int kListenBacklog = 16;

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so with the 108 bytes of sun_path on Linux the
    // longest one has 107 characters.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

CFrameSocketServer::CFrameSocketServer(std::string socketPath, IFrameHandler& handler,
                                       std::chrono::milliseconds frameTimeout, size_t maxClients)
    : m_socketPath(std::move(socketPath)), m_handler(handler), m_frameTimeout(frameTimeout),
      m_maxClients(maxClients) {}

CFrameSocketServer::~CFrameSocketServer() {
    Stop();
}

// Frees the path for Start. A file that is not a socket is left alone, and a socket that accepts a
// connection belongs to a running server. One that does not is taken for the leftover of an ended
// process and unlinked.
bool CFrameSocketServer::ClaimPath(std::string& error) {
    sockaddr_un addr{};
    if (!FillAddress(m_socketPath, addr)) {
        error = "socket path \"" + m_socketPath + "\" is empty or longer than " +
                std::to_string(sizeof addr.sun_path - 1) + " bytes";
        return false;
    }
    struct stat st {};
    if (::lstat(m_socketPath.c_str(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = "\"" + m_socketPath + "\" exists and is not a socket";
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool alive = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0)
        ::close(probe);
    if (alive) {
        error = "another simulator already serves \"" + m_socketPath + "\"";
        return false;
    }
    ::unlink(m_socketPath.c_str());
    return true;
}

bool CFrameSocketServer::Start(std::string& error) {
    if (m_running) {
        error = "the server already runs";
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        error = ErrnoText("eventfd");
    // Bind fills error itself; the eventfd is closed again on failure, so a later Start begins
    // from nothing.
    if (m_wakeFd < 0 || !Bind(error)) {
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        m_wakeFd = -1;
        return false;
    }
    m_stopping = false;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    m_running = true;
    return true;
}

// The socket is bound inside a fresh private folder (mode 0700) beside the
// wanted path, set to mode 0600 there and then renamed into place, so it never
// exists with looser permissions.
bool CFrameSocketServer::Bind(std::string& error) {
    struct stat st {};
    std::string privateDir = Folder(m_socketPath) + "/.kmMicSim.XXXXXX";
    if (::mkdtemp(privateDir.data()) == nullptr) {
        error = ErrnoText("cannot create a folder beside \"" + m_socketPath + "\"");
        return false;
    }
    const std::string tempPath = privateDir + "/s";
    sockaddr_un tempAddr{};
    // The temporary path has to fit too. It adds 19 characters to the folder, so a folder of more
    // than 88 characters is refused here even when the final path would fit.
    bool ok = FillAddress(tempPath, tempAddr);
    if (!ok)
        error = "socket path \"" + m_socketPath + "\" is too long";
    const int fd = ok ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (ok && fd < 0) {
        error = ErrnoText("socket");
        ok = false;
    }
    if (ok && ::bind(fd, reinterpret_cast<sockaddr*>(&tempAddr), sizeof tempAddr) != 0) {
        error = ErrnoText("cannot bind \"" + tempPath + "\"");
        ok = false;
    }
    if (ok && (::chmod(tempPath.c_str(), 0600) != 0 || ::listen(fd, kListenBacklog) != 0)) {
        error = ErrnoText("cannot prepare the socket");
        ok = false;
    }
    if (ok && ::rename(tempPath.c_str(), m_socketPath.c_str()) != 0) {
        error = ErrnoText("cannot move the socket to \"" + m_socketPath + "\"");
        ok = false;
    }
    // Device and inode identify this very socket file. Stop compares them before it unlinks the
    // path.
    if (ok && ::lstat(m_socketPath.c_str(), &st) == 0) {
        m_socketDev = st.st_dev;
        m_socketIno = st.st_ino;
    }
    ::unlink(tempPath.c_str());
    ::rmdir(privateDir.c_str());
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_listenFd = fd;
    return true;
}

// The order matters. The accept thread is joined first, so no client can be added afterwards.
// Shutting the sockets down then ends waits in poll and receive, and Interrupt ends a wait inside
// the handler. Only then can ReapClients join every thread without hanging. The eventfd is closed
// after that, since each client thread writes to it as its last act.
void CFrameSocketServer::Stop() {
    if (!m_running)
        return;
    m_running = false;
    m_stopping = true;
    Wake();
    m_acceptThread.join();
    {
        std::lock_guard lock(m_clientsMutex);
        for (auto& c : m_clients)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    m_handler.Interrupt();
    ReapClients(true);
    ::close(m_listenFd);
    m_listenFd = -1;
    ::close(m_wakeFd);
    m_wakeFd = -1;
    // Remove the socket only while it is still ours (a newer simulator may have taken the path).
    struct stat st {};
    if (::lstat(m_socketPath.c_str(), &st) == 0 && st.st_dev == m_socketDev && st.st_ino == m_socketIno)
        ::unlink(m_socketPath.c_str());
}

void CFrameSocketServer::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CFrameSocketServer::AcceptLoop() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // On EINTR both revents are still 0 from the initialiser, so the loop simply polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        // Reading sets the eventfd counter back to 0; otherwise the next poll would return at
        // once, again and again.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            ReapClients(false);
        }
        if (m_stopping)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Reaping before the count keeps clients that have already finished from using up places
        // under m_maxClients.
        ReapClients(false);
        {
            std::lock_guard lock(m_clientsMutex);
            // Only this thread adds clients, so the count cannot grow between this check and the
            // push_back below, although the lock is released in between.
            if (m_clients.size() >= m_maxClients) {
                ::close(fd); // one thread per client: a flood of connections must not exhaust them
                continue;
            }
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->id = m_nextClient++;
        Client& c = *client;
        std::lock_guard lock(m_clientsMutex);
        try {
            c.thread = std::thread([this, &c] { ClientLoop(c); });
        } catch (const std::system_error&) {
            ::close(fd); // no thread for it: the client sees its connection closed
            continue;
        }
        m_clients.push_back(std::move(client));
    }
}

// Moves the clients out under the lock but joins them without it, so a slow thread does not hold
// the mutex. With all set it also waits for clients still running, which therefore must have been
// told to end.
void CFrameSocketServer::ReapClients(bool all) {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard lock(m_clientsMutex);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->thread.join();
        ::close(c->fd);
    }
}

void CFrameSocketServer::ClientLoop(Client& client) {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    while (!m_stopping) {
        // Idle between requests without limit; a begun frame must be complete in time.
        pollfd idle{client.fd, POLLIN, 0};
        if (::poll(&idle, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // The frame timeout starts to matter only here, once poll has reported data or a hang-up.
        // A client that closed its end fails in RecvFrame and leaves the loop.
        if (RecvFrame(client.fd, code, payload, m_frameTimeout) != FrameResult::Ok)
            break; // gone, stalled in a frame, or a length out of range: drop this client only
        uint8_t status = 0;
        std::vector<uint8_t> reply;
        if (!m_handler.OnFrame(client.id, code, payload, status, reply))
            break;
        if (!SendFrame(client.fd, status, reply))
            break;
    }
    // Reached on every way out of the loop, so the handler can drop what it keeps for this client.
    m_handler.OnClientGone(client.id);
    ::shutdown(client.fd, SHUT_RDWR);
    // Set before Wake, so that the accept thread finds the flag when it wakes and looks for
    // finished clients.
    client.done = true;
    Wake();
}
