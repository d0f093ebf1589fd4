// A child program started directly with an argument vector (never through a
// shell), waited for with a timeout and terminated on request. The destructor
// terminates a child that still runs and reaps it.
// Start and the destructor must not overlap other calls on the object; the
// other calls may come from different threads (a watcher waits while another
// thread terminates).
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class CProcess {
public:
    // Time between the polite request to end (SIGTERM) and the forced end (SIGKILL).
    static constexpr std::chrono::milliseconds kDefaultTerminateGrace{2000};

    CProcess() = default;
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // Starts program (a path; a name without '/' is looked up in PATH) with
    // argv = program followed by arguments. The child gets this process's
    // environment with the additions ("NAME=value", replacing a variable of the
    // same name), default signal handling and no inherited descriptors besides
    // standard input, output and error. Fails while an earlier child still runs.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {});
    // Files the next Start connects to the child's standard input, output and
    // error (output files are created or truncated, mode 0600); an empty path
    // keeps this process's own.
    void SetStandardFiles(std::string input, std::string output, std::string errorOutput);
    // The reason of the last failed Start.
    const std::string& Error() const { return error; }

    // The child's process id; 0 before the first Start.
    pid_t Pid() const;
    bool IsRunning();
    // Waits for the child to end: true when it has ended (also when it had before).
    bool Wait(std::chrono::milliseconds timeout);
    void Wait();

    bool HasExited() const;
    // The exit code of a child that ended by exit; -1 otherwise.
    int ExitCode() const;
    // The signal that ended the child; 0 when it ended by exit or still runs.
    int TermSignal() const;

    // Sends a signal to the child while it runs; nothing once it has ended.
    void Signal(int signal);
    // Asks the child to end (SIGTERM); after the grace period forces it (SIGKILL).
    // Returns once the child has ended and is reaped.
    void Terminate(std::chrono::milliseconds grace = kDefaultTerminateGrace);

private:
    bool Reap(); // with lock held: true when the child has ended
    void Release();

    mutable std::mutex lock;
    pid_t pid = 0;
    int pidFd = -1; // readable once the child ended; -1 when the kernel offers none
    bool ended = true;
    int exitCode = -1;
    int termSignal = 0;
    std::string error;
    std::string stdinPath, stdoutPath, stderrPath;
};
