#include "CVoxStudioLook.h"

#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreSpectrumWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace kmVoxStudioLook {

namespace {

// The studio's defaults, colours as 0x00BBGGRR.
constexpr unsigned long kAxis = 0x808080;
constexpr unsigned long kBackground = 0x363636;
constexpr unsigned long kPeakMin = 0xEDDAC3, kPeakMid = 0x00FFFF, kPeakMax = 0x0000FF;
constexpr int kWaveScale = 480;
constexpr unsigned long kWaveIn = 0xEDDAC3, kWaveOut = 0xEDDAC3;
constexpr int kWindowFunction = 4; // Blackman
constexpr int kSpectrumBound = 80;
constexpr unsigned long kSpectrumIn = 0xEDDAC3, kSpectrumOut = 0xEDDAC3;
constexpr unsigned long kHoldIn = 0x3232C8, kHoldOut = 0x3232C8;
constexpr unsigned long kLpf = 0x00FFFF, kHpf1 = 0xFF00FF, kHpf2 = 0xFFFF00, kEq = 0x0080FF;
constexpr unsigned long kMarkerGroups = 0;
constexpr int kShowInOnly = 1;

} // namespace

void Apply(CKMAudioEngine& engine, CKMCorePeakWnd& meter, CKMCoreSpectrumWnd& spectrum,
           CKMCoreWaveformWnd& waveform, int waveMode, int spectrumMode) {
    engine.SetWaveScale(kWaveScale);
    engine.SetWhichFunction(kWindowFunction);

    meter.SetColorMIN(kPeakMin);
    meter.SetColorMID(kPeakMid);
    meter.SetColorMAX(kPeakMax);

    // The studio's direction "Reverse" (its default): the newest entry at the right.
    waveform.SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestRight);
    waveform.SetWaveScale(kWaveScale);
    waveform.SetModeWave(waveMode);
    waveform.SetShowWaveform(kShowInOnly);
    waveform.SetAxisColor(kAxis);
    waveform.SetBackgroundColor(kBackground);
    waveform.SetWaveInColor(kWaveIn);
    waveform.SetWaveOutColor(kWaveOut);

    spectrum.SetSpectrumMode(spectrumMode);
    spectrum.SetSpectrumBound(kSpectrumBound);
    spectrum.ShowSpectrum(kShowInOnly);
    spectrum.ShowSpectrumlabel(kMarkerGroups);
    spectrum.SetAxisColor(kAxis);
    spectrum.SetBackgroundColor(kBackground);
    spectrum.SetColorSpectrumIn(kSpectrumIn);
    spectrum.SetColorSpectrumOut(kSpectrumOut);
    spectrum.SetSpectrumHoldIn(kHoldIn);
    spectrum.SetSpectrumHoldOut(kHoldOut);
    spectrum.ShowSpectrumHoldIn(true);
    spectrum.ShowSpectrumHoldOut(true);
    spectrum.SetColorSpectrum_LPF(kLpf);
    spectrum.SetColorSpectrum_HPF_1(kHpf1);
    spectrum.SetColorSpectrum_HPF_2(kHpf2);
    spectrum.SetColorSpectrum_EQ(kEq);
    // The stored input opacity only preselects the studio's palette at start:
    // the view keeps its own fill opacity.
}

} // namespace kmVoxStudioLook
