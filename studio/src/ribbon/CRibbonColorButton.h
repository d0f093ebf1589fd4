// A colour button of the ribbon: shows its colour under its image; a click
// opens the colour groups and "More Colors...". Choosing a colour sets it and
// emits the button's command.
#pragma once

#include "CRibbonButton.h"

class QMenu;
class CColorGrid;

class CRibbonColorButton : public CRibbonButton {
    Q_OBJECT
public:
    CRibbonColorButton(Size size, const QString& label, const QString& svgPath, QWidget* parent = nullptr);

    QColor Color() const { return Swatch(); }
    // Sets the colour without emitting anything.
    void SetColor(const QColor& color);
    // Chooses a colour as the user would (emits colorChosen).
    void Choose(const QColor& color);
    CColorGrid* Grid() const { return m_grid; }
    QMenu* Popup() const { return m_menu; }

signals:
    void colorChosen(const QColor& color);

private:
    void MoreColors();

    QMenu* m_menu = nullptr;
    CColorGrid* m_grid = nullptr;
};
