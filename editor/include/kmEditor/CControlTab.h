// The tab strip of the parameter view: one tab per page, each with its icon
// and title. Ctrl+Tab and Ctrl+Page Down go to the next shown page,
// Ctrl+Shift+Tab and Ctrl+Page Up to the previous one, round the ends; the
// pages a model lacks are skipped.
#pragma once

#include <QTabWidget>

class CCtrlTabBase;

class CControlTab : public QTabWidget {
    Q_OBJECT
public:
    explicit CControlTab(QWidget* parent = nullptr);
    // Appends the page as a tab with its title and the icon of the same number.
    int AddPage(CCtrlTabBase* page);
    // Moves to the next (1) or previous (-1) shown page.
    void StepPage(int direction);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
