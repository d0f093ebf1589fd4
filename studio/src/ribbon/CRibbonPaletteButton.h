// A palette button of the ribbon: a large button that opens a grid of 32-pixel
// items, each with a value (item data) and a tooltip. The chosen item stays
// selected; choosing one emits the button's command. From the keyboard the
// arrows move between the items (the selected one has the focus when the grid
// opens) and Return or Space chooses one.
#pragma once

#include <QPixmap>
#include <QString>

#include <vector>

#include "CRibbonButton.h"

class QMenu;
class QToolButton;

class CRibbonPaletteButton : public CRibbonButton {
    Q_OBJECT
public:
    struct Item {
        int data;
        QString tooltip;
        QPixmap image; // 32 by 32 logical pixels
    };

    CRibbonPaletteButton(const QString& label, const QString& svgPath, std::vector<Item> items,
                         QWidget* parent = nullptr);

    // The selected item's index, -1 for none.
    int Selected() const { return m_selected; }
    // Its data; -1 when nothing is selected.
    int SelectedData() const;
    // Selects the item whose data equals `data`, none when no item has it. No signal.
    void SelectByData(int data);
    // Chooses an item as the user would (emits itemChosen).
    void Choose(int index);
    int Count() const { return static_cast<int>(m_items.size()); }
    const Item& ItemAt(int index) const { return m_items[static_cast<size_t>(index)]; }

signals:
    void itemChosen(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSelection();

    std::vector<Item> m_items;
    std::vector<QToolButton*> m_cells;
    QWidget* m_grid = nullptr;
    QMenu* m_menu = nullptr;
    int m_selected = -1;
};
