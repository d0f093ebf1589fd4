// A sink or source of the sound server as an endpoint. It reads the
// connection's cache, so it answers even after its device went away.
#pragma once

#include <memory>
#include <string>

#include "kmPlatform/kmAudioEndpoint.h"

class kmPulseContext;

class kmPulseEndpoint : public kmAudioEndpoint {
public:
    kmPulseEndpoint(std::shared_ptr<kmPulseContext> context, std::wstring id, kmDataFlow flow);

    std::wstring GetId() const override { return m_id; }
    uint32_t GetState() const override;
    kmDataFlow GetDataFlow() const override { return m_flow; }
    HRESULT GetFriendlyName(std::wstring& name) const override;
    HRESULT GetContainerId(GUID& containerId) const override;
    HRESULT GetProperty(const std::string& key, std::string& value) const override;
    HRESULT ActivateClient(std::shared_ptr<kmAudioClient>& client) override;
    HRESULT ActivatePeakMeter(std::shared_ptr<kmAudioPeakMeter>& meter) override;
    HRESULT GetSessionVolume(std::shared_ptr<kmAudioSessionVolume>& session) override;

private:
    const std::shared_ptr<kmPulseContext> m_context;
    const std::wstring m_id;
    const kmDataFlow m_flow;
};
