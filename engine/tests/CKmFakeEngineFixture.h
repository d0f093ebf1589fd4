// An engine on the fake audio layer beside simulated microphones (kmMicSim for
// their HID side): a config.xml that knows the Q3000, render endpoints (the
// first the default), asynchronous notifications and a captured log. A test
// adds its capture endpoints (MicEndpoint) before the engine starts.
#pragma once

#include <string>
#include <vector>

#include "CKmMicSimProcess.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioFake/kmFakeAudio.h"
#include "kmEngineTestSupport.h"
#include "kmTestKit/kmTestFiles.h"

class CKmFakeEngineFixture {
protected:
    CKmFakeEngineFixture(const std::vector<std::string>& mics, const std::vector<std::wstring>& outputs)
        : sim(mics) {
        config.Write("config.xml", "<config><p device_name=\"Q3000\" friendly_name=\"Kelmarine Q3000\" "
                                   "api=\"1\" fw=\"16\"/></config>");
        for (const auto& id : outputs) {
            kmFakeEndpointSpec output;
            output.id = id;
            output.flow = kmDataFlow::Render;
            output.friendlyName = id;
            fake.AddEndpoint(output);
        }
        fake.SetDefault(kmDataFlow::Render, outputs.front());
        fake.SetAsyncNotifications(true);
        engine.SetLog(log.Log());
        CKMAudioEngineTestAccess::SetProgramFolder(engine, config.Folder());
        CKMAudioEngineTestAccess::SetEnumeratorFactory(engine, [this](std::shared_ptr<kmAudioEnumerator>& e) {
            e = fake.CreateEnumerator();
            return S_OK;
        });
    }

    CKmMicSimProcess sim;
    kmtest::CTempDir config;
    kmFakeAudio fake;
    CKmLogCapture log;
    CKMAudioEngine engine;
};
