// Single-instance guard of a program. The first copy holds an exclusive lock on
// "<name>.lock" in the user's private runtime folder ($XDG_RUNTIME_DIR/kelmarine,
// or /tmp/kelmarine-<uid>) and listens on the Unix socket "<name>.sock" beside it;
// a later copy fails to take the lock, asks the running copy to come to the front
// with Activate and ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

class CSingleInstance {
public:
    // How long Activate waits for the running copy's answer.
    static constexpr std::chrono::milliseconds kActivateTimeout{2000};

    // name: 1 to 64 characters of A-Z a-z 0-9 . _ -, not starting with '.'.
    explicit CSingleInstance(std::string name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the guard: true when this is the only copy (also when it already held
    // the guard). onActivate runs on the guard's own listener thread each time a
    // later copy calls Activate; it must not call Release or destroy the guard.
    // The guard also holds when the socket cannot be set up (Error tells).
    bool Acquire(std::function<void()> onActivate = {});
    bool IsHeld() const { return lockFd >= 0; }
    // After a failed Acquire: true when another copy holds the guard, false
    // when the guard could not be tried at all (Error tells why).
    bool HeldElsewhere() const { return heldElsewhere; }
    // Gives the guard up (stops listening, removes the socket, unlocks).
    void Release();

    // From a copy that could not take the guard: asks the running copy to come
    // forward. True when it confirmed the request.
    bool Activate();

    const std::string& Error() const { return error; }

private:
    void Listen();
    bool Folder(std::string& folder);

    const std::string name;
    std::string socketPath;
    int lockFd = -1;
    bool heldElsewhere = false;
    int listenFd = -1;
    int stopFd = -1; // eventfd that ends the listener
    std::function<void()> onActivate;
    std::thread listener;
    std::string error;
};
