/*
 * Lets the user set the direction beam, its volume and its zoom, and shows the chosen beam as a
 * picture. Read fills the three stored bytes from one device call, and ShowValues turns them into
 * slider positions, texts and a list selection. Each user action runs the reverse path: it stores
 * the byte, refreshes its own control and sends one command for that byte alone. The volume slider
 * runs against its byte, while the zoom slider runs with it.
 */
#include "kmEditor/CCtrlTabBeam.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "kmEditor/CBeamWnd.h"
#include "kmEditor/CImageSlider.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

constexpr int kZoomMax = 255;

// The scale is reversed: byte 0 gives the highest position and KM_LEVEL_D_MAX gives position 0. A
// byte above that maximum is held at 0 rather than giving a negative position.
int64_t VolumePosition(uint8_t volume) {
    return std::clamp<int64_t>(KM_LEVEL_D_MAX - int64_t(volume), 0, KM_LEVEL_D_MAX);
}

QString LevelTextD(uint8_t volume) {
    return QString::fromStdWString(kmLevelTextD(volume));
}

CImageSlider* VerticalSlider(int64_t maximum, QWidget* parent) {
    auto* slider = new CImageSlider(kmImage::SliderChannel, parent);
    slider->SetOrientation(CSliderModel::Vertical);
    slider->SetRange(0, maximum);
    slider->SetReleaseOnly(true);
    slider->setFixedWidth(28);
    slider->setMinimumHeight(120);
    return slider;
}

} // namespace

CCtrlTabBeam::CCtrlTabBeam(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_DIRECTION, 403, {DirVolume, DirZoom, DirBeam}, &CCtrlTabBeam::Read, parent) {
    QGroupBox* beamBox = MakeGroup(kmEditorLiteral("Direction beam"), Body());
    m_beamList = new QComboBox(beamBox);
    // Each item carries its beam value as data. ShowValues and OnBeamSelected go by that data, so
    // neither depends on an item's place in the list.
    for (size_t value = 0; value < kBeamNames.size(); ++value)
        m_beamList->addItem(QString::fromWCharArray(kBeamNames[value]), int(value));
    m_beamList->setCurrentIndex(0);
    m_picture = new CBeamWnd(beamBox);
    m_picture->setFixedSize((CBeamWnd::kDesignSize * 1.75).toSize());
    auto* beamColumn = new QVBoxLayout(beamBox);
    beamColumn->addWidget(m_beamList);
    beamColumn->addSpacing(4);
    beamColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    beamColumn->addStretch();

    QGroupBox* volumeBox = MakeGroup(kmEditorLiteral("Direction volume"), Body());
    m_volumeText = MakeValueText(QStringLiteral("- 25.0 dB"), volumeBox);
    m_volume = VerticalSlider(KM_LEVEL_D_MAX, volumeBox);
    m_normal = new QPushButton(kmEditorLiteral("Normal, 0 dB"), volumeBox);
    m_volume->SetValueLabel(m_volumeText);
    auto* volumeColumn = new QVBoxLayout(volumeBox);
    volumeColumn->addWidget(m_volumeText);
    volumeColumn->addWidget(m_volume, 1, Qt::AlignHCenter);
    volumeColumn->addWidget(m_normal);

    QGroupBox* zoomBox = MakeGroup(kmEditorLiteral("Direction zoom"), Body());
    m_zoomText = MakeValueText(QStringLiteral("- 25.0 dB"), zoomBox);
    m_zoom = VerticalSlider(kZoomMax, zoomBox);
    m_zoom->SetValueLabel(m_zoomText);
    auto* zoomColumn = new QVBoxLayout(zoomBox);
    zoomColumn->addWidget(m_zoomText);
    zoomColumn->addWidget(m_zoom, 1, Qt::AlignHCenter);
    // Level with the volume's button, so that both sliders have the same length.
    zoomColumn->addSpacing(m_normal->sizeHint().height() + volumeColumn->spacing());

    auto* layout = new QHBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(beamBox);
    layout->addWidget(volumeBox);
    layout->addWidget(zoomBox);
    layout->addStretch();

    // The signals are connected after the list is filled, so the initial selection does not send a
    // beam to the device.
    connect(m_beamList, &QComboBox::currentIndexChanged, this, &CCtrlTabBeam::OnBeamSelected);
    connect(m_volume, &CMediaSlider::changed, this, [this](qint64 p) {
        const int64_t position = std::clamp<int64_t>(p, 0, KM_LEVEL_D_MAX);
        // This undoes VolumePosition: position 0 gives KM_LEVEL_D_MAX and the top position gives
        // 0. The clamp above keeps the difference within that range before it is narrowed to a
        // byte.
        SetVolume(static_cast<uint8_t>(KM_LEVEL_D_MAX - position), position);
    });
    connect(m_normal, &QPushButton::clicked, this,
            [this] { SetVolume(KM_LEVEL_D_NORMAL, VolumePosition(KM_LEVEL_D_NORMAL)); });
    connect(m_zoom, &CMediaSlider::changed, this, &CCtrlTabBeam::OnZoomReleased);
    ShowValues();
}

void CCtrlTabBeam::Read(CMicDevice& device, DspParams& values) {
    uint8_t volume = values[DirVolume], zoom = values[DirZoom], beam = values[DirBeam];
    // The call works on local copies, and these are stored only on S_OK. If it fails after
    // changing some of its outputs, the earlier three values still stand together.
    if (device.GetDirection(volume, zoom, beam) == S_OK) {
        values[DirVolume] = volume;
        values[DirZoom] = zoom;
        values[DirBeam] = beam;
    }
}

void CCtrlTabBeam::ShowValues() {
    m_picture->SetBeam(Value(DirBeam));
    m_volume->SetPosition(VolumePosition(Value(DirVolume)));
    m_volumeText->setText(LevelTextD(Value(DirVolume)));
    m_zoom->SetPosition(Value(DirZoom));
    m_zoomText->setText(QString::number(Value(DirZoom)));
    // A value without an item leaves the selection as it was.
    const int index = m_beamList->findData(int(Value(DirBeam)));
    if (index >= 0) {
        // Changing the index emits currentIndexChanged. Unblocked, it would run OnBeamSelected and
        // send the value just loaded back to the device.
        const QSignalBlocker quiet(m_beamList);
        m_beamList->setCurrentIndex(index);
    }
}

void CCtrlTabBeam::OnBeamSelected(int index) {
    // Qt reports index -1 when the list has no current item, and then there is no beam to send.
    if (index < 0)
        return;
    const uint8_t beam = static_cast<uint8_t>(m_beamList->itemData(index).toInt());
    SetValue(DirBeam, beam);
    m_picture->SetBeam(beam);
    // The command holds its own copy of the byte, so later edits on the page cannot change what it
    // sends.
    Send([beam](CMicDevice& d) { return d.SetDirBeam(beam); });
}

// Serves both the slider and the normal button. The caller gives byte and position as a matching
// pair, since this method does not derive one from the other.
void CCtrlTabBeam::SetVolume(uint8_t volume, int64_t position) {
    SetValue(DirVolume, volume);
    m_volume->SetPosition(position);
    m_volumeText->setText(LevelTextD(volume));
    Send([volume](CMicDevice& d) { return d.SetDirVolume(volume); });
}

void CCtrlTabBeam::OnZoomReleased(qint64 position) {
    // Clamping must come before the cast: a position of 300 becomes 255, whereas the cast alone
    // would wrap it to 44.
    const uint8_t zoom = static_cast<uint8_t>(std::clamp<int64_t>(position, 0, kZoomMax));
    SetValue(DirZoom, zoom);
    // The slider is set from the clamped byte, so the handle, the text and the sent value agree.
    m_zoom->SetPosition(zoom);
    m_zoomText->setText(QString::number(zoom));
    Send([zoom](CMicDevice& d) { return d.SetDirZoom(zoom); });
}
