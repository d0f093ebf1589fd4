/*
 * Starts a child with posix_spawn and follows it until it is reaped. Start builds the argument,
 * environment and file records and stores the new process id; after that Reap is the one place
 * that calls waitpid and records how the child ended. Signal, Wait, IsRunning and Terminate go
 * through Reap under the mutex before they rely on the child still running. Wait sleeps on the
 * pidfd, or in short steps without one, and does not hold the mutex meanwhile.
 */
#include "kmPlatform/CProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Owns the attribute records of one posix_spawn call.
struct CSpawnSetup {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    CSpawnSetup() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~CSpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;
};

// "PATH=/bin" gives "PATH"; without an '=' the whole entry comes back.
std::string VariableName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The pointers lead into the strings of `texts`, which must outlive them and stay unchanged. The
// closing null ends the list for the spawn call.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Rounds up, so 0.3 ms left polls for 1 ms instead of spinning with 0. Longer waits are cut to
// 1000 ms and the loop in Wait goes round again.
int PollMs(std::chrono::steady_clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < 0 ? 0 : ms > 1000 ? 1000 : int(ms);
}

} // namespace

CProcess::~CProcess() {
    if (IsRunning())
        Terminate(kDefaultTerminateGrace);
    Release();
}

void CProcess::Release() {
    std::lock_guard guard(lock);
    if (pidFd >= 0)
        ::close(pidFd);
    pidFd = -1;
}

void CProcess::SetStandardFiles(std::string input, std::string output, std::string errorOutput) {
    stdinPath = std::move(input);
    stdoutPath = std::move(output);
    stderrPath = std::move(errorOutput);
}

bool CProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    // This also reaps an earlier child that has ended, before its id is overwritten below.
    if (IsRunning()) {
        error = "a started program is still running";
        return false;
    }
    // An empty entry fails the find test first, so front() is not called on an empty string.
    for (const std::string& entry : environment)
        if (entry.find('=') == std::string::npos || entry.front() == '=') {
            error = "environment entry without NAME=: " + entry;
            return false;
        }
    if (program.empty()) {
        error = "no program given";
        return false;
    }

    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const std::string name = VariableName(entry);
        bool replaced = false;
        // An inherited variable that is also in `environment` is left out: with PATH=/a inherited
        // and PATH=/b added, the child gets PATH=/b alone.
        for (const std::string& add : environment)
            replaced = replaced || VariableName(add) == name;
        if (!replaced)
            envp.push_back(entry);
    }
    envp.insert(envp.end(), environment.begin(), environment.end());
    // Both lists must be complete here, since adding to them later could move the strings.
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);

    CSpawnSetup setup;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The action of SIGKILL and SIGSTOP cannot be changed, so they are taken out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // Blocked and ignored signals are inherited across exec. Without this reset a child could
    // start with SIGTERM blocked, and Terminate would have to wait out its grace period.
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!stdinPath.empty())
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    if (!stdoutPath.empty())
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, stdoutPath.c_str(), outputFlags,
                                         0600);
    if (!stderrPath.empty())
        posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, stderrPath.c_str(), outputFlags,
                                         0600);
    // File actions run in the order they were added, so the standard files are open before
    // everything from descriptor 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    pid_t child = 0;
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attr,
                                         argvPointers.data(), envpPointers.data())
                          : posix_spawn(&child, program.c_str(), &setup.actions, &setup.attr,
                                        argvPointers.data(), envpPointers.data());
    // The spawn functions return the error number instead of setting errno.
    if (rc != 0) {
        error = program + ": " + std::strerror(rc);
        return false;
    }
    // Closes the pidfd of the previous child. It takes the mutex itself, so it must come before
    // the guard.
    Release();
    std::lock_guard guard(lock);
    pid = child;
    ended = false;
    exitCode = -1;
    termSignal = 0;
    error.clear();
    // The child cannot be reaped by anyone else, so its id stays valid for this.
    // (pidfd descriptors are close-on-exec.)
    pidFd = int(::syscall(SYS_pidfd_open, child, 0));
    // A failed pidfd_open does not fail the start; Wait then checks every 5 ms.
    return true;
}

void CProcess::Signal(int signal) {
    std::lock_guard guard(lock);
    // Not reaped yet, so the id still names our child.
    if (pid > 0 && !Reap())
        ::kill(pid, signal);
}

// Never blocks. Once `ended` is true waitpid is not called again, because the kernel may give the
// id to another process; `ended` also starts true, so the initial pid 0 never reaches waitpid.
bool CProcess::Reap() {
    if (ended)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    ended = true;
    if (r == pid && WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (r == pid && WIFSIGNALED(status))
        termSignal = WTERMSIG(status);
    // r < 0 (ECHILD): reaped behind our back (SIGCHLD ignored); the status is lost.
    return true;
}

pid_t CProcess::Pid() const {
    std::lock_guard guard(lock);
    return pid;
}

bool CProcess::IsRunning() {
    std::lock_guard guard(lock);
    return !Reap();
}

bool CProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int fd;
        {
            // The mutex is held for the check only, so another thread can signal or terminate the
            // child during the sleep. The copied descriptor stays valid because only Start and the
            // destructor close it.
            std::lock_guard guard(lock);
            if (Reap())
                return true;
            fd = pidFd;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        // Tested after Reap, so a zero timeout still notices a child that has ended.
        if (left <= std::chrono::steady_clock::duration::zero())
            return false;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, PollMs(left));
        } else {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
        }
    }
}

void CProcess::Wait() {
    // Hour-long slices keep the deadline sum from overflowing, as a huge timeout could.
    while (!Wait(std::chrono::hours(1))) {
    }
}

bool CProcess::HasExited() const {
    std::lock_guard guard(lock);
    // `ended` is true before the first Start too, so the pid test is needed. This reports what the
    // last Reap stored and does not look at the child itself.
    return pid != 0 && ended;
}

int CProcess::ExitCode() const {
    std::lock_guard guard(lock);
    return exitCode;
}

int CProcess::TermSignal() const {
    std::lock_guard guard(lock);
    return termSignal;
}

void CProcess::Terminate(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(lock);
        if (Reap())
            return;
        ::kill(pid, SIGTERM); // not reaped yet, so pid is still our child
    }
    if (Wait(grace))
        return;
    {
        std::lock_guard guard(lock);
        // The child may have ended since the wait timed out. Checking and killing under one lock
        // hold keeps another thread from reaping it in between.
        if (Reap())
            return;
        ::kill(pid, SIGKILL);
    }
    Wait();
}
