// The status lines of a profile apply, shared by the worker that adds and
// ends them and the dialog that shows them. Every operation takes the list's
// lock and records what changed; the dialog's thread takes those changes
// under the same lock (TakeChanges), so nothing but the list crosses between
// the threads. After each change the list calls `wake` (under the lock): it
// must only ask the dialog's thread to come and take the changes.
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
    enum class Change { Added, Updated, Finished };
    struct kmChange {
        Change change;
        int index; // the line; -1 for Finished
        bool operator==(const kmChange&) const = default;
    };

    explicit CApplyStatusList(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Appends a running line with the started picture, makes it current; returns its index.
    int Add(const std::wstring& text);
    // Replaces the text, and the picture when `image` is 0 or more; the line is no
    // longer running (nor current).
    void Set(int index, const std::wstring& text, int image);
    // Ends the running state of the current line.
    void Stop(int index);
    // Clears the busy flag of a line without changing its text.
    void ClearBusy(int index);
    // The worker has ended.
    void Finish();

    // The changes since the last call, oldest first.
    std::vector<kmChange> TakeChanges();
    kmStatusLine Line(int index) const;
    int Count() const;
    int Current() const; // -1 when no line runs

private:
    bool Valid(int index) const { return index >= 0 && index < static_cast<int>(m_lines.size()); }
    void Changed(Change change, int index); // with the lock held

    mutable std::mutex m_lock;
    std::vector<kmStatusLine> m_lines;
    std::vector<kmChange> m_changes;
    int m_current = -1;
    std::function<void()> m_wake;
};
