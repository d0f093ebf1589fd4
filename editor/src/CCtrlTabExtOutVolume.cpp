/*
 * Controls the output volume with one vertical slider and two buttons, for the normal level and
 * for mute. All three end in Apply, which stores the byte, moves the slider, updates the text and
 * sends the command. Loading goes through Read and ShowValues instead, and these send nothing
 * themselves. The byte runs against the slider, so PositionOf and OnSliderReleased each subtract
 * from the same maximum.
 */
#include "kmEditor/CCtrlTabExtOutVolume.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "kmEditor/CImageSlider.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

// Byte 0 gives the highest position and KM_LEVEL_O_MAX gives 0. Larger bytes are held at 0, so the
// slider never gets a negative position.
int64_t PositionOf(uint8_t volume) {
    return std::clamp<int64_t>(KM_LEVEL_O_MAX - int64_t(volume), 0, KM_LEVEL_O_MAX);
}

QLabel* ScaleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Using a palette role instead of a fixed colour lets the text follow the widget's palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

CCtrlTabExtOutVolume::CCtrlTabExtOutVolume(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_OUT_VOLUME, 404, {OUT_VOLUME}, &CCtrlTabExtOutVolume::Read, parent) {
    QGroupBox* group = MakeGroup(kmEditorLiteral("Output volume"), Body());

    m_slider = new CImageSlider(kmImage::SliderChannel, group);
    m_slider->SetOrientation(CSliderModel::Vertical);
    m_slider->SetRange(0, KM_LEVEL_O_MAX);
    m_slider->SetReleaseOnly(true);
    m_slider->setFixedWidth(28);
    m_slider->setMinimumHeight(180);
    m_slider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_slider->SetPosition(PositionOf(0));

    m_text = MakeValueText(QStringLiteral("- 100.0 dB"), group);
    m_slider->SetValueLabel(m_text);
    m_normal = new QPushButton(kmEditorLiteral("Normal, 0 dB"), group);
    m_mute = new QPushButton(kmEditorLiteral("Mute"), group);
    // Both buttons get at least 150 pixels, and a button whose label needs more keeps its own
    // larger width.
    for (QPushButton* b : {m_normal, m_mute})
        b->setMinimumWidth(std::max(b->sizeHint().width(), 150));

    // As on the level page: the value above its slider, the buttons below; here
    // the slider's two ends carry their levels beside them.
    auto* ends = new QVBoxLayout;
    // The label for byte 0 stands at the top and the one for KM_LEVEL_O_MAX at the bottom,
    // matching the reversed scale of PositionOf.
    ends->addWidget(ScaleLabel(QString::fromStdWString(kmLevelTextO(0)), group), 0, Qt::AlignRight);
    ends->addStretch();
    ends->addWidget(ScaleLabel(QString::fromStdWString(kmLevelTextO(KM_LEVEL_O_MAX)), group), 0,
                    Qt::AlignRight);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addLayout(ends, 1);
    sliderRow->addWidget(m_slider);
    sliderRow->addStretch(1);

    auto* column = new QVBoxLayout(group);
    column->setSpacing(8);
    column->addWidget(m_text);
    column->addLayout(sliderRow, 1);
    column->addSpacing(4);
    column->addWidget(m_normal);
    column->addWidget(m_mute);

    auto* layout = new QHBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch(1);

    connect(m_slider, &CMediaSlider::changed, this, &CCtrlTabExtOutVolume::OnSliderReleased);
    connect(m_normal, &QPushButton::clicked, this,
            [this] { Apply(KM_LEVEL_O_NORMAL, PositionOf(KM_LEVEL_O_NORMAL)); });
    // The muted slider rests one step above the bottom; the text tells "Mute".
    connect(m_mute, &QPushButton::clicked, this, [this] { Apply(KM_LEVEL_O_MUTE, 1); });
    // The controls must all exist by now, since ShowValues uses the slider and the text.
    ShowValues();
}

// The result of the call is not checked and the stored byte is replaced each time, so the previous
// volume does not survive a failed read.
void CCtrlTabExtOutVolume::Read(CMicDevice& device, DspParams& values) {
    uint8_t volume = 0; // a failed read shows 0, the loudest setting
    device.Get_Ext_OutVolume(volume);
    values[OUT_VOLUME] = volume;
}

void CCtrlTabExtOutVolume::ShowValues() {
    // The position comes from the byte alone. The special resting place that the mute button
    // passes to Apply is not used after a load.
    m_slider->SetPosition(PositionOf(Value(OUT_VOLUME)));
    m_text->setText(QString::fromStdWString(kmLevelTextO(Value(OUT_VOLUME))));
}

void CCtrlTabExtOutVolume::OnSliderReleased(qint64 position) {
    // The clamp keeps the subtraction within 0 to KM_LEVEL_O_MAX, so the cast to a byte cannot
    // wrap below zero.
    Apply(static_cast<uint8_t>(KM_LEVEL_O_MAX - std::clamp<int64_t>(position, 0, KM_LEVEL_O_MAX)), position);
}

// The position is a separate argument because mute does not take it from PositionOf; the other
// callers pass a position that matches the byte.
void CCtrlTabExtOutVolume::Apply(uint8_t volume, int64_t position) {
    SetValue(OUT_VOLUME, volume);
    m_slider->SetPosition(position);
    m_text->setText(QString::fromStdWString(kmLevelTextO(volume)));
    Send([volume](CMicDevice& d) { return d.SetExtOutVolume(volume); });
}
