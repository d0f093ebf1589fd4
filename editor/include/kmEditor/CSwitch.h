// The pages' switch: a picture (a toggle for on/off settings, a round mark for
// one choice of a group) followed by its label. A click does not change the
// switch by itself: the page decides what it shows, from the byte it keeps, and
// sets it with setChecked. Space clicks it when it has the focus; in a group
// the arrow keys move to the previous or next choice and click it, as radio
// buttons do. A screen reader sees a toggle as a check box and a choice as a
// radio button, named by its label (or its accessible name where it has none).
#pragma once

#include <QAbstractButton>
#include <QString>

class CSwitchGroup;

class CSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { Toggle, Choice };

    CSwitch(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind GetKind() const { return m_kind; }
    // The group the switch is a choice of (set by CSwitchGroup::Add).
    void SetGroup(CSwitchGroup* group) { m_group = group; }
    CSwitchGroup* Group() const { return m_group; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {} // the page sets the state
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSize PictureSize() const;

    Kind m_kind;
    CSwitchGroup* m_group = nullptr;
    bool m_hot = false;
    QString m_on; // the pictures' paths
    QString m_off;
};
