// Endpoint notifications from a private PulseAudio server: modules loaded and
// unloaded, defaults changed, properties changed.
#include <gtest/gtest.h>

#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

std::string Utf8(const std::wstring& text) {
    return ConvertUnicodeToUTF8(text);
}

// On the shared server other tests load modules too: each test looks only at
// its own endpoints.
TEST(PulseNotifications, ModuleLoadAndUnloadAreReported) {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
    auto log = std::make_shared<kmtest::NotificationLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(log), S_OK);

    kmtest::PipeSource pipe;
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe, {{"device.description", "First"}}), S_OK);
    const std::string id = Utf8(pipe.Id());
    ASSERT_TRUE(log->WaitFor("added " + id));
    ASSERT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
    ASSERT_TRUE(log->WaitFor("state " + id + " 4"));
    std::shared_ptr<kmAudioEndpoint> gone;
    ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), gone), S_OK);
    EXPECT_EQ(gone->GetState(), KM_DEVICE_STATE_NOTPRESENT);
    std::wstring name;
    ASSERT_EQ(gone->GetFriendlyName(name), S_OK);
    EXPECT_EQ(name, L"First"); // the last known name
    std::shared_ptr<kmAudioClient> client;
    EXPECT_EQ(gone->ActivateClient(client), KM_AUDIO_E_DEVICE_INVALIDATED);
    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    ASSERT_EQ(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_NOTPRESENT, endpoints), S_OK);
    bool listed = false;
    for (const auto& e : endpoints)
        listed = listed || e->GetId() == pipe.Id();
    EXPECT_TRUE(listed);

    // The same source again: the endpoint comes back.
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe, {{"device.description", "First"}}), S_OK);
    ASSERT_TRUE(log->WaitFor("state " + id + " 1"));
    std::vector<std::string> lines;
    for (const auto& line : log->LinesOf(pipe.Id())) {
        // it may become the default source meanwhile; PipeWire's pulse server
        // also reports its own bookkeeping properties (object.serial) of a new source
        if (!line.starts_with("default") && !line.starts_with("property"))
            lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"added " + id, "state " + id + " 4", "state " + id + " 1"}));

    // A property changed on the server (PipeWire's pulse server has no command
    // line interface to change one with).
    if (!kmtest::OnPipeWire()) {
        ASSERT_TRUE(kmtest::ServerCommand(enumerator, "update-source-proplist " + pipe.name +
                                                          " device.description=Second"));
        ASSERT_TRUE(log->WaitFor("property " + id + " device.description"));
        ASSERT_EQ(gone->GetFriendlyName(name), S_OK);
        EXPECT_EQ(name, L"Second");
    }

    // A sink brings its monitor, which is no endpoint and reports nothing.
    const std::string sink = kmtest::UniqueName("kmnote");
    const int module = kmtest::LoadNullSink(enumerator, sink);
    ASSERT_GE(module, 0);
    ASSERT_TRUE(log->WaitFor("added sink:" + sink));
    ASSERT_EQ(kmAudioUnloadModule(enumerator, static_cast<uint32_t>(module)), S_OK);
    ASSERT_TRUE(log->WaitFor("state sink:" + sink + " 4"));
    EXPECT_TRUE(log->LinesOf(L"source:" + ConvertUTF8ToUnicode(sink) + L".monitor").empty());

    ASSERT_EQ(enumerator->UnregisterNotificationClient(log), S_OK);
    const size_t before = log->Lines().size();
    ASSERT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
    // a second, registered client sees the unload; the first one hears nothing more
    auto other = std::make_shared<kmtest::NotificationLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(other), S_OK);
    kmtest::PipeSource third;
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, third), S_OK);
    ASSERT_TRUE(other->WaitFor("added " + Utf8(third.Id())));
    EXPECT_EQ(log->Lines().size(), before);
    EXPECT_EQ(enumerator->UnregisterNotificationClient(log), KM_AUDIO_E_NOTFOUND);
    EXPECT_EQ(kmAudioUnloadModule(enumerator, third.module), S_OK);
}

// Default changes touch the whole server: this test has a server of its own.
TEST(PulseNotifications, DefaultChangesAreReportedOncePerRole) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok());
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, server.Options()), S_OK) << server.Log();
    auto log = std::make_shared<kmtest::NotificationLog>();
    ASSERT_EQ(enumerator->RegisterNotificationClient(log), S_OK);
    std::shared_ptr<kmAudioEndpoint> def;
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Capture, kmRole::Console, def), KM_AUDIO_E_NOTFOUND)
        << "the only source is a monitor";

    ASSERT_GE(kmtest::LoadNullSink(enumerator, "second"), 0);
    ASSERT_EQ(kmtest::Pactl(server.Address(), {"set-default-sink", "second"}), 0);
    for (int role = 0; role < 3; ++role)
        EXPECT_TRUE(log->WaitFor("default 0 " + std::to_string(role) + " sink:second"));
    ASSERT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Multimedia, def), S_OK);
    EXPECT_EQ(def->GetId(), L"sink:second");

    kmtest::PipeSource pipe;
    pipe.name = "mic";
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe), S_OK);
    ASSERT_EQ(kmtest::Pactl(server.Address(), {"set-default-source", "mic"}), 0);
    EXPECT_TRUE(log->WaitFor("default 1 2 source:mic"));
    ASSERT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Capture, kmRole::Console, def), S_OK);
    EXPECT_EQ(def->GetId(), L"source:mic");
    // A monitor as the default source: no capture default.
    ASSERT_EQ(kmtest::Pactl(server.Address(), {"set-default-source", "km_null.monitor"}), 0);
    EXPECT_TRUE(log->WaitFor("default 1 2 "));
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Capture, kmRole::Console, def), KM_AUDIO_E_NOTFOUND);

    std::vector<std::string> defaults;
    for (const auto& line : log->Lines()) {
        if (line.starts_with("default"))
            defaults.push_back(line);
    }
    EXPECT_EQ(defaults, (std::vector<std::string>{"default 0 0 sink:second", "default 0 1 sink:second",
                                                  "default 0 2 sink:second", "default 1 0 source:mic",
                                                  "default 1 1 source:mic", "default 1 2 source:mic",
                                                  "default 1 0 ", "default 1 1 ", "default 1 2 "}));
}

} // namespace
