/*
 * A tab widget that takes each page's icon and text from the page's title id and moves between
 * pages by keyboard. Its own tab bar draws a ring round the current tab while the bar has the
 * focus.
 */
#include "kmEditor/CControlTab.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTabBar>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CCtrlTabBase.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"

namespace {

// The tab strip with the keyboard's place drawn plainly: the style's own mark is faint on the dark theme.
class CFocusTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* event) override {
        QTabBar::paintEvent(event);
        if (!hasFocus() || currentIndex() < 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(kmUi::Colors().accent, 2));
        painter.drawRoundedRect(QRectF(tabRect(currentIndex())).adjusted(3, 3, -3, -2), 3, 3);
    }
    // The ring depends on the focus, so gaining or losing it must repaint the bar.
    void focusInEvent(QFocusEvent* event) override {
        QTabBar::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTabBar::focusOutEvent(event);
        update();
    }
};

} // namespace

CControlTab::CControlTab(QWidget* parent) : QTabWidget(parent) {
    // The bar has to be replaced before any page is added, and before the settings below, which Qt
    // passes on to the bar in place.
    setTabBar(new CFocusTabBar(this));
    setDocumentMode(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setIconSize(QSize(18, 18));
    tabBar()->setExpanding(false);
}

int CControlTab::AddPage(CCtrlTabBase* page) {
    return addTab(page, kmUi::SvgIcon(kmEditorImagePath(page->TitleId())), kmEditorText(page->TitleId()));
}

void CControlTab::StepPage(int direction) {
    const int n = count();
    // Stops one short of a full round, so nothing happens when no other tab can be chosen. With no
    // tabs the loop does not run and the remainder by n is never taken.
    for (int step = 1; step < n; ++step) {
        // C++ remainders keep the sign, hence the added n: from page 0 of 6 going back, -1 % 6 is
        // -1, and (-1 + 6) % 6 gives page 5.
        const int page = ((currentIndex() + direction * step) % n + n) % n;
        if (isTabVisible(page) && isTabEnabled(page)) {
            setCurrentIndex(page);
            tabBar()->setFocus(Qt::TabFocusReason); // the focus left the page that was hidden
            return;
        }
    }
}

void CControlTab::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const bool back = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Tab:
            StepPage(back ? -1 : 1);
            return;
        // Shift+Tab can arrive as a key of its own, which already means going back.
        case Qt::Key_Backtab:
        case Qt::Key_PageUp:
            StepPage(-1);
            return;
        case Qt::Key_PageDown:
            StepPage(1);
            return;
        default:
            break;
        }
    }
    QTabWidget::keyPressEvent(event);
}
