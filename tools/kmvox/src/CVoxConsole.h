// Standard output and error of kmvox: whole writes, a monitor line redrawn in
// place on a terminal, error lines that never land in the middle of it.
#pragma once

#include <string>

class CVoxConsole {
public:
    CVoxConsole(); // looks whether standard output is a terminal
    CVoxConsole(const CVoxConsole&) = delete;
    CVoxConsole& operator=(const CVoxConsole&) = delete;

    bool IsTerminal() const { return m_terminal; }
    // The terminal's width in characters; 0 when unknown or not a terminal.
    int Columns() const;
    // The text to standard output; false when the write failed (for instance
    // the reading end of a pipe is gone): the caller ends.
    bool Print(const std::string& text);
    // One monitor line: on a terminal redrawn in place ('\r', no newline),
    // otherwise the line and a newline.
    bool PrintLine(const std::string& line);
    // Ends a line drawn in place, so that what follows starts on a new line.
    void EndLine();
    // "kmvox: <message>" and a newline to standard error, below the monitor
    // line: errors, and the notes of a monitor that lost its microphone.
    void Error(const std::string& message);

private:
    bool m_terminal;
    bool m_lineOpen = false; // a line was drawn in place and not ended
};
