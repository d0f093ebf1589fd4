// The editor's value slider: a channel with a thumb, moved with the mouse
// (press, drag, release) or the arrow keys, drawn in the suite's colours.
//
// Signals: changed(position) is the change notification the pages listen to:
// every change by mouse or key, or, with the release-only flag, once per drag
// when it ends (and once per key press). tracking(position) comes for each
// change while dragging, thumbPosition(position) at the end of a drag and for
// each key press, as the scroll messages of a window slider do.
//
// Keys: the arrows move by the key step (5 % of the range), Page Up and Page
// Down by four key steps, Home and End to the ends. A screen reader reads the
// slider's value as the text of its value label (the text the page shows
// beside it), else as the percentage of the tooltip.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "kmEditor/CSliderModel.h"

class CMediaSlider : public QWidget {
    Q_OBJECT
public:
    // Key steps moved by Page Up and Page Down.
    static constexpr int kPageSteps = 4;

    explicit CMediaSlider(QWidget* parent = nullptr);

    void SetRange(int64_t minimum, int64_t maximum);
    // Clamped into the range; redraws only on a change. Sends no notification.
    void SetPosition(int64_t position);
    int64_t GetPosition() const { return m_model.Position(); }
    void SetOrientation(CSliderModel::Orientation orientation);
    void SetThumbSize(int width, int height);
    void SetMargin(int margin);
    void SetReleaseOnly(bool releaseOnly) { m_releaseOnly = releaseOnly; }
    bool ReleaseOnly() const { return m_releaseOnly; }
    // The label that shows the slider's value as the page means it ("-6.0 dB", "Mute").
    void SetValueLabel(QLabel* label) { m_valueLabel = label; }
    // The value as the page shows it: the value label's text, else the tooltip's percentage.
    QString ValueText() const;
    // Moves the thumb as a key press does: clamped, and on a change the
    // thumb-position signal and the change notification (assistive technology
    // sets values through this).
    void MoveByUser(int64_t position);

    const CSliderModel& Model() const { return m_model; }
    bool IsThumbHot() const { return m_hot; }
    bool IsDragging() const { return m_captured; }

    QSize sizeHint() const override;

signals:
    void changed(qint64 position);
    void tracking(qint64 position);
    void thumbPosition(qint64 position);

protected:
    // Drawing of the channel (with the part up to the thumb) and of the thumb.
    virtual void PaintChannel(QPainter& painter, const QRect& channel, const QRect& thumb);
    virtual void PaintThumb(QPainter& painter, const QRect& thumb);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Moves the thumb to a new position from the user; true when it changed.
    bool MoveTo(int64_t position);
    void EndDrag();
    void UpdateHot(const QPoint& point);
    void ShowTooltip();
    // Tells assistive technology that the value changed.
    void NotifyValue();

    CSliderModel m_model;
    bool m_releaseOnly = false;
    bool m_hot = false;
    bool m_captured = false;
    bool m_movedInDrag = false;
    QPointer<QLabel> m_valueLabel;
};
