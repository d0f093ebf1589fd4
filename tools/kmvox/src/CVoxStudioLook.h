// The studio's default view settings and colours (its settings store without
// stored values, through the studio's own view settings table), applied to
// views that kmvox draws.
#pragma once

class CKMAudioEngine;
class CKMCorePeakWnd;
class CKMCoreSpectrumWnd;
class CKMCoreWaveformWnd;

namespace kmVoxStudioLook {

// waveMode: 0 log, 1 line; spectrumMode: 0 lines, 1 bars.
void Apply(CKMAudioEngine& engine, CKMCorePeakWnd& meter, CKMCoreSpectrumWnd& spectrum,
           CKMCoreWaveformWnd& waveform, int waveMode, int spectrumMode);

} // namespace kmVoxStudioLook
