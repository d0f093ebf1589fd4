#include "kmEditor/CCtrlTabExtOutVolume.h"

#include <QGridLayout>
#include <QGroupBox>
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

int64_t PositionOf(uint8_t volume) {
    return std::clamp<int64_t>(KM_LEVEL_O_MAX - int64_t(volume), 0, KM_LEVEL_O_MAX);
}

QLabel* ScaleLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

CCtrlTabExtOutVolume::CCtrlTabExtOutVolume(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_OUT_VOLUME, 404, {OUT_VOLUME}, parent) {
    QGroupBox* group = MakeGroup(kmEditorLiteral("Output volume"), Body());

    m_slider = new CImageSlider(kmImage::SliderChannel, group);
    m_slider->SetOrientation(CSliderModel::Vertical);
    m_slider->SetRange(0, KM_LEVEL_O_MAX);
    m_slider->SetReleaseOnly(true);
    m_slider->setFixedSize(28, 212);
    m_slider->SetPosition(PositionOf(0));

    m_text = new QLabel(group);
    QFont big = m_text->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_text->setFont(big);
    m_text->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("- 100.0 dB")));
    m_normal = new QPushButton(kmEditorLiteral("Normal, 0 dB"), group);
    m_mute = new QPushButton(kmEditorLiteral("Mute"), group);

    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(14);
    grid->addWidget(ScaleLabel(QString::fromStdWString(kmLevelTextO(0)), group), 0, 0,
                    Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(ScaleLabel(QString::fromStdWString(kmLevelTextO(KM_LEVEL_O_MAX)), group), 2, 0,
                    Qt::AlignRight | Qt::AlignBottom);
    grid->addWidget(m_slider, 0, 1, 3, 1);
    grid->addWidget(m_text, 0, 2, Qt::AlignLeft | Qt::AlignTop);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addSpacing(6);
    for (QPushButton* b : {m_normal, m_mute})
        b->setMinimumWidth(std::max(b->sizeHint().width(), 140));
    buttons->addWidget(m_normal);
    buttons->addWidget(m_mute);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 2);
    grid->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();

    connect(m_slider, &CMediaSlider::changed, this, &CCtrlTabExtOutVolume::OnSliderReleased);
    connect(m_normal, &QPushButton::clicked, this,
            [this] { Apply(KM_LEVEL_O_NORMAL, PositionOf(KM_LEVEL_O_NORMAL)); });
    // The muted slider rests one step above the bottom; the text tells "Mute".
    connect(m_mute, &QPushButton::clicked, this, [this] { Apply(KM_LEVEL_O_MUTE, 1); });
    ShowValues();
}

void CCtrlTabExtOutVolume::Load(CMicDevice& device) {
    uint8_t volume = 0; // a failed read shows 0, the loudest setting
    device.Get_Ext_OutVolume(volume);
    SetValue(OUT_VOLUME, volume);
    ShowValues();
}

void CCtrlTabExtOutVolume::ShowValues() {
    m_slider->SetPosition(PositionOf(Value(OUT_VOLUME)));
    m_text->setText(QString::fromStdWString(kmLevelTextO(Value(OUT_VOLUME))));
}

void CCtrlTabExtOutVolume::OnSliderReleased(qint64 position) {
    Apply(static_cast<uint8_t>(KM_LEVEL_O_MAX - std::clamp<int64_t>(position, 0, KM_LEVEL_O_MAX)), position);
}

void CCtrlTabExtOutVolume::Apply(uint8_t volume, int64_t position) {
    SetValue(OUT_VOLUME, volume);
    m_slider->SetPosition(position);
    m_text->setText(QString::fromStdWString(kmLevelTextO(volume)));
    Send([volume](CMicDevice& d) { return d.SetExtOutVolume(volume); });
}
