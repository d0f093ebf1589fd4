// The engine's reactions to endpoint events. They run on the audio layer's
// notification thread; the microphone list they change is guarded by the
// engine lock, which is never held while a message is sent.
#include "kmAudioEngine/CKMAudioEngine.h"

void CKMAudioEngine::DoDeviceChange(const wchar_t* endpointId, uint32_t newState) {
    const wchar_t* id = endpointId ? endpointId : L"";
    LogInfo(L"CoreAudio: call DeviceChange, device id: %ls, state = %d", id, static_cast<int>(newState));
    if (newState == KM_DEVICE_STATE_ACTIVE) {
        FillDevicesKM();
        SendNotify(KM_MSG_MIC_LIST_CHANGED, 0, 0);
    } else if (newState == KM_DEVICE_STATE_NOTPRESENT) {
        RemoveDevice(id);
    }
    // Disabled and unplugged endpoints keep their records: nothing to do.
}

void CKMAudioEngine::DoDeviceAdded(const wchar_t*) {
    FillDevicesKM();
    SendNotify(KM_MSG_MIC_LIST_CHANGED, 0, 0);
}

void CKMAudioEngine::DoDeviceRemoved(const wchar_t* endpointId) {
    RemoveDevice(endpointId);
}

void CKMAudioEngine::DoRenderChanged(const wchar_t*) {
    PostNotify(KM_MSG_RENDER_CHANGED, 0, 0);
}

void CKMAudioEngine::DoCaptureChanged(const wchar_t*) {}
