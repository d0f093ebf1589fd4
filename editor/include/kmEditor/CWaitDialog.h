// The wait dialog of a device reset: a text and a progress bar (0 to 100). It
// blocks input to the editor while it is up; Cancel only removes it (the reset
// goes on).
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

class CWaitDialog : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDialog(const QString& text, QWidget* parent = nullptr);

    void SetProgress(int value);
    int Progress() const;
    QLabel* Label() const { return m_label; }

private:
    QLabel* m_label;
    QProgressBar* m_progress;
};
