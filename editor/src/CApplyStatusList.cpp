/*
 * Keeps the status lines of a run under one lock and queues a record of each edit, which a reader
 * collects in batches with TakeChanges. Add makes a line the current, busy one. A record holds
 * just the kind of change and an index, so the reader fetches the text and image afterwards
 * through Line.
 */
#include "kmEditor/CApplyStatusList.h"

// The caller must hold m_lock. m_wake runs inside that lock too, so it must not wait for another
// thread that needs this list.
void CApplyStatusList::Changed(Change change, int index) {
    m_changes.push_back({change, index});
    if (m_wake)
        m_wake();
}

int CApplyStatusList::Add(const std::wstring& text) {
    std::lock_guard lock(m_lock);
    m_lines.push_back({text, kmStatusImage::Started, -1, true});
    m_current = static_cast<int>(m_lines.size()) - 1;
    Changed(Change::Added, m_current);
    return m_current;
}

void CApplyStatusList::Set(int index, const std::wstring& text, int image) {
    std::lock_guard lock(m_lock);
    if (!Valid(index))
        return;
    kmStatusLine& line = m_lines[static_cast<size_t>(index)];
    line.text = text;
    // A negative image keeps the one the line already has.
    if (image >= 0)
        line.image = image;
    line.busy = false;
    if (m_current == index)
        m_current = -1;
    Changed(Change::Updated, index);
}

void CApplyStatusList::Stop(int index) {
    std::lock_guard lock(m_lock);
    if (!Valid(index))
        return;
    m_current = -1;
    m_lines[static_cast<size_t>(index)].busy = false;
    Changed(Change::Updated, index);
}

void CApplyStatusList::ClearBusy(int index) {
    std::lock_guard lock(m_lock);
    if (!Valid(index))
        return;
    m_lines[static_cast<size_t>(index)].busy = false;
    Changed(Change::Updated, index);
}

void CApplyStatusList::Finish() {
    std::lock_guard lock(m_lock);
    Changed(Change::Finished, -1);
}

std::vector<CApplyStatusList::kmChange> CApplyStatusList::TakeChanges() {
    std::lock_guard lock(m_lock);
    // The swap empties the queue under the lock, so no change is handed out twice.
    std::vector<kmChange> changes;
    changes.swap(m_changes);
    return changes;
}

kmStatusLine CApplyStatusList::Line(int index) const {
    std::lock_guard lock(m_lock);
    return Valid(index) ? m_lines[static_cast<size_t>(index)] : kmStatusLine{};
}

int CApplyStatusList::Count() const {
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_lines.size());
}

int CApplyStatusList::Current() const {
    std::lock_guard lock(m_lock);
    return m_current;
}
