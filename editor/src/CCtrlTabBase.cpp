/*
 * Gives the parameter pages their shared frame, painted title and body widget, and ties their
 * controls to a parameter model. Loading runs from Load through the reader given to the
 * constructor, and the model's loaded signal then calls ShowValues, where the derived page copies
 * the stored bytes into its controls. Edits travel the other way: the derived page stores a byte
 * with SetValue and hands a device command to Send.
 */
#include "kmEditor/CCtrlTabBase.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CProfile.h"

namespace {
constexpr int kFrameWidth = 2;
}

CCtrlTabBase::CCtrlTabBase(uint32_t pageBit, int titleId, std::vector<kmMic::Field> fields,
                           CParamModel::Reader reader, QWidget* parent)
    : QWidget(parent), m_pageBit(pageBit), m_titleId(titleId), m_fields(std::move(fields)), m_reader(reader) {
    // The override in the derived page runs, because ShowValues is dispatched virtually. SetModel
    // drops only connections to the model it replaces.
    connect(&m_ownModel, &CParamModel::loaded, this, &CCtrlTabBase::ShowValues);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, kmUi::Colors().panel);
    setPalette(p);

    // The header is a placeholder: the page paints its title into its rectangle.
    m_header = new QWidget(this);
    QFont caption = font();
    caption.setBold(true);
    caption.setPointSizeF(caption.pointSizeF() * 1.15);
    m_header->setFont(caption);
    m_header->setFixedHeight(QFontMetrics(caption).height() + 14);
    // Mouse events over the title go to the page itself, as if the header were not there.
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_body = new QWidget(this);
    const kmUi::ThemeColors& c = kmUi::Colors();
    m_body->setStyleSheet(
        QStringLiteral(
            "QGroupBox { border: 1px solid %1; border-radius: 4px; margin-top: 0.8em; padding: 8px 6px 4px "
            "6px; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: %2; }"
            "QGroupBox::title:disabled { color: %3; }")
            .arg(c.border.name(), c.textDim.name(), c.textDisabled.name()));

    auto* layout = new QVBoxLayout(this);
    // The frame width is part of each margin so that no child covers the border drawn by
    // paintEvent.
    layout->setContentsMargins(kFrameWidth + 10, kFrameWidth + 4, kFrameWidth + 10, kFrameWidth + 10);
    layout->setSpacing(6);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
}

QString CCtrlTabBase::Title() const {
    return kmEditorText(m_titleId).trimmed();
}

// Only the body is disabled, not the page, so paintEvent needs m_enabled to know that the title
// must be dimmed.
void CCtrlTabBase::EnablePage(bool enable) {
    m_enabled = enable;
    m_body->setEnabled(enable);
}

// The old model is disconnected first; otherwise its later loads would still refresh this page.
// ModelChanged comes last so that it sees the new model, which may be null.
void CCtrlTabBase::SetModel(CParamModel* model) {
    if (m_model != nullptr)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model != nullptr)
        connect(m_model, &CParamModel::loaded, this, &CCtrlTabBase::ShowValues);
    ModelChanged();
}

void CCtrlTabBase::Load() {
    Model()->Load({m_reader});
}

void CCtrlTabBase::Send(std::function<HRESULT(CMicDevice&)> command) {
    Model()->Send(std::move(command));
}

QGroupBox* CCtrlTabBase::MakeGroup(const QString& title, QWidget* parent) {
    return new QGroupBox(title, parent);
}

QLabel* CCtrlTabBase::MakeValueText(const QString& widest, QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    label->setFont(big);
    label->setAlignment(Qt::AlignCenter);
    // Reserving room for the widest text keeps the layout from shifting as the value changes.
    label->setMinimumWidth(QFontMetrics(big).horizontalAdvance(widest) + 8);
    return label;
}

void CCtrlTabBase::Fill(CProfile& profile, int model) const {
    for (kmMic::Field f : m_fields)
        if (kmMic::ModelHasField(model, f))
            profile.values[f] = std::to_wstring(Value(f));
}

void CCtrlTabBase::Freeze() {
    // The zeros must be stored before ShowValues, which draws the controls from the stored values.
    for (kmMic::Field f : m_fields)
        SetValue(f, 0);
    ShowValues();
    EnablePage(false);
}

void CCtrlTabBase::paintEvent(QPaintEvent*) {
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPainter painter(this);
    painter.setPen(QPen(c.border, kFrameWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle moves in by half the width, here 1 pixel, to
    // keep the whole line inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(kFrameWidth / 2.0, kFrameWidth / 2.0, -kFrameWidth / 2.0,
                                             -kFrameWidth / 2.0));

    const QRect title = m_header->geometry();
    painter.setFont(m_header->font());
    painter.setPen(isEnabled() && m_enabled ? c.text : c.textDisabled);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, Title());
    painter.setPen(QPen(c.border, 1));
    painter.drawLine(title.left(), title.bottom(), title.right(), title.bottom());
}
