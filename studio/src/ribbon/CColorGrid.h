// The colour groups of the ribbon's colour buttons as one grid: theme colours
// under their title, the fifty shades as a block beneath them, then the
// standard colours under theirs. Each box shows its name as a tooltip; a click
// chooses it.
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

signals:
    void colorChosen(const QColor& color);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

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
};
