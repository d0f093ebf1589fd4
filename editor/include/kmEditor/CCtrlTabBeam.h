// The direction page: beam pattern, zoom and direction volume (DirVolume,
// DirZoom, DirBeam); models 0 to 2. The beam list carries each pattern's value;
// the beam picture shows the pattern of the page's DirBeam byte. The volume
// slider's top is the loudest setting (position = 41 - DirVolume).
#pragma once

#include "kmEditor/CCtrlTabBase.h"

class CBeamWnd;
class CImageSlider;
class QComboBox;
class QLabel;
class QPushButton;

class CCtrlTabBeam : public CCtrlTabBase {
    Q_OBJECT
public:
    explicit CCtrlTabBeam(QWidget* parent = nullptr);
    // The page's reads (on the link thread); a read that fails leaves its bytes.
    static void Read(CMicDevice& device, DspParams& values);

    QComboBox* BeamList() const { return m_beamList; }
    CBeamWnd* BeamPicture() const { return m_picture; }
    CImageSlider* VolumeSlider() const { return m_volume; }
    QLabel* VolumeText() const { return m_volumeText; }
    QPushButton* NormalButton() const { return m_normal; }
    CImageSlider* ZoomSlider() const { return m_zoom; }
    QLabel* ZoomText() const { return m_zoomText; }

protected:
    void ShowValues() override;

private:
    void OnBeamSelected(int index);
    // Stores DirVolume, shows it with the slider at `position`, sends it.
    void SetVolume(uint8_t volume, int64_t position);
    void OnZoomReleased(qint64 position);

    QComboBox* m_beamList;
    CBeamWnd* m_picture;
    CImageSlider* m_volume;
    QLabel* m_volumeText;
    QPushButton* m_normal;
    CImageSlider* m_zoom;
    QLabel* m_zoomText;
};
