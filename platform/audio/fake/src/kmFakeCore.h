// What the fakes of the audio layer share: the state a test drives through
// kmFakeAudio (endpoints, streams, sessions, notification clients, failures to
// inject) under one mutex, and the factories of the fakes, one file each:
// kmFakeEnumerator.cpp, kmFakeEndpoint.cpp, kmFakeClient.cpp (capture and render
// streams), kmFakeMeter.cpp, kmFakeSession.cpp. Private to the library.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmAudioFake/kmFakeAudio.h"
#include "kmPlatform/kmAudioNotifier.h"
#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioSessionVolume.h"

namespace kmFake {

struct FakePacket {
    std::vector<uint8_t> bytes;
    uint32_t frames;
    uint32_t flags;
};

struct FakeStream {
    std::wstring id;
    kmDataFlow flow = kmDataFlow::Capture;
    bool initialized = false;
    bool started = false;
    uint32_t streamFlags = 0;
    int64_t duration = 0;
    WAVEFORMATEXTENSIBLE format{};
    uint32_t bufferFrames = 0;
    std::shared_ptr<kmAudioEvent> event;
    // capture
    std::deque<FakePacket> packets;
    bool packetOut = false;
    // render
    uint32_t padding = 0;
    std::vector<uint8_t> staging;
    bool bufferOut = false;
    uint32_t requested = 0;
    std::vector<kmFakeRenderedPacket> rendered;
};

struct FakeSessionState {
    float level = 1.0f;
    bool mute = false;
    std::vector<kmFakeVolumeChange> changes;
    std::vector<std::shared_ptr<kmAudioSessionEvents>> events;
};

struct FakeEndpointState {
    kmFakeEndpointSpec sampleSpec;
    bool deleted = false;
    float peak = 0.0f;
    FakeSessionState session;
    std::weak_ptr<FakeStream> newest;
};

} // namespace kmFake

struct kmFakeAudio::Core : std::enable_shared_from_this<kmFakeAudio::Core> {
    mutable std::mutex mutex;
    std::map<std::wstring, kmFake::FakeEndpointState> endpoints;
    std::vector<std::wstring> order; // the order endpoints were first added
    std::wstring defaults[2];        // render, capture
    std::vector<std::shared_ptr<kmAudioNotificationClient>> clients;
    std::map<kmFakeAudioOp, std::deque<HRESULT>> failures;
    std::unique_ptr<kmAudioNotifier> notifier; // set: asynchronous delivery

    // Calls to deliver once the lock is released.
    using Delivery = std::vector<std::pair<const void*, std::function<void()>>>;

    HRESULT Take(kmFakeAudioOp op) { // lock held
        auto it = failures.find(op);
        if (it == failures.end() || it->second.empty())
            return S_OK;
        const HRESULT hr = it->second.front();
        it->second.pop_front();
        return hr;
    }

    void Deliver(Delivery& calls) { // lock not held
        for (auto& [target, call] : calls) {
            std::unique_lock lock(mutex);
            kmAudioNotifier* async = notifier.get();
            lock.unlock();
            if (async != nullptr)
                async->Post(target, std::move(call));
            else
                call();
        }
        calls.clear();
    }

    void Notify(Delivery& calls, const std::function<void(kmAudioNotificationClient&)>& call) { // lock held
        for (const auto& client : clients)
            calls.emplace_back(client.get(), [client, call] { call(*client); });
    }

    void NotifyVolume(Delivery& calls, kmFake::FakeSessionState& session, const GUID& context) { // lock held
        for (const auto& events : session.events) {
            const float level = session.level;
            const bool mute = session.mute;
            calls.emplace_back(events.get(), [events, level, mute, context] {
                events->OnSimpleVolumeChanged(level, mute, context);
            });
        }
    }

    kmFake::FakeEndpointState* Find(const std::wstring& id) { // lock held
        auto it = endpoints.find(id);
        return it == endpoints.end() ? nullptr : &it->second;
    }

    std::shared_ptr<kmFake::FakeStream> Newest(const std::wstring& id) const { // lock held
        auto it = endpoints.find(id);
        return it == endpoints.end() ? nullptr : it->second.newest.lock();
    }

    bool Alive(const std::wstring& id) { // lock held
        kmFake::FakeEndpointState* e = Find(id);
        return e != nullptr && !e->deleted && e->sampleSpec.state == KM_DEVICE_STATE_ACTIVE;
    }
};

namespace kmFake {

using Core = kmFakeAudio::Core;

std::shared_ptr<kmAudioEnumerator> MakeEnumerator(std::shared_ptr<Core> core);
std::shared_ptr<kmAudioEndpoint> MakeEndpoint(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow);
std::shared_ptr<kmAudioClient> MakeClient(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow);
std::shared_ptr<kmAudioPeakMeter> MakeMeter(std::shared_ptr<Core> core, std::wstring id);
std::shared_ptr<kmAudioSessionVolume> MakeSession(std::shared_ptr<Core> core, std::wstring id);

} // namespace kmFake
