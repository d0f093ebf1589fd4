// The tab strip of the parameter view: one tab per page, each with its icon
// and title.
#pragma once

#include <QTabWidget>

class CCtrlTabBase;

class CControlTab : public QTabWidget {
    Q_OBJECT
public:
    explicit CControlTab(QWidget* parent = nullptr);
    // Appends the page as a tab with its title and the icon of the same number.
    int AddPage(CCtrlTabBase* page);
};
