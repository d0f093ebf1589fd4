#include "CVoxStudioLook.h"

#include "kmStudioLook/kmViewSettings.h"

namespace kmVoxStudioLook {

void Apply(CKMAudioEngine& engine, CKMCorePeakWnd& meter, CKMCoreSpectrumWnd& spectrum,
           CKMCoreWaveformWnd& waveform, int waveMode, int spectrumMode) {
    // The studio's start-up with nothing stored: every default, but the two modes asked for.
    kmViewTargets to;
    to.engine = &engine;
    to.peak = &meter;
    to.waveform = &waveform;
    to.spectrum = &spectrum;
    kmApplyViewSettingsAtStart(
        [waveMode, spectrumMode](kmSetting setting) {
            if (setting == kmSetting::ModeWave)
                return static_cast<double>(waveMode);
            if (setting == kmSetting::ModeSpectrum)
                return static_cast<double>(spectrumMode);
            return kmSettingDefOf(setting).numberDefault;
        },
        to);
}

} // namespace kmVoxStudioLook
