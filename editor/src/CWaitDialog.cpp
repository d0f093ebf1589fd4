/*
 * A window-modal dialog that shows a text, a progress bar from 0 to 100 and a Cancel button during
 * a long operation; the caller moves the bar with SetProgress, and Cancel rejects the dialog.
 */
#include "kmEditor/CWaitDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "kmEditor/kmEditorStrings.h"

CWaitDialog::CWaitDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    // Part 0 of "Reset device\nReset" is "Reset device".
    setWindowTitle(kmEditorTextPart(kmText::ResetDevice, 0));
    setWindowModality(Qt::ApplicationModal);
    // Closing the dialog, by Cancel too, also deletes it, so a plain pointer kept past that is
    // stale.
    setAttribute(Qt::WA_DeleteOnClose);
    m_label =
        new QLabel(text.isEmpty() ? kmEditorLiteral("Click Cancel to cancel the operation") : text, this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // A screen reader reads the bar by the dialog's title, the text above it as its description.
    m_progress->setAccessibleName(windowTitle());
    m_progress->setAccessibleDescription(m_label->text());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// QProgressBar ignores a value outside 0 to 100 and keeps the one it has.
void CWaitDialog::SetProgress(int value) {
    m_progress->setValue(value);
}

int CWaitDialog::Progress() const {
    return m_progress->value();
}
