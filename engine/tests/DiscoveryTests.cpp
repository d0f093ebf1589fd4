// Microphone discovery against simulated microphones (kmMicSim as a real
// process, its HID-to-UART side and its USB registry subtree) and the fake
// audio backend for the capture endpoints.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "CKmMicSimProcess.h"
#include "CKmRecordingNotifyTarget.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioFake/kmFakeAudio.h"
#include "kmEngineFakeSupport.h"
#include "kmEngineTestSupport.h"
#include "kmMicSimCore/kmSimMicIdentity.h"
#include "kmPlatform/CMicLock.h"
#include "kmPlatform/kmUsb.h"

namespace {

// One HidUart_GetString call as discovery made it.
struct StringCall {
    uint32_t index;
    uint32_t option;
    std::string text;
};

// The real HID-to-UART calls (served by the simulator), with every string read
// recorded and checked to happen without the engine lock; a hook may replace
// the status a string read returns.
class CHidRecorder {
public:
    using StatusHook =
        std::function<HID_UART_STATUS(uint32_t index, uint32_t option, HID_UART_STATUS status)>;

    // The lambdas keep this, so the recorder has to stay alive for as long as the engine may still
    // make HID calls through them. Each wrapper probes the engine lock before it forwards to the
    // real call.
    CHidRecorder(CKMAudioEngine& engine, StatusHook hook = {}) : m_engine(engine), m_hook(std::move(hook)) {
        kmHidUartCalls calls;
        calls.GetString = [this](uint32_t i, uint16_t vid, uint16_t pid, char* text, uint32_t option) {
            Check();
            // The real read runs first and without m_mutex. A hook then changes only the returned
            // status, never the text, so a test can present a failed or timed-out status together
            // with a string that did arrive.
            HID_UART_STATUS status = HidUart_GetString(i, vid, pid, text, option);
            std::lock_guard lock(m_mutex);
            m_strings.push_back({i, option, text});
            return m_hook ? m_hook(i, option, status) : status;
        };
        calls.GetNumDevices = [this](uint32_t* n, uint16_t vid, uint16_t pid) {
            Check();
            return HidUart_GetNumDevices(n, vid, pid);
        };
        calls.Open = [this](HID_UART_DEVICE* d, uint32_t i, uint16_t vid, uint16_t pid) {
            Check();
            return HidUart_Open(d, i, vid, pid);
        };
        calls.Read = [this](HID_UART_DEVICE d, uint8_t* b, uint32_t n, uint32_t* got) {
            Check();
            return HidUart_Read(d, b, n, got);
        };
        CKMAudioEngineTestAccess::SetHidCalls(engine, calls);
    }
    // Hands out a copy made under the mutex, so a caller can loop over it while further reads are
    // being recorded.
    std::vector<StringCall> Strings() const {
        std::lock_guard lock(m_mutex);
        return m_strings;
    }
    int CallsWithLockHeld() const { return m_lockHeld.load(); }

private:
    // Counts instead of asserting, because it runs in the middle of an engine call. The test
    // compares the total with zero afterwards.
    void Check() {
        if (!CKMAudioEngineTestAccess::EngineLockIsFree(m_engine))
            ++m_lockHeld;
    }
    CKMAudioEngine& m_engine;
    StatusHook m_hook;
    mutable std::mutex m_mutex;
    std::vector<StringCall> m_strings;
    std::atomic<int> m_lockHeld{0};
};

// The fake backend's enumerator, with every endpoint walk checked to happen
// without the engine lock.
class CCheckedEnumerator final : public kmAudioEnumerator {
public:
    // The flag and the counter are kept by reference: the fixture can switch the check off for
    // enumerators that already exist, and both must outlive this object.
    CCheckedEnumerator(std::shared_ptr<kmAudioEnumerator> inner, CKMAudioEngine& engine,
                       const std::atomic<bool>& check, std::atomic<int>& lockHeld)
        : m_inner(std::move(inner)), m_engine(engine), m_check(check), m_lockHeld(lockHeld) {}
    HRESULT EnumEndpoints(kmDataFlow flow, uint32_t mask,
                          std::vector<std::shared_ptr<kmAudioEndpoint>>& out) override {
        Check();
        return m_inner->EnumEndpoints(flow, mask, out);
    }
    HRESULT GetDefaultEndpoint(kmDataFlow flow, kmRole role, std::shared_ptr<kmAudioEndpoint>& out) override {
        Check();
        return m_inner->GetDefaultEndpoint(flow, role, out);
    }
    HRESULT GetEndpoint(const std::wstring& id, std::shared_ptr<kmAudioEndpoint>& out) override {
        Check();
        return m_inner->GetEndpoint(id, out);
    }
    // Registering and unregistering are passed on unchecked; only the endpoint lookups above count
    // towards m_lockHeld.
    HRESULT RegisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& c) override {
        return m_inner->RegisterNotificationClient(c);
    }
    HRESULT UnregisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& c) override {
        return m_inner->UnregisterNotificationClient(c);
    }

private:
    void Check() {
        // The flag is tested first, so with the check switched off the engine lock is not probed
        // at all.
        if (m_check && !CKMAudioEngineTestAccess::EngineLockIsFree(m_engine))
            ++m_lockHeld;
    }
    std::shared_ptr<kmAudioEnumerator> m_inner;
    CKMAudioEngine& m_engine;
    const std::atomic<bool>& m_check;
    std::atomic<int>& m_lockHeld;
};

// Each entry pairs a product name with one API and one firmware version, here 1 and 16 throughout.
// A microphone answering 2 and 99 therefore matches no entry even when its product name is listed.
const std::string kConfig =
    "<config>"
    "<p device_name=\"Q3000\" friendly_name=\"Kelmarine Q3000\" api=\"1\" fw=\"16\" editor=\"DspTuner1\"/>"
    "<p device_name=\"P420\" friendly_name=\"Kelmarine P420\" api=\"1\" fw=\"16\" editor=\"DspTuner1\"/>"
    "<p device_name=\"Q110\" friendly_name=\"Kelmarine Q110\" api=\"1\" fw=\"16\" editor=\"DspTuner1\"/>"
    "</config>";

// Joins a simulator process, a temporary configuration, the fake audio backend and a recording
// message target around one engine. A test calls Start first, adds endpoints if it needs them,
// then drives discovery. The engine is handed callbacks that capture the fixture, which is why the
// member order below matters.
class DiscoveryTest : public ::testing::Test {
protected:
    // Starts the simulator with these microphones and loads the test configuration.
    void Start(const std::vector<std::string>& mics) {
        // A microphone is written as serial:product:api:fw:maker, and the tail may be left out:
        // "SN-K:Q3000" answers with versions 1 and 16 and the maker KELMARINE. An ASSERT leaves
        // only this function, so callers wrap Start in ASSERT_NO_FATAL_FAILURE to stop the test as
        // well.
        ASSERT_FALSE(CKmMicSimProcess::SocketPath().empty());
        sim = std::make_unique<CKmMicSimProcess>(mics);
        ASSERT_TRUE(sim->IsRunning()) << "kmMicSim did not start";
        config.Write("config.xml", kConfig);
        // The folder has to be set after the file is written and before LoadConfig, which takes no
        // path of its own.
        CKMAudioEngineTestAccess::SetProgramFolder(engine, config.Folder());
        CKMAudioEngineTestAccess::LoadConfig(engine);
        // Every enumerator the engine asks for is wrapped, so no endpoint walk escapes the lock
        // check.
        CKMAudioEngineTestAccess::SetEnumeratorFactory(engine, [this](std::shared_ptr<kmAudioEnumerator>& e) {
            e = std::make_shared<CCheckedEnumerator>(audio.CreateEnumerator(), engine, checkLock,
                                                     walksWithLockHeld);
            return S_OK;
        });
        CKMAudioEngineTestAccess::SetNotifyTarget(engine, &target);
        // The handler probes the lock when a message arrives, which catches an engine that posts
        // while still holding its own lock.
        target.SetHandler([this](const CKmRecordingNotifyTarget::Message&) {
            if (checkLock && !CKMAudioEngineTestAccess::EngineLockIsFree(engine))
                ++messagesWithLockHeld;
        });
    }
    void TearDown() override {
        // Runs after the body of each test of this fixture, so every one of them also proves that
        // no walk and no message happened under the engine lock.
        CKMAudioEngineTestAccess::SetNotifyTarget(engine, nullptr);
        EXPECT_EQ(walksWithLockHeld.load(), 0);
        EXPECT_EQ(messagesWithLockHeld.load(), 0);
    }
    // Lists the serials in list order. The records are used without a null check, so call it only
    // while no other thread can shrink the list.
    std::vector<std::wstring> Serials() {
        std::vector<std::wstring> out;
        for (uint32_t i = 0; i < engine.GetHidCaptureDeviceCount(); ++i)
            out.push_back(engine.GetHidCaptureDevice(int(i))->GetSN());
        return out;
    }

    // Members are destroyed in reverse order: the engine goes before the counters, the message
    // target and the audio backend that its callbacks refer to. Keep it declared after them.
    kmtest::CTempDir config;
    kmFakeAudio audio;
    CKmRecordingNotifyTarget target;
    // The lock checks hold while one thread drives the engine; with several,
    // another thread may hold the lock for its own reason.
    std::atomic<bool> checkLock{true};
    std::atomic<int> walksWithLockHeld{0};
    std::atomic<int> messagesWithLockHeld{0};
    CKMAudioEngine engine;
    std::unique_ptr<CKmMicSimProcess> sim;
};

TEST_F(DiscoveryTest, KeepsConfiguredProductsOfTheMakerAndTheBridgeVendorOnly) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-K:Q3000",                          // the maker, by default
                                   "SN-S:P420:1:16:Silicon Laboratories", // the bridge's vendor
                                   "SN-L:Q3000:1:16:Logitech",            // skipped before its serial is read
                                   "SN-O:Q3000:1:16:Other Corp",          // another maker
                                   "SN-U:Unknown Product",                // not configured
                                   "SN-C:q110:1:16:kelmarine"})); // names compare without regard to case
    CHidRecorder hid(engine);
    EXPECT_TRUE(engine.FillDevicesKM());
    // Three of the six remain, in the order in which the simulator was given them.
    EXPECT_EQ(Serials(), (std::vector<std::wstring>{L"SN-K", L"SN-S", L"SN-C"}));

    const CWMAudioDevice* k = engine.GetHidCaptureDevice(0);
    EXPECT_EQ(k->GetProduct(), L"Q3000");
    EXPECT_EQ(k->GetManufacturer(), L"KELMARINE");
    EXPECT_EQ(k->GetFriendlyName(), L"Kelmarine Q3000");
    EXPECT_EQ(k->GetVerAPI(), 1);
    EXPECT_EQ(k->GetVerFW(), 16);
    // Container ids follow the one-based position in the Start list, skipped microphones included:
    // SN-K is 1 and SN-S is 2.
    EXPECT_EQ(k->GetHidContainerID(), SimContainerId(1));
    EXPECT_EQ(k->GetDevice(), nullptr); // no capture endpoint in the fake backend
    EXPECT_EQ(engine.GetHidCaptureDevice(1)->GetManufacturer(), L"Silicon Laboratories");
    EXPECT_EQ(engine.GetHidCaptureDevice(1)->GetHidContainerID(), SimContainerId(2));
    EXPECT_EQ(engine.GetHidCaptureDevice(2)->GetFriendlyName(), L"Kelmarine Q110");
    EXPECT_EQ(engine.GetHidCaptureDevice(-1), nullptr);
    EXPECT_EQ(engine.GetHidCaptureDevice(3), nullptr);

    // The Logitech bridge was asked for its manufacturer and nothing else.
    std::map<uint32_t, std::vector<uint32_t>> options;
    // The bridge is found by the text it returned, so the test does not depend on the index at
    // which it was enumerated. UINT32_MAX means it was not seen.
    uint32_t logitech = UINT32_MAX;
    for (const StringCall& call : hid.Strings()) {
        options[call.index].push_back(call.option);
        if (call.option == HID_UART_GET_MANUFACTURER_STR && call.text == "Logitech")
            logitech = call.index;
    }
    ASSERT_NE(logitech, UINT32_MAX);
    // Comparing the whole vector rules out a second manufacturer read as well as reads of the
    // serial or the product.
    EXPECT_EQ(options[logitech], std::vector<uint32_t>{HID_UART_GET_MANUFACTURER_STR});
    // All six bridges appear, so none was passed over without at least one string read.
    EXPECT_EQ(options.size(), 6u);
    EXPECT_EQ(hid.CallsWithLockHeld(), 0);
}

struct StatusCase {
    const char* name;
    uint32_t option;        // the string read whose status is replaced (0: all three)
    HID_UART_STATUS status; // what it returns instead of success
    bool listed;
};

// GoogleTest finds this overload by argument type and prints the case name in its output instead
// of the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class DiscoveryStatusTest : public DiscoveryTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DiscoveryStatusTest, AStringReadThatTimedOutStillCountsAsRead) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-1:Q3000"}));
    const StatusCase c = GetParam();
    // The hook swaps the status only where the case asks for it; an option of 0 swaps it on every
    // string read. The text still comes from the simulator, so the timed-out cases see complete
    // strings.
    CHidRecorder hid(engine, [c](uint32_t, uint32_t option, HID_UART_STATUS status) {
        return (c.option == 0 || option == c.option) ? c.status : status;
    });
    engine.FillDevicesKM();
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), c.listed ? 1u : 0u);
}

// A timeout on one string or on all of them keeps the microphone, while an I/O failure or a read
// error on a single string drops it. The case names become part of the test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DiscoveryStatusTest,
    ::testing::Values(StatusCase{"SerialTimedOut", HID_UART_GET_SERIAL_STR, HID_UART_READ_TIMED_OUT, true},
                      StatusCase{"AllTimedOut", 0, HID_UART_READ_TIMED_OUT, true},
                      StatusCase{"ProductFailed", HID_UART_GET_PRODUCT_STR, HID_UART_DEVICE_IO_FAILED, false},
                      StatusCase{"ManufacturerFailed", HID_UART_GET_MANUFACTURER_STR, HID_UART_READ_ERROR,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, TwoBridgesWithOneSerialGiveOneRecordAndASecondFillAddsNothing) {
    // The third bridge repeats the first serial in another case and with another product. The
    // earlier one wins, so the list holds SN-DUP and SN-2.
    ASSERT_NO_FATAL_FAILURE(Start({"SN-DUP:Q3000", "SN-2:P420", "sn-dup:P420"}));
    engine.FillDevicesKM();
    ASSERT_EQ(Serials(), (std::vector<std::wstring>{L"SN-DUP", L"SN-2"}));
    // Addresses are kept because equal serials would not show whether the second fill reused the
    // records or rebuilt them.
    const CWMAudioDevice* first = engine.GetHidCaptureDevice(0);
    const CWMAudioDevice* second = engine.GetHidCaptureDevice(1);
    engine.FillDevicesKM();
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    EXPECT_EQ(engine.GetHidCaptureDevice(0), first);
    EXPECT_EQ(engine.GetHidCaptureDevice(1), second);
    // Filling posts no list-changed message, even when it adds records.
    EXPECT_TRUE(target.Messages().empty());
}

TEST_F(DiscoveryTest, AMicrophoneAnotherProgramTalksToIsListedWithoutOpeningIt) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-E:Q3000:1:16", "SN-F:P420:4:18"}));
    int opens = 0;
    kmHidUartCalls calls;
    // Counts the opens and then passes them on, so the versions are still read from the simulator.
    calls.Open = [&opens](HID_UART_DEVICE* d, uint32_t i, uint16_t vid, uint16_t pid) {
        ++opens;
        return HidUart_Open(d, i, vid, pid);
    };
    CKMAudioEngineTestAccess::SetHidCalls(engine, calls);
    engine.FillDevicesKM(); // the versions are read once
    ASSERT_EQ(opens, 2);

    CMicLock editor; // the editor holds SN-E
    std::string error;
    // The lock is taken under "sn-e" for a microphone listed as SN-E, so lock names must ignore
    // case too. The zero timeout means it has to be free at once.
    ASSERT_TRUE(editor.Acquire(L"sn-e", std::chrono::milliseconds(0), error)) << error;
    // Without the clear, the fill would find both serials already listed and the open count would
    // prove nothing. Afterwards only SN-F is opened, which takes the count from 2 to 3.
    engine.ClearDeviceKM();
    engine.FillDevicesKM();
    EXPECT_EQ(opens, 3) << "only the free microphone was opened";
    ASSERT_EQ(Serials(), (std::vector<std::wstring>{L"SN-E", L"SN-F"}));
    const CWMAudioDevice* held = engine.GetHidCaptureDevice(0);
    // SN-E was not opened this time, so its versions can only come from the first fill and must
    // outlive the clear. The friendly name depends on them, as it is looked up by product and
    // versions.
    EXPECT_EQ(held->GetVerAPI(), 1) << "the versions it answered before";
    EXPECT_EQ(held->GetVerFW(), 16);
    EXPECT_EQ(held->GetFriendlyName(), L"Kelmarine Q3000");
}

TEST_F(DiscoveryTest, VersionsMatchingNoEntryGiveAnEmptyFriendlyName) {
    // The product is configured, but only for versions 1 and 16. The microphone is still listed,
    // with its real versions and no friendly name.
    ASSERT_NO_FATAL_FAILURE(Start({"SN-V:Q3000:2:99"}));
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    const CWMAudioDevice* mic = engine.GetHidCaptureDevice(0);
    EXPECT_EQ(mic->GetVerAPI(), 2);
    EXPECT_EQ(mic->GetVerFW(), 99);
    EXPECT_EQ(mic->GetFriendlyName(), L"");
    EXPECT_EQ(mic->GetProduct(), L"Q3000");
}

TEST_F(DiscoveryTest, ARecordBeingEditedSurvivesClearsAtTheSameAddress) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-E:Q3000", "SN-F:P420"}));
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    CWMAudioDevice* edited = engine.GetHidCaptureDevice(0);
    // The mark makes ClearDeviceKM keep this record, so a pointer held by an editor stays valid
    // across a refresh.
    edited->MarkEditNow(true);
    engine.GetHidCaptureDevice(1)->SetFriendlyName(L"stale"); // tells an old record from a new one

    engine.ClearDeviceKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    EXPECT_EQ(engine.GetHidCaptureDevice(0), edited);
    EXPECT_EQ(edited->GetSN(), L"SN-E");

    engine.FillDevicesKM(); // a refresh: the edited one is not listed twice, the other comes back new
    ASSERT_EQ(Serials(), (std::vector<std::wstring>{L"SN-E", L"SN-F"}));
    EXPECT_EQ(engine.GetHidCaptureDevice(0), edited);
    EXPECT_EQ(engine.GetHidCaptureDevice(1)->GetFriendlyName(), L"Kelmarine P420");

    // With the mark gone the next clear removes the record, and the edited pointer must not be
    // used after it.
    edited->MarkEditNow(false);
    engine.ClearDeviceKM();
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 0u);
}

TEST_F(DiscoveryTest, AMicrophoneIsPairedWithTheCaptureEndpointOfItsContainer) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-A:Q3000", "SN-B:P420", "SN-C:Q110"}));
    // An endpoint whose device path belongs to a PCI sound card, so it matches no microphone's
    // container.
    kmFakeEndpointSpec builtin;
    builtin.id = L"source:builtin";
    builtin.friendlyName = L"Built-in Audio";
    builtin.properties["sysfs.path"] = "/devices/pci0000:00/0000:00:1f.3/sound/card0";
    audio.AddEndpoint(builtin);
    kmFakeEndpointSpec output = MicEndpoint(L"sink:b", 2, L"Speaker (P420)");
    output.flow = kmDataFlow::Render; // same container, but no capture endpoint
    audio.AddEndpoint(output);
    audio.AddEndpoint(MicEndpoint(L"source:b", 2, L"Microphone (P420)"));
    kmFakeEndpointSpec gone = MicEndpoint(L"source:c", 3, L"Microphone (Q110)");
    gone.state = KM_DEVICE_STATE_NOTPRESENT; // not active: not paired
    audio.AddEndpoint(gone);

    engine.FillDevicesKM();
    ASSERT_EQ(Serials(), (std::vector<std::wstring>{L"SN-A", L"SN-B", L"SN-C"}));
    // SN-A is listed without a device because no endpoint was added for container 1. SN-C has none
    // because its endpoint is not present.
    EXPECT_EQ(engine.GetHidCaptureDevice(0)->GetDevice(), nullptr);
    const CWMAudioDevice* b = engine.GetHidCaptureDevice(1);
    ASSERT_NE(b->GetDevice(), nullptr);
    EXPECT_EQ(b->GetDevice()->GetId(), L"source:b");
    EXPECT_EQ(b->GetName(), L"Microphone (P420)");
    EXPECT_EQ(b->GetHidContainerID(), SimContainerId(2));
    EXPECT_EQ(engine.GetHidCaptureDevice(2)->GetDevice(), nullptr);
    EXPECT_EQ(engine.GetHidCaptureDevice(2)->GetName(), L"");

    // FindHidDevice on its own: the caller gets a reference of its own.
    std::wstring name;
    const auto endpoint = engine.FindHidDevice(SimContainerId(2), name);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->GetId(), L"source:b");
    EXPECT_EQ(name, L"Microphone (P420)");
    // The preset text shows that a failed lookup returns null and leaves the caller's name
    // untouched.
    name = L"unchanged";
    EXPECT_EQ(engine.FindHidDevice(SimContainerId(1), name), nullptr);
    EXPECT_EQ(name, L"unchanged");
}

TEST_F(DiscoveryTest, RemoveDeviceDropsOnlyTheMicrophoneOfThatEndpointAndPostsOnce) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-A:Q3000", "SN-B:P420"}));
    audio.AddEndpoint(MicEndpoint(L"source:a", 1, L"Microphone (Q3000)"));
    audio.AddEndpoint(MicEndpoint(L"source:b", 2, L"Microphone (P420)"));
    kmFakeEndpointSpec card;
    card.id = L"source:card";
    card.friendlyName = L"Line In";
    card.properties["sysfs.path"] = "/devices/pci0000:00/0000:00:1f.3/sound/card0";
    audio.AddEndpoint(card);
    kmFakeEndpointSpec virtualSource;
    virtualSource.id = L"source:virtual"; // no device path: no container id
    audio.AddEndpoint(virtualSource);
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    // Kept to show later that the surviving record is the same object and was not rebuilt by the
    // removal.
    const CWMAudioDevice* a = engine.GetHidCaptureDevice(0);

    // Sound cards that are no listed microphone, and an unknown id: nothing changes, nothing is sent.
    for (const wchar_t* id : {L"source:card", L"source:virtual", L"source:unknown", L""})
        engine.RemoveDevice(id);
    EXPECT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    EXPECT_TRUE(target.Messages().empty());

    // The fake backend marks the endpoint as not present before the engine is told, as when a
    // microphone is unplugged.
    audio.SetState(L"source:b", KM_DEVICE_STATE_NOTPRESENT);
    engine.RemoveDevice(L"source:b");
    EXPECT_EQ(Serials(), std::vector<std::wstring>{L"SN-A"});
    EXPECT_EQ(engine.GetHidCaptureDevice(0), a);
    // The whole message list is compared, so one removal must give exactly one message, and the
    // four calls above none.
    const std::vector<CKmRecordingNotifyTarget::Message> expected{{KM_MSG_MIC_LIST_CHANGED, 1, 0, false}};
    EXPECT_EQ(target.Messages(), expected);

    engine.RemoveDevice(L"source:b"); // already gone: nothing more
    EXPECT_EQ(target.Messages(), expected);
}

TEST_F(DiscoveryTest, ACopyOfARecordSharesItsEndpoint) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-A:Q3000"}));
    audio.AddEndpoint(MicEndpoint(L"source:a", 1, L"Microphone (Q3000)"));
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 1u);
    const CWMAudioDevice* listed = engine.GetHidCaptureDevice(0);
    // A weak reference watches the endpoint without owning it. A shared one would keep it alive
    // and make the later checks meaningless.
    const std::weak_ptr<kmAudioEndpoint> endpoint = listed->GetDeviceRef();
    ASSERT_FALSE(endpoint.expired());
    CWMAudioDevice copy(*listed);
    EXPECT_EQ(copy.GetDevice(), listed->GetDevice());
    EXPECT_EQ(copy.GetSN(), L"SN-A");
    EXPECT_EQ(copy.GetHidContainerID(), listed->GetHidContainerID());
    CWMAudioDevice assigned;
    assigned = copy;
    // The listed pointer dangles from here on, so the checks below use only the copies.
    engine.ClearDeviceKM(); // the listed record goes; the copies keep the endpoint
    EXPECT_FALSE(endpoint.expired());
    EXPECT_EQ(assigned.GetDevice(), copy.GetDevice());
    // Clearing one copy drops its own reference and serial. The endpoint lives on because the
    // assigned copy still holds it.
    copy.Clear();
    EXPECT_EQ(copy.GetDevice(), nullptr);
    EXPECT_EQ(copy.GetSN(), L"");
    EXPECT_FALSE(endpoint.expired());
}

// Notifications on the audio layer's own thread fill and shrink the list (as
// the engine's notification sink will) while this thread reads it and clears
// it. Run under ThreadSanitizer this shows the list's locking.
class CListFollower final : public kmAudioNotificationClient {
public:
    explicit CListFollower(CKMAudioEngine& engine) : m_engine(engine) {}
    // Only the active and not-present states change the list; other states are acknowledged and
    // ignored.
    HRESULT OnDeviceStateChanged(const std::wstring& id, uint32_t state) override {
        if (state == KM_DEVICE_STATE_ACTIVE)
            m_engine.FillDevicesKM();
        else if (state == KM_DEVICE_STATE_NOTPRESENT)
            m_engine.RemoveDevice(id.c_str());
        return S_OK;
    }
    HRESULT OnDeviceAdded(const std::wstring&) override {
        m_engine.FillDevicesKM();
        return S_OK;
    }
    HRESULT OnDeviceRemoved(const std::wstring& id) override {
        m_engine.RemoveDevice(id.c_str());
        return S_OK;
    }
    HRESULT OnDefaultDeviceChanged(kmDataFlow, kmRole, const std::wstring&) override { return S_OK; }
    HRESULT OnPropertyValueChanged(const std::wstring&, const std::string&) override { return S_OK; }

private:
    CKMAudioEngine& m_engine;
};

TEST_F(DiscoveryTest, NotificationThreadFillsTheListWhileItIsRead) {
    ASSERT_NO_FATAL_FAILURE(Start({"SN-KEEP:Q3000", "SN-MOVE:P420"}));
    audio.AddEndpoint(MicEndpoint(L"source:keep", 1, L"Microphone (Q3000)"));
    engine.FillDevicesKM();
    ASSERT_EQ(engine.GetHidCaptureDeviceCount(), 2u);
    CWMAudioDevice* keep = engine.GetHidCaptureDevice(0);
    // SN-MOVE may be freed by the other thread at any moment, so its record is never dereferenced
    // while both run. SN-KEEP is safe to read because the mark protects it from clears and the
    // follower removes only the endpoint being toggled.
    keep->MarkEditNow(true); // survives this thread's clears; the only record read here

    // Must be off before the second thread starts: a lock held by the other thread would otherwise
    // be counted as an error here.
    checkLock = false;
    audio.SetAsyncNotifications(true);
    auto follower = std::make_shared<CListFollower>(engine);
    // Comes straight from the fake backend, not through the checking wrapper, and is kept so that
    // the same follower can be unregistered at the end.
    const auto enumerator = audio.CreateEnumerator();
    ASSERT_EQ(enumerator->RegisterNotificationClient(follower), S_OK);

    std::atomic<bool> done{false};
    // One arrival and six down-and-up cycles drive the follower. The last state is active, and
    // done is set only after the wait for pending notifications.
    std::thread changer([&] {
        audio.AddEndpoint(MicEndpoint(L"source:move", 2, L"Microphone (P420)"));
        for (int i = 0; i < 6; ++i) {
            audio.SetState(L"source:move", KM_DEVICE_STATE_NOTPRESENT);
            audio.SetState(L"source:move", KM_DEVICE_STATE_ACTIVE);
        }
        audio.WaitNotifications(30000);
        done = true;
    });
    size_t reads = 0;
    while (!done) {
        const uint32_t count = engine.GetHidCaptureDeviceCount();
        for (uint32_t i = 0; i < count; ++i)
            engine.GetHidCaptureDevice(int(i)); // may be null once the list shrank
        CWMAudioDevice* first = engine.GetHidCaptureDevice(0);
        EXPECT_EQ(first, keep);
        // EXPECT does not stop the test, so the record is read only if it is the protected one.
        if (first == keep) {
            EXPECT_EQ(first->GetSN(), L"SN-KEEP");
        }
        // Clearing every 50th pass makes this thread compete with the follower for the list. A
        // clear may take SN-MOVE before a removal does, so the number of messages varies from run
        // to run and only their content can be checked.
        if (++reads % 50 == 0)
            engine.ClearDeviceKM();
        std::this_thread::yield();
    }
    changer.join();
    ASSERT_EQ(enumerator->UnregisterNotificationClient(follower), S_OK);

    // The last clear may have left SN-MOVE out, so one more fill, with the follower already
    // unregistered, gives a fixed end state to compare.
    engine.FillDevicesKM();
    ASSERT_EQ(Serials(), (std::vector<std::wstring>{L"SN-KEEP", L"SN-MOVE"}));
    ASSERT_NE(engine.GetHidCaptureDevice(1)->GetDevice(), nullptr);
    EXPECT_EQ(engine.GetHidCaptureDevice(1)->GetDevice()->GetId(), L"source:move");
    // Each removal RemoveDevice made posted one message, and nothing else came.
    for (const auto& m : target.Messages())
        EXPECT_EQ(m, (CKmRecordingNotifyTarget::Message{KM_MSG_MIC_LIST_CHANGED, 1, 0, false}));
    keep->MarkEditNow(false);
}

} // namespace
