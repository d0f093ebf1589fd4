// The volume of a process's session on one endpoint (every stream the process
// opens there) and the events that report its changes.
//
// Levels are linear 0.0 to 1.0 on the system mixer's scale (1.0 is the
// server's normal volume, 0.5 the mixer's 50 %). Every change is reported to
// the registered event clients, with the event context the change carried: a
// change this process made carries the context it passed; a change made by
// anyone else (the system mixer, another program) carries the null GUID.
#pragma once

#include <memory>

#include "kmAudioTypes.h"

class kmAudioSessionEvents {
public:
    virtual ~kmAudioSessionEvents() = default;
    // The session's volume or mute changed.
    virtual void OnSimpleVolumeChanged(float newVolume, bool newMute, const GUID& eventContext) = 0;
    // The endpoint went away or the sound server stopped; the session is dead.
    virtual void OnSessionDisconnected() {}
};

class kmAudioSessionVolume {
public:
    virtual ~kmAudioSessionVolume() = default;
    // eventContext may be null (reported as the null GUID).
    virtual HRESULT SetMasterVolume(float level, const GUID* eventContext) = 0;
    virtual HRESULT GetMasterVolume(float& level) = 0;
    virtual HRESULT SetMute(bool mute, const GUID* eventContext) = 0;
    virtual HRESULT GetMute(bool& mute) = 0;

    // Events come on the layer's notification thread. After Unregister returns,
    // no call to that client is running or will come.
    virtual HRESULT RegisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) = 0;
    virtual HRESULT UnregisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) = 0;
};
