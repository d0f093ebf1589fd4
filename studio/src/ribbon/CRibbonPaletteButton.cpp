#include "CRibbonPaletteButton.h"

#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

CRibbonPaletteButton::CRibbonPaletteButton(const QString& label, const QString& svgPath,
                                           std::vector<Item> items, QWidget* parent)
    : CRibbonButton(Size::Large, label, svgPath, parent), m_items(std::move(items)) {
    SetHasArrow(true);
    m_menu = new QMenu(this);
    auto* grid = new QWidget(m_menu);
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
        cell->setFocusPolicy(Qt::NoFocus);
        const int index = static_cast<int>(i);
        connect(cell, &QToolButton::clicked, this, [this, index] {
            m_menu->close();
            Choose(index);
        });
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
    m_selected = -1;
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].data == data)
            m_selected = static_cast<int>(i);
    ShowSelection();
}

void CRibbonPaletteButton::Choose(int index) {
    if (index < 0 || index >= Count())
        return;
    m_selected = index;
    ShowSelection();
    emit itemChosen(index);
}

void CRibbonPaletteButton::ShowSelection() {
    for (size_t i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setChecked(static_cast<int>(i) == m_selected);
}
