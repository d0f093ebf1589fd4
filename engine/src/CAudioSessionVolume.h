// Watches the monitoring output's audio session (this process's session on the
// opened output) and tells the studio when another party, such as the system
// mixer, changes its volume or mute: message KM_MSG_RENDER_VOLUME_CHANGED with
// the volume's 32-bit float pattern in the low half of wParam and the mute
// state as lParam. Changes that carry KM_ENGINE_EVENT_CONTEXT are the engine's
// own (SetRenderVol) and are not reported.
//
// The render side creates one for each opened output and destroys it with the
// stream; destruction unregisters, after which no event call runs or comes.
#pragma once

#include <memory>

#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioEngine/IKmNotifyTarget.h"
#include "kmPlatform/kmAudioEndpoint.h"
#include "kmPlatform/kmAudioEnumerator.h"
#include "kmPlatform/kmAudioSessionVolume.h"

class CAudioSessionVolume final : public IRenderSessionSink {
public:
    // A sink posting to target (null: it posts nothing), bound to the session
    // on endpoint, or on the default console output when endpoint is null (the
    // enumerator answers that). S_OK with the sink in `sink`; otherwise the
    // failure code and no sink.
    static HRESULT CreateInstance(IKmNotifyTarget* target, std::unique_ptr<CAudioSessionVolume>& sink,
                                  const std::shared_ptr<kmAudioEndpoint>& endpoint,
                                  const std::shared_ptr<kmAudioEnumerator>& enumerator);
    ~CAudioSessionVolume() override;
    CAudioSessionVolume(const CAudioSessionVolume&) = delete;
    CAudioSessionVolume& operator=(const CAudioSessionVolume&) = delete;

    // Registers for the session's events (once; needs a target).
    void EnableNotifications() override;
    std::shared_ptr<kmAudioSessionVolume> GetSimpleVolume() const override { return m_volume; }
    bool IsRegistered() const;

private:
    class Events;

    explicit CAudioSessionVolume(IKmNotifyTarget* target);
    HRESULT Bind(const std::shared_ptr<kmAudioEndpoint>& endpoint,
                 const std::shared_ptr<kmAudioEnumerator>& enumerator);

    IKmNotifyTarget* m_target;
    std::shared_ptr<Events> m_events;               // what the session calls
    std::shared_ptr<kmAudioSessionVolume> m_volume; // the session: its volume and events
};
