// The parameter view that fills the editor's frame: a tab strip with the six
// parameter pages in the order level, filter, equaliser, direction, output
// volume, power out loop. All six exist from the start; a model's page mask
// decides which tabs show.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class CControlTab;
class CCtrlTabBase;

class CControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageCount = 6;

    explicit CControlView(QWidget* parent = nullptr);

    // Shows the tab of each set bit 1, 2, 4, 8, 16, 32 and hides the others.
    void ShowPages(uint32_t pageMask);
    // Hides every tab (while the microphone is being rewritten).
    void HidePages();
    uint32_t ShownMask() const { return m_shown; }

    // Page by index 0 to 5 (tab order), or by its page bit (null for another value).
    CCtrlTabBase* Page(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    CCtrlTabBase* PageOfBit(uint32_t bit) const;
    CControlTab* Tabs() const { return m_tabs; }

private:
    CControlTab* m_tabs;
    std::array<CCtrlTabBase*, kPageCount> m_pages{};
    uint32_t m_shown = 0;
};
