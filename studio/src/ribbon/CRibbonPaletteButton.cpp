/*
 * Shows the palette's items as a four-column grid of checkable cells in the button's menu and
 * keeps one of them, or none, selected. An item has the same index in m_items and m_cells, and
 * m_selected refers to both, so their order must stay in step. A click on a cell and Enter both
 * lead to Choose, which signals, whereas SelectByData only changes the selection. eventFilter adds
 * keyboard movement between the cells.
 */
#include "CRibbonPaletteButton.h"

#include <algorithm>

#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

CRibbonPaletteButton::CRibbonPaletteButton(const QString& label, const QString& svgPath,
                                           std::vector<Item> items, QWidget* parent)
    : CRibbonButton(Size::Large, label, svgPath, parent), m_items(std::move(items)) {
    SetHasArrow(true);
    m_menu = new QMenu(this);
    auto* grid = new QWidget(m_menu);
    m_grid = grid;
    grid->installEventFilter(this);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    constexpr int kColumns = 4;
    for (size_t i = 0; i < m_items.size(); ++i) {
        auto* cell = new QToolButton(grid);
        cell->setIcon(QIcon(m_items[i].image));
        cell->setIconSize(QSize(32, 32));
        cell->setToolTip(m_items[i].tooltip);
        cell->setCheckable(true);
        cell->setAutoRaise(true);
        cell->setFocusPolicy(Qt::StrongFocus);
        cell->setAccessibleName(m_items[i].tooltip);
        cell->installEventFilter(this);
        const int index = static_cast<int>(i);
        // The click has already toggled the cell's own check mark. Choose calls ShowSelection,
        // which sets it again, so clicking the selected cell does not clear it.
        connect(cell, &QToolButton::clicked, this, [this, index] {
            m_menu->close();
            Choose(index);
        });
        // Index 6 lands in row 1, column 2. eventFilter steps by its own column constant, so the
        // two have to agree.
        layout->addWidget(cell, index / kColumns, index % kColumns);
        m_cells.push_back(cell);
    }
    auto* action = new QWidgetAction(m_menu);
    action->setDefaultWidget(grid);
    m_menu->addAction(action);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
}

int CRibbonPaletteButton::SelectedData() const {
    return m_selected >= 0 ? m_items[static_cast<size_t>(m_selected)].data : -1;
}

void CRibbonPaletteButton::SelectByData(int data) {
    // Cleared first, so unknown data leaves nothing selected. With duplicate data the last match
    // wins, because the loop runs on.
    m_selected = -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].data == data)
            m_selected = static_cast<int>(i);
    ShowSelection();
}

void CRibbonPaletteButton::Choose(int index) {
    if (index < 0 || index >= Count())
        return;
    // Updated before the signal, so a slot may already read SelectedData().
    m_selected = index;
    ShowSelection();
    emit itemChosen(index);
}

bool CRibbonPaletteButton::eventFilter(QObject* watched, QEvent* event) {
    constexpr int kColumns = 4;
    // Opening the menu puts the focus on the selected cell, or on the first if there is none, so
    // the arrow keys work at once.
    if (watched == m_grid && event->type() == QEvent::Show && !m_cells.empty()) {
        m_cells[static_cast<size_t>(m_selected >= 0 ? m_selected : 0)]->setFocus(Qt::PopupFocusReason);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto cell = std::find(m_cells.begin(), m_cells.end(), watched);
    if (cell == m_cells.end())
        return false;
    const int index = static_cast<int>(cell - m_cells.begin());
    int next = index;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Left:
        next = index - 1;
        break;
    case Qt::Key_Right:
        next = index + 1;
        break;
    case Qt::Key_Up:
        next = index - kColumns;
        break;
    case Qt::Key_Down:
        next = index + kColumns;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        (*cell)->click();
        return true;
    default:
        return false; // Space clicks the focused item; Escape closes the menu
    }
    // With six items, Down from 5 asks for 9 and stays put, while Right from 3 goes to 4, the
    // start of the next row. The key is consumed either way.
    if (next >= 0 && next < Count())
        m_cells[static_cast<size_t>(next)]->setFocus(Qt::TabFocusReason);
    return true;
}

void CRibbonPaletteButton::ShowSelection() {
    for (size_t i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setChecked(static_cast<int>(i) == m_selected);
}
