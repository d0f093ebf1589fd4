/*
 * A loop writes text whole, and a flag remembers a terminal line still open so that an error
 * message first moves to a new line.
 */
#include "CVoxConsole.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is tried again from the same offset; a short one moves it: 4 of 10
        // bytes written leaves 6 from offset 4.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

CVoxConsole::CVoxConsole() : m_terminal(::isatty(STDOUT_FILENO) == 1) {}

int CVoxConsole::Columns() const {
    winsize size{};
    if (!m_terminal || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

bool CVoxConsole::Print(const std::string& text) {
    return WriteAll(STDOUT_FILENO, text);
}

bool CVoxConsole::PrintLine(const std::string& line) {
    if (!m_terminal)
        return Print(line + "\n");
    m_lineOpen = true;
    return Print("\r" + line);
}

void CVoxConsole::EndLine() {
    if (m_lineOpen)
        Print("\n");
    // Cleared here, so a second call prints no extra newline.
    m_lineOpen = false;
}

void CVoxConsole::Error(const std::string& message) {
    EndLine();
    WriteAll(STDERR_FILENO, "kmvox: " + message + "\n");
}
