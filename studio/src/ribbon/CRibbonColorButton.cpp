/*
 * Joins a popup of colour groups and a colour dialog to a ribbon button whose swatch holds the
 * current colour. Picks from the grid and from the dialog both end in Choose, which signals, while
 * SetColor changes the swatch silently.
 */
#include "CRibbonColorButton.h"

#include <QColorDialog>
#include <QMenu>
#include <QWidgetAction>

#include "CColorGrid.h"
#include "CLangManager.h"
#include "kmStudioIds.h"

CRibbonColorButton::CRibbonColorButton(Size size, const QString& label, const QString& svgPath,
                                       QWidget* parent)
    : CRibbonButton(size, label, svgPath, parent) {
    SetHasArrow(true);
    m_menu = new QMenu(this);
    m_grid = new CColorGrid(kmColorGroups(), m_menu);
    auto* gridAction = new QWidgetAction(m_menu);
    gridAction->setDefaultWidget(m_grid);
    m_menu->addAction(gridAction);
    m_menu->addSeparator();
    QAction* more = m_menu->addAction(ResStr(kmId::TextMoreColorsMenu));
    more->setToolTip(ResStr(kmId::TextMoreColors));
    connect(more, &QAction::triggered, this, &CRibbonColorButton::MoreColors);
    connect(m_grid, &CColorGrid::colorChosen, this, [this](const QColor& color) {
        // A click inside an embedded widget does not close the menu by itself.
        m_menu->close();
        Choose(color);
    });
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, [this] { m_grid->SetCurrent(Color()); });
}

void CRibbonColorButton::SetColor(const QColor& color) {
    SetSwatch(color);
}

void CRibbonColorButton::Choose(const QColor& color) {
    if (!color.isValid())
        return;
    // Stored before the signal, so a slot that reads Color() gets the new value.
    SetSwatch(color);
    emit colorChosen(color);
}

void CRibbonColorButton::MoreColors() {
    const QColor chosen = QColorDialog::getColor(Color(), window(), ResStr(kmId::TextMoreColors));
    // A cancelled dialog returns an invalid colour. Rebuilding from the three channels gives an
    // opaque RGB colour.
    if (chosen.isValid())
        Choose(QColor(chosen.red(), chosen.green(), chosen.blue()));
}
