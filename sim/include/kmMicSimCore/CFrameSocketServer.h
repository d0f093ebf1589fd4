// A Unix socket server of the frame protocol in kmSupport/kmMicSimProtocol.h:
// it claims the socket path, binds it (mode 0600), accepts clients and, for each,
// reads one request frame, hands it to its IFrameHandler and writes the reply
// frame back, until the client goes. What the frames mean is the handler's.
//
// Threads: Start() starts one accept thread; every client gets its own thread,
// which calls the handler (so the handler is called from several threads at
// once). Stop() (also run by the destructor) wakes and joins all of them, then
// removes the socket while it is still this server's. Ownership: the handler is
// lent and must outlive the server; the server owns the socket and the threads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

// What a CFrameSocketServer serves: one request frame in, one reply frame out.
class IFrameHandler {
public:
    virtual ~IFrameHandler() = default;
    // The reply to one request frame (code and payload) of the client `client`, an id
    // that no other connection of the server shares. False for a malformed request:
    // the client is dropped. May wait, until Interrupt().
    virtual bool OnFrame(uint64_t client, uint8_t code, std::span<const uint8_t> payload, uint8_t& status,
                         std::vector<uint8_t>& reply) = 0;
    // The client's connection has ended: what belongs to it can go.
    virtual void OnClientGone(uint64_t client) = 0;
    // The server stops: every OnFrame that waits returns at once, and later ones do not wait.
    virtual void Interrupt() = 0;
};

class CFrameSocketServer {
public:
    // frameTimeout: a client may wait as long as it likes between requests, but once
    // a frame has begun the rest of it must arrive within this time, or the client is
    // dropped. maxClients: connections served at once; a further one is closed at once.
    CFrameSocketServer(std::string socketPath, IFrameHandler& handler, std::chrono::milliseconds frameTimeout,
                       size_t maxClients);
    ~CFrameSocketServer();
    CFrameSocketServer(const CFrameSocketServer&) = delete;
    CFrameSocketServer& operator=(const CFrameSocketServer&) = delete;

    // The path must be free, or hold a socket that nobody serves any more (left by a
    // server that died), which is removed. False with a message otherwise.
    bool ClaimPath(std::string& error);
    // Binds the claimed path and starts serving. False with a message when it fails.
    bool Start(std::string& error);
    void Stop();

    const std::string& SocketPath() const { return m_socketPath; }

private:
    struct Client;

    bool Bind(std::string& error);
    void AcceptLoop();
    void ClientLoop(Client& client);
    void ReapClients(bool all);
    void Wake();

    const std::string m_socketPath;
    IFrameHandler& m_handler;
    const std::chrono::milliseconds m_frameTimeout;
    const size_t m_maxClients;

    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;
    uint64_t m_nextClient = 1; // accept thread

    int m_listenFd = -1;
    int m_wakeFd = -1;
    dev_t m_socketDev = 0;
    ino_t m_socketIno = 0;
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    std::thread m_acceptThread;
};
