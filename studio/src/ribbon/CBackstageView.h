// The view behind the ribbon's main button: a column of commands on the left
// ("Options" page, then "Exit") and the chosen page on the right. It covers
// the whole main window while it is shown.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

class CBackstageView : public QWidget {
    Q_OBJECT
public:
    explicit CBackstageView(QWidget* parent = nullptr);

    // The page shown for "Options" (the view takes it over).
    void SetOptionsPage(QWidget* page);
    QPushButton* ExitButton() const { return m_exit; }

signals:
    void backRequested();
    void exitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStackedWidget* m_pages = nullptr;
    QPushButton* m_options = nullptr;
    QPushButton* m_exit = nullptr;
    QLabel* m_title = nullptr;
};
