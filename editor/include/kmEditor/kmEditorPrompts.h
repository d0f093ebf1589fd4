// Every question and message the editor puts to the user goes through one
// small interface, so that tests can see and answer them and an unattended run
// never waits for a click.
#pragma once

#include <QMessageBox>
#include <QString>

#include <optional>

class QWidget;

class IEditorPrompts {
public:
    virtual ~IEditorPrompts() = default;
    // A question with Yes and No and the question icon; true for Yes.
    virtual bool Ask(QWidget* parent, const QString& text) = 0;
    // A message with one button and the icon given.
    virtual void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) = 0;
    // The name dialog filled with `initial`: the name entered, or nothing when cancelled.
    virtual std::optional<QString> AskName(QWidget* parent, const QString& initial) = 0;
    // Closes whatever question or message is open now, as its Cancel or No would
    // (the program is asked to end).
    virtual void Dismiss() {}
};

// Message boxes and the name dialog on the screen.
class CQtPrompts : public IEditorPrompts {
public:
    bool Ask(QWidget* parent, const QString& text) override;
    void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) override;
    std::optional<QString> AskName(QWidget* parent, const QString& initial) override;
    void Dismiss() override;
};

// For runs without a user (KM_UNATTENDED=1): each text goes to standard error as
// "DspTuner1: <kind>: <text>"; questions are answered No, the name dialog is cancelled.
class CUnattendedPrompts : public IEditorPrompts {
public:
    bool Ask(QWidget* parent, const QString& text) override;
    void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& text) override;
    std::optional<QString> AskName(QWidget* parent, const QString& initial) override;
};
