/*
 * Sends a microphone its default reset, waits through a set number of pauses that an observer can
 * follow, then starts the device again; the result is that of the reset command alone, whatever
 * the restart does.
 */
#include "kmEditorCore/CDeviceResetFlow.h"

#include <thread>

namespace {

void Pause(std::chrono::milliseconds d) {
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
}

} // namespace

CDeviceResetFlow::CDeviceResetFlow(IMicLink& link, kmResetSettings settings)
    : m_link(link), m_settings(settings) {}

HRESULT CDeviceResetFlow::Run(int deviceNumber, IResetObserver* observer) {
    const HRESULT hr = m_link.ResetDefault();
    Pause(m_settings.afterCommand);
    for (int pass = 0; pass < m_settings.passes; ++pass) {
        if (observer)
            observer->OnResetProgress(pass);
        Pause(m_settings.passPause);
    }
    Pause(m_settings.restartPause);
    m_link.StartDevice(deviceNumber);
    Pause(m_settings.restartPause);
    return hr;
}
