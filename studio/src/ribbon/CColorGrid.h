// The colour groups of the ribbon's colour buttons as one grid: theme colours
// under their title, the fifty shades as a block beneath them, then the
// standard colours under theirs. Each box shows its name as a tooltip; a click
// chooses it. From the keyboard the arrows move a cursor over the boxes (up and
// down by rows, across the groups), Return or Space chooses the box under it;
// the cursor starts on the current colour when the grid is shown.
#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

#include "kmColorLists.h"

class CColorGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 18; // colour boxes of 18 by 18 pixels

    explicit CColorGrid(const std::vector<kmColorGroup>& groups, QWidget* parent = nullptr);

    // The colour drawn as the current one (outlined), if the grid has it.
    void SetCurrent(const QColor& color);
    QSize sizeHint() const override;

    // The box under a point: its colour and name id; false outside every box.
    bool HitTest(const QPoint& point, kmNamedColor& hit) const;
    // The centre of the box of a colour (tests drive the grid with it).
    QPoint CenterOf(const QColor& color) const;

    // The boxes in order (theme colours, shades, standard colours), for the keyboard and assistive
    // technology.
    int BoxCount() const { return static_cast<int>(m_boxes.size()); }
    const kmNamedColor& BoxColor(int index) const { return m_boxes[static_cast<size_t>(index)].color; }
    QRect BoxRect(int index) const { return m_boxes[static_cast<size_t>(index)].rect; }
    QColor Current() const { return m_current; }
    // The box under the keyboard's cursor.
    int Cursor() const { return m_cursor; }
    void SetCursor(int index);
    // Chooses a box as a click does.
    void ChooseBox(int index);

signals:
    void colorChosen(const QColor& color);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    struct Box {
        QRect rect;
        kmNamedColor color;
    };
    struct Title {
        QRect rect;
        QString text;
    };
    void Layout();

    std::vector<kmColorGroup> m_groups;
    std::vector<Box> m_boxes;
    std::vector<Title> m_titles;
    QSize m_size;
    QColor m_current;
    int m_hover = -1;
    int m_cursor = 0;
};
