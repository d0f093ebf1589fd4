/*
 * Gives plugins three plain functions that read live values from the application's engine. The
 * engine is asked for anew at each call, and without one they return zero.
 */
#include "kmPluginHostTable.h"

#include <algorithm>
#include <vector>

#include "CkmVoxBenchApp.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace {

CKMAudioEngine* Engine() {
    CkmVoxBenchApp* app = kmApp();
    return app ? app->Engine() : nullptr;
}

int32_t CopySpectrum(float* power, int32_t count) {
    CKMAudioEngine* engine = Engine();
    if (engine == nullptr || power == nullptr || count <= 0)
        return 0;
    // CopySpectrumIn is given no length, so it fills a local buffer first; the caller gets at most
    // count values, capped at KM_PLUGIN_SPECTRUM_BINS.
    std::vector<float> held(KM_PLUGIN_TRANSFORM_SIZE);
    if (!engine->CopySpectrumIn(held.data(), nullptr))
        return 0;
    const int32_t copied = std::min<int32_t>(count, KM_PLUGIN_SPECTRUM_BINS);
    std::copy_n(held.begin(), copied, power);
    return copied;
}

float GetInputLevel() {
    CKMAudioEngine* engine = Engine();
    return engine ? std::clamp(engine->GetPeakCapture(), 0.0f, 100.0f) : 0.0f;
}

int32_t IsMonitoring() {
    CKMAudioEngine* engine = Engine();
    return engine && engine->IsStarted() ? 1 : 0;
}

const _KM_PLUGIN_HOST kHost{sizeof(_KM_PLUGIN_HOST), KM_PLUGIN_HOST_VERSION, CopySpectrum, GetInputLevel,
                            IsMonitoring};

} // namespace

const _KM_PLUGIN_HOST& kmPluginHostTable() {
    return kHost;
}
