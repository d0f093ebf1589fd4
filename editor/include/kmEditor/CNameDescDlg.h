// The name dialog of the profile commands: a label, the name, "Save" and
// "Cancel". "Save" is enabled only while the name is not empty.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class CNameDescDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNameDescDlg(const QString& name, QWidget* parent = nullptr);

    QString Name() const;
    QLineEdit* NameEdit() const { return m_edit; }
    QPushButton* SaveButton() const { return m_save; }

private:
    void UpdateSave();

    QLineEdit* m_edit;
    QPushButton* m_save;
};
