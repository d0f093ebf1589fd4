/*
 * Creates all the pages once, in a fixed order, and then only shows or hides their tabs by a mask
 * of page bits. Hidden pages stay alive and keep their tab index. The view starts with nothing
 * shown, until ShowPages is called with a mask.
 */
#include "kmEditor/CControlView.h"

#include <QVBoxLayout>

#include "kmEditor/CControlTab.h"
#include "kmEditor/CCtrlTabALC.h"
#include "kmEditor/CCtrlTabBeam.h"
#include "kmEditor/CCtrlTabEQ.h"
#include "kmEditor/CCtrlTabExtOutVolume.h"
#include "kmEditor/CCtrlTabExtTpaVolume.h"
#include "kmEditor/CCtrlTabLPF.h"

namespace {

// Gives every page's constructor the same signature, so that a table of plain function pointers
// can hold them.
template <class Page> CCtrlTabBase* Make(QWidget* parent) {
    return new Page(parent);
}

// The pages in tab order; each knows its page bit, title and icon.
constexpr CCtrlTabBase* (*kPageFactories[CControlView::kPageCount])(QWidget*) = {
    Make<CCtrlTabALC>,  Make<CCtrlTabLPF>,          Make<CCtrlTabEQ>,
    Make<CCtrlTabBeam>, Make<CCtrlTabExtOutVolume>, Make<CCtrlTabExtTpaVolume>,
};

} // namespace

CControlView::CControlView(QWidget* parent) : QWidget(parent) {
    m_tabs = new CControlTab(this);
    for (int i = 0; i < kPageCount; ++i) {
        // A page's place in m_pages must equal its tab index, because ShowPages uses one index for
        // both.
        m_pages[static_cast<size_t>(i)] = kPageFactories[i](m_tabs);
        m_tabs->AddPage(m_pages[static_cast<size_t>(i)]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_tabs);
    HidePages();
}

CCtrlTabBase* CControlView::PageOfBit(uint32_t bit) const {
    for (CCtrlTabBase* page : m_pages)
        if (page->PageBit() == bit)
            return page;
    return nullptr;
}

void CControlView::ShowPages(uint32_t pageMask) {
    // Rebuilt from the pages themselves, so bits of the mask that belong to no page do not get
    // into m_shown.
    m_shown = 0;
    int firstShown = -1;
    for (int i = 0; i < kPageCount; ++i) {
        const bool show = (pageMask & m_pages[static_cast<size_t>(i)]->PageBit()) != 0;
        m_tabs->setTabVisible(i, show);
        if (show) {
            m_shown |= m_pages[static_cast<size_t>(i)]->PageBit();
            if (firstShown < 0)
                firstShown = i;
        }
    }
    // A tab strip without tabs would still show the current page: nothing is shown then.
    m_tabs->setVisible(m_shown != 0);
    // The page in front stays there if it is still visible; otherwise the first shown page
    // replaces it.
    if (firstShown >= 0 && !m_tabs->isTabVisible(m_tabs->currentIndex()))
        m_tabs->setCurrentIndex(firstShown);
}

void CControlView::HidePages() {
    ShowPages(0);
}
