// The pages' switch: a picture (a toggle for on/off settings, a round mark for
// one choice of a group) followed by its label. A click does not change the
// switch by itself: the page decides what it shows, from the byte it keeps, and
// sets it with setChecked. Space clicks it when it has the focus.
#pragma once

#include <QAbstractButton>
#include <QSvgRenderer>

class CSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum Kind { Toggle, Choice };

    CSwitch(Kind kind, const QString& text, QWidget* parent = nullptr);

    Kind GetKind() const { return m_kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {} // the page sets the state
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSize PictureSize() const;

    Kind m_kind;
    bool m_hot = false;
    QSvgRenderer m_on;
    QSvgRenderer m_off;
};
