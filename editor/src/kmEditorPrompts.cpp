/*
 * Puts the editor's questions and messages to the user in one of two ways with the same methods.
 * CQtPrompts opens a modal dialog and waits for the answer; CUnattendedPrompts writes a line to
 * standard error and returns at once, with No to a question and no name to a request for one. An
 * empty optional from AskName means cancelled in both.
 */
#include "kmEditor/kmEditorPrompts.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>

#include "kmEditor/CNameDescDlg.h"

namespace {

const char* Kind(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Critical:
        return "error";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Question:
        return "question";
    default:
        return "message";
    }
}

void Print(const char* kind, const QString& text) {
    std::fprintf(stderr, "DspTuner1: %s: %s\n", kind, text.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace

bool CQtPrompts::Ask(QWidget* parent, const QString& text) {
    // No is the default button, so Return pressed by habit, or Escape, does not count as consent.
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void CQtPrompts::Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<QString> CQtPrompts::AskName(QWidget* parent, const QString& initial) {
    CNameDescDlg dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Name();
}

// Rejecting a dialog ends the exec that waits in Ask, Tell or AskName; Ask then returns false and
// AskName no name. A modal window of another kind on top ends the loop and stays open.
void CQtPrompts::Dismiss() {
    // Message boxes and the name dialog are the only modal windows this class opens.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || !(qobject_cast<QMessageBox*>(dialog) || qobject_cast<CNameDescDlg*>(dialog)))
            return;
        dialog->reject();
        // Without this check the loop would go round forever on the same dialog.
        if (QApplication::activeModalWidget() == modal)
            return; // it would not close
    }
}

bool CUnattendedPrompts::Ask(QWidget*, const QString& text) {
    Print("question", text + QStringLiteral(" (answered No)"));
    return false;
}

void CUnattendedPrompts::Tell(QWidget*, QMessageBox::Icon icon, const QString& text) {
    Print(Kind(icon), text);
}

std::optional<QString> CUnattendedPrompts::AskName(QWidget*, const QString& initial) {
    Print("question", QStringLiteral("profile name (cancelled), proposed: ") + initial);
    return std::nullopt;
}
