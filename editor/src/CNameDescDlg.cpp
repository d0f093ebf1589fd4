/*
 * Asks for a name in a single field that starts with the given name selected, ready to be
 * overtyped. Save is enabled only while the field has text; the caller reads Name() once the
 * dialog has been accepted.
 */
#include "kmEditor/CNameDescDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kmEditor/kmEditorStrings.h"

CNameDescDlg::CNameDescDlg(const QString& name, QWidget* parent) : QDialog(parent) {
    setWindowTitle(kmEditorTextPart(kmText::ProfileList, 0));
    auto* label = new QLabel(kmEditorText(kmText::ProfileName), this);
    m_edit = new QLineEdit(name, this);
    m_edit->setMinimumWidth(280);
    label->setBuddy(m_edit);

    auto* buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(kmEditorLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_edit, &QLineEdit::textChanged, this, &CNameDescDlg::UpdateSave);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_edit->selectAll();
    // The field got its text before textChanged was connected, so the button's first state has to
    // be set by hand; an empty starting name leaves Save disabled.
    UpdateSave();
}

QString CNameDescDlg::Name() const {
    return m_edit->text();
}

void CNameDescDlg::UpdateSave() {
    m_save->setEnabled(!m_edit->text().isEmpty());
}
