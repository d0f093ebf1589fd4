/*
 * Turns an endpoint's state change into a report with its container id and the new state,
 * unfiltered. The enumerator is held weakly, so the watch does not keep it alive; once it is gone,
 * changes are ignored with S_OK.
 */
#include "kmEditor/CRemovalWatch.h"

CRemovalWatch::CRemovalWatch(std::weak_ptr<kmAudioEnumerator> enumerator, Report report)
    : m_enumerator(std::move(enumerator)), m_report(std::move(report)) {}

HRESULT CRemovalWatch::OnDeviceStateChanged(const std::wstring& endpointId, uint32_t newState) {
    const std::shared_ptr<kmAudioEnumerator> enumerator = m_enumerator.lock();
    if (!enumerator)
        return S_OK;
    std::shared_ptr<kmAudioEndpoint> endpoint;
    GUID containerId{};
    // An endpoint without a USB container id is no microphone of ours.
    if (enumerator->GetEndpoint(endpointId, endpoint) != S_OK || !endpoint ||
        endpoint->GetContainerId(containerId) != S_OK || containerId.IsNull())
        return S_OK;
    m_report(containerId, newState);
    return S_OK;
}
