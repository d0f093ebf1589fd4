// Endpoints of a real (private) PulseAudio server: enumeration, defaults,
// lookups, properties and container ids, mix formats, the shared connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmUsb.h"
#include "kmSupport/kmConvert.h"
#include "kmTestKit/kmTestPulse.h"

namespace {

// Drives the endpoint interface against a running server. A typical test creates an enumerator,
// loads a pipe source as a stand-alone microphone, finds it again by its id, checks what the
// endpoint reports and unloads the module. Most tests use the shared server, so they look for
// their own endpoints and not for exact lists; the test that counts connections starts a server of
// its own, and the last one names an address where none listens. Ids reduces endpoint lists to the
// ids the matchers compare.
std::vector<std::wstring> Ids(const std::vector<std::shared_ptr<kmAudioEndpoint>>& endpoints) {
    std::vector<std::wstring> ids;
    for (const auto& e : endpoints)
        ids.push_back(e->GetId());
    return ids;
}

TEST(PulseEnumeration, SinksSourcesAndTheDefaultOutput) {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
    kmtest::PipeSource pipe;
    ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe), S_OK);

    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    ASSERT_EQ(enumerator->EnumEndpoints(kmDataFlow::Render, KM_DEVICE_STATE_ACTIVE, endpoints), S_OK);
    EXPECT_THAT(Ids(endpoints), ::testing::Contains(L"sink:km_null"));
    ASSERT_EQ(enumerator->EnumEndpoints(kmDataFlow::Capture, KM_DEVICE_STATE_ACTIVE, endpoints), S_OK);
    const auto captureIds = Ids(endpoints);
    EXPECT_THAT(captureIds, ::testing::Contains(pipe.Id()));
    // The null sink on this server has a monitor source, so this loop has something to catch if
    // monitors were ever listed.
    for (const auto& id : captureIds)
        EXPECT_FALSE(id.ends_with(L".monitor")) << ConvertUnicodeToUTF8(id);
    for (const auto& e : endpoints)
        EXPECT_EQ(e->GetDataFlow(), kmDataFlow::Capture);
    ASSERT_EQ(enumerator->EnumEndpoints(kmDataFlow::All, KM_DEVICE_STATE_ACTIVE, endpoints), S_OK);
    EXPECT_THAT(Ids(endpoints), ::testing::IsSupersetOf({std::wstring(L"sink:km_null"), pipe.Id()}));

    // PulseAudio has one default sink and no roles of this kind, so all three must lead to the
    // same endpoint.
    for (kmRole role : {kmRole::Console, kmRole::Multimedia, kmRole::Communications}) {
        std::shared_ptr<kmAudioEndpoint> def;
        ASSERT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, role, def), S_OK);
        EXPECT_EQ(def->GetId(), L"sink:km_null");
        EXPECT_EQ(def->GetState(), KM_DEVICE_STATE_ACTIVE);
        std::wstring name;
        ASSERT_EQ(def->GetFriendlyName(name), S_OK);
        EXPECT_EQ(name, L"KmNullOutput");
    }

    // A monitor is reachable by its id, though it is listed nowhere.
    std::shared_ptr<kmAudioEndpoint> monitor;
    ASSERT_EQ(enumerator->GetEndpoint(L"source:km_null.monitor", monitor), S_OK);
    EXPECT_EQ(monitor->GetDataFlow(), kmDataFlow::Capture);
    // A well-formed id that no device has is "not found", while arguments that make no sense are
    // invalid: 0x10 as a state mask, or a default for All, which names no single direction.
    EXPECT_EQ(enumerator->GetEndpoint(L"sink:no_such_sink", monitor), KM_AUDIO_E_NOTFOUND);
    EXPECT_EQ(enumerator->EnumEndpoints(kmDataFlow::Render, 0x10, endpoints), E_INVALIDARG);
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::All, kmRole::Console, monitor), E_INVALIDARG);
    EXPECT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
}

// Properties reach the endpoint exactly, whatever their text, and the
// container id comes from the USB device path of "sysfs.path".
TEST(PulseEnumeration, PropertiesAndContainerIds) {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
    // The path runs through the USB interface "9-1:1.0" down to the sound card. The container
    // belongs to the device above it, so the expected id is made from the part ending in
    // "usb9/9-1".
    const std::string sysfs = "/devices/virtual/kmmicsim/usb9/9-1/9-1:1.0/sound/card9";
    struct Case {
        std::vector<std::pair<std::string, std::string>> properties;
        HRESULT containerResult;
        GUID container;
        std::wstring friendlyName;
    } cases[] = {
        {{{"sysfs.path", sysfs}, {"device.description", "Kelmarine Mic"}},
         S_OK,
         kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-1"),
         L"Kelmarine Mic"},
        // quotes, backslashes and an attempt to add a module argument stay text
        {{{"device.description", "Mic \"A\" it's \\ source_name=evil file=/tmp/x"}},
         KM_AUDIO_E_NOTFOUND,
         GUID{},
         L"Mic \"A\" it's \\ source_name=evil file=/tmp/x"},
        // a bus path names no USB device path
        {{{"device.bus_path", "pci-0000:00:14.0-usb-0:2:1.0"}, {"device.description", "Bus"}},
         KM_AUDIO_E_NOTFOUND,
         GUID{},
         L"Bus"},
    };
    for (const Case& c : cases) {
        // PipeWire's pulse server (0.3.65) keeps the escaping backslashes of a
        // module argument in the value: there such a text stays text (nothing is
        // injected) but does not come back exactly.
        const bool escaped = c.friendlyName.find_first_of(L"\"'\\") != std::wstring::npos;
        // Here only the absence of a source called "evil" is checked, then the case is left: the
        // exact comparisons below would fail on the kept backslashes.
        if (escaped && kmtest::OnPipeWire()) {
            kmtest::PipeSource pipe;
            ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe, c.properties), S_OK);
            EXPECT_EQ(kmtest::IndexOf(kmtest::SharedServer(), "sources", "evil"), -1);
            EXPECT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
            continue;
        }
        kmtest::PipeSource pipe;
        ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe, c.properties), S_OK);
        std::shared_ptr<kmAudioEndpoint> endpoint;
        ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), endpoint), S_OK);
        std::wstring name;
        ASSERT_EQ(endpoint->GetFriendlyName(name), S_OK);
        EXPECT_EQ(name, c.friendlyName);
        // Not initialised on purpose of the check: comparing it below even for a failed call
        // requires GetContainerId to write an empty GUID along with its error.
        GUID container;
        EXPECT_EQ(endpoint->GetContainerId(container), c.containerResult);
        EXPECT_EQ(container, c.container);
        for (const auto& [key, value] : c.properties) {
            std::string got;
            ASSERT_EQ(endpoint->GetProperty(key, got), S_OK) << key;
            EXPECT_EQ(got, value);
        }
        std::string none;
        EXPECT_EQ(endpoint->GetProperty("km.no.such.key", none), KM_AUDIO_E_NOTFOUND);
        // Had the description been split into module arguments, its "source_name=evil" would have
        // given a source of that name; -1 means there is none.
        EXPECT_EQ(kmtest::IndexOf(kmtest::SharedServer(), "sources", "evil"), -1);
        EXPECT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
    }
    // A property key that is not a plain key is refused before anything is loaded.
    kmAudioPipeSource bad{
        kmtest::UniqueName("kmbad"), "/tmp/unused.fifo", "float32le", 48000, 1, {{"a b", "c"}}};
    uint32_t module;
    EXPECT_EQ(kmAudioLoadPipeSource(enumerator, bad, module), E_INVALIDARG);
}

// An endpoint without "sysfs.path" (PipeWire may leave it out) is paired
// through its ALSA card number and the card's folder in sysfs.
TEST(PulseEnumeration, WithoutASysfsPathTheCardNumberFindsTheContainer) {
    // A small copy of the sysfs layout under a unique name, so that runs side by side do not share
    // a folder.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / kmtest::UniqueName("kmsysfs");
    const std::filesystem::path card = root / "devices/virtual/kmmicsim/usb9/9-2/9-2:1.0/sound/card7";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(root / "class/sound");
    // The link is relative, as in sysfs itself: from "class/sound" the two steps up lead to the
    // root, and the rest leads down to the card's folder under "devices".
    std::filesystem::create_directory_symlink("../../devices/virtual/kmmicsim/usb9/9-2/9-2:1.0/sound/card7",
                                              root / "class/sound/card7");
    // The environment belongs to the whole process, so the variable is taken back at the end,
    // before the folder it points to is removed.
    setenv("KM_SYSFS_ROOT", root.c_str(), 1);
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
    // For card 7 the lookup goes from "class/sound/card7" through the link to the USB device
    // "9-2". The expected id is made from the path without the temporary root, so that prefix must
    // be cut off before the id is computed.
    const struct {
        std::string key, value;
        HRESULT result;
        GUID container;
    } cases[] = {
        {"alsa.card", "7", S_OK, kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-2")},
        {"api.alsa.card", "7", S_OK, kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-2")},
        {"alsa.card", "8", KM_AUDIO_E_NOTFOUND, GUID{}},      // no such card
        {"alsa.card", "7/../7", KM_AUDIO_E_NOTFOUND, GUID{}}, // no number: no path is made of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        kmtest::PipeSource pipe;
        ASSERT_EQ(kmtest::LoadPipeSource(enumerator, pipe, {{c.key, c.value}}), S_OK);
        std::shared_ptr<kmAudioEndpoint> endpoint;
        ASSERT_EQ(enumerator->GetEndpoint(pipe.Id(), endpoint), S_OK);
        GUID container;
        EXPECT_EQ(endpoint->GetContainerId(container), c.result);
        EXPECT_EQ(container, c.container);
        EXPECT_EQ(kmAudioUnloadModule(enumerator, pipe.module), S_OK);
    }
    unsetenv("KM_SYSFS_ROOT");
    // With an error code remove_all does not throw, so a failed cleanup does not fail the test. It
    // removes the link itself and does not follow it.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

TEST(PulseEnumeration, MixFormatFollowsTheDevice) {
    std::shared_ptr<kmAudioEnumerator> enumerator;
    ASSERT_EQ(kmAudioCreateEnumerator(enumerator, kmtest::SharedOptions()), S_OK);
    // The first three fields describe the source, the rest what the client must offer. The mask is
    // 0x4 (front centre) for one channel and 0x3 (front left and right) for two.
    struct Case {
        const char* format;
        uint32_t rate, channels;
        uint16_t bits;
        GUID subFormat;
        uint32_t mask;
    } cases[] = {
        {"float32le", 48000, 1, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x4},
        {"s16le", 44100, 2, 16, KSDATAFORMAT_SUBTYPE_PCM, 0x3},
        {"s32le", 96000, 2, 32, KSDATAFORMAT_SUBTYPE_PCM, 0x3},
        {"u8", 8000, 1, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 0x4}, // offered as float
    };
    for (const Case& c : cases) {
        kmAudioPipeSource sampleSpec{kmtest::UniqueName("kmfmt"), "", c.format, c.rate, c.channels, {}};
        // The path is built from the unique source name, so it can only be set once the name
        // exists.
        sampleSpec.pipePath = "/tmp/" + sampleSpec.sourceName + ".fifo";
        uint32_t module;
        ASSERT_EQ(kmAudioLoadPipeSource(enumerator, sampleSpec, module), S_OK) << c.format;
        const std::wstring id = L"source:" + ConvertUTF8ToUnicode(sampleSpec.sourceName);
        std::shared_ptr<kmAudioEndpoint> endpoint;
        // The load may return before the enumerator knows the new source, so the lookup is
        // repeated until it succeeds; the last try leaves the endpoint filled.
        ASSERT_TRUE(kmtest::WaitUntil([&] { return SUCCEEDED(enumerator->GetEndpoint(id, endpoint)); }));
        std::shared_ptr<kmAudioClient> client;
        ASSERT_EQ(endpoint->ActivateClient(client), S_OK);
        WAVEFORMATEXTENSIBLE w;
        ASSERT_EQ(client->GetMixFormat(w), S_OK);
        EXPECT_EQ(w.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE) << c.format;
        EXPECT_EQ(w.Format.nChannels, c.channels) << c.format;
        EXPECT_EQ(w.Format.nSamplesPerSec, c.rate) << c.format;
        EXPECT_EQ(w.Format.wBitsPerSample, c.bits) << c.format;
        // Bytes per frame: "s16le" with two channels gives 2 * 16 / 8 = 4. The "u8" source gives 1
        // * 32 / 8 = 4 as well, because the offered float sample counts, not the device's byte.
        EXPECT_EQ(w.Format.nBlockAlign, c.channels * c.bits / 8) << c.format;
        EXPECT_EQ(w.SubFormat, c.subFormat) << c.format;
        EXPECT_EQ(w.dwChannelMask, c.mask) << c.format;
        // The mix format is always accepted.
        EXPECT_EQ(client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK, 200000, &w.Format), S_OK)
            << c.format;
        // The client goes before the module, so that no stream is left open on a source being
        // unloaded.
        client.reset();
        EXPECT_EQ(kmAudioUnloadModule(enumerator, module), S_OK);
    }
}

// Every enumerator of a process shares one connection to the server.
TEST(PulseEnumeration, EnumeratorsShareOneConnection) {
    kmtest::PulseServer server;
    ASSERT_TRUE(server.Ok());
    // Counts the lines pactl prints, one per client. pactl is itself a client while it asks, but
    // it is so in each count, and the comparisons with "before" cancel it out.
    auto clients = [&] {
        std::string out;
        kmtest::Pactl(server.Address(), {"list", "short", "clients"}, &out);
        return std::count(out.begin(), out.end(), '\n');
    };
    const auto before = clients();
    std::shared_ptr<kmAudioEnumerator> a, b;
    ASSERT_EQ(kmAudioCreateEnumerator(a, server.Options()), S_OK);
    ASSERT_EQ(kmAudioCreateEnumerator(b, server.Options()), S_OK);
    EXPECT_EQ(clients(), before + 1);
    // Both owners have to let go before the count can fall, and the server may notice the closed
    // connection a little later, hence the wait.
    a.reset();
    b.reset();
    // The last owner closes the connection.
    EXPECT_TRUE(kmtest::WaitUntil([&] { return clients() == before; }));
}

TEST(PulseEnumeration, NoServerGivesAnEnumeratorThatFailsClearly) {
    kmAudioPulseOptions options;
    options.server = "unix:/nonexistent/km/native";
    options.reconnectIntervalMs = 0;
    std::shared_ptr<kmAudioEnumerator> enumerator;
    // Creation reports the error and still hands out an enumerator, so a caller must judge by the
    // result and not by the pointer. The object then answers the calls below with the same error.
    EXPECT_EQ(kmAudioCreateEnumerator(enumerator, options), KM_AUDIO_E_SERVICE_NOT_RUNNING);
    ASSERT_TRUE(enumerator);
    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    EXPECT_EQ(enumerator->EnumEndpoints(kmDataFlow::All, KM_DEVICE_STATEMASK_ALL, endpoints),
              KM_AUDIO_E_SERVICE_NOT_RUNNING);
    std::shared_ptr<kmAudioEndpoint> endpoint;
    EXPECT_EQ(enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Console, endpoint),
              KM_AUDIO_E_SERVICE_NOT_RUNNING);
    // Without a server the answer is "service not running" and not "not found", so a caller can
    // tell a missing server from a missing device.
    EXPECT_EQ(enumerator->GetEndpoint(L"sink:km_null", endpoint), KM_AUDIO_E_SERVICE_NOT_RUNNING);
    uint32_t module;
    EXPECT_EQ(kmAudioLoadModule(enumerator, "module-null-sink", "", module), KM_AUDIO_E_SERVICE_NOT_RUNNING);
}

} // namespace
