// The status lines of a profile apply, shared by the worker that adds and
// ends them and the dialog that shows them. Every operation takes the list's
// lock; each change is announced through the callback, called under the lock
// (it must only hand the index on, e.g. by posting it to the dialog's thread).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kmStatusImage {
inline constexpr int Success = 0;
inline constexpr int Error = 1;
inline constexpr int Started = 2;
inline constexpr int FirstFrame = 3; // animation frames 3 to 13
inline constexpr int LastFrame = 13;
// The next picture of the running line: started and the last frame go to the first frame.
inline constexpr int Next(int image) {
    return image < FirstFrame || image >= LastFrame ? FirstFrame : image + 1;
}
} // namespace kmStatusImage

struct kmStatusLine {
    std::wstring text;
    int image = kmStatusImage::Started;
    int parent = -1; // every line is a top-level line
    bool busy = true;
};

class CApplyStatusList {
public:
    enum class Change { Added, Updated };
    using Notify = std::function<void(Change, int index)>;

    explicit CApplyStatusList(Notify notify) : m_notify(std::move(notify)) {}

    // Appends a running line with the started picture, makes it current; returns its index.
    int Add(const std::wstring& text);
    // Replaces the text, and the picture when `image` is 0 or more; the line is no
    // longer running (nor current).
    void Set(int index, const std::wstring& text, int image);
    // Ends the running state of the current line.
    void Stop(int index);
    // Clears the busy flag of a line without changing its text.
    void ClearBusy(int index);

    kmStatusLine Line(int index) const;
    int Count() const;
    int Current() const; // -1 when no line runs

private:
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_lines.size()); }

    mutable std::mutex m_lock;
    std::vector<kmStatusLine> m_lines;
    int m_current = -1;
    Notify m_notify;
};
