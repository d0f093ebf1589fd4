// The simulated bridge without a socket: its frame handler called directly, as
// the socket server calls it for a client.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "kmMicSimCore/CMicSimBridge.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmMicSimProtocol.h"
#include "kmTestKit/kmTestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace kmMicSim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kClient = 7;
constexpr uint64_t kOtherClient = 8;

class SimBridge : public ::testing::Test {
protected:
    void SetUp() override { Start({}); }

    void Start(kmMicSimSettings settings) {
        m_bridge.reset();
        settings.restartTime = 0ms;
        m_bridge = std::make_unique<CMicSimBridge>(
            m_dir / "sysfs",
            std::vector<kmSimMicIdentity>{{"SN1", "Q3100", "KELMARINE", 1, 16},
                                          {"SN2", "CP2114 USB-Audio Bridge", "Silicon Laboratories", 2, 33}},
            settings);
        std::string error;
        ASSERT_TRUE(m_bridge->Start(error)) << error;
    }

    // One frame of a client; the reply's status, its payload in reply.
    uint8_t Ask(uint8_t code, const CPayloadWriter& payload, Bytes& reply, uint64_t client = kClient) {
        uint8_t status = 0xEE;
        reply.clear();
        EXPECT_TRUE(m_bridge->OnFrame(client, code, payload.Bytes(), status, reply));
        return status;
    }
    uint32_t Open(uint32_t index) {
        Bytes reply;
        EXPECT_EQ(Ask(REQ_OPEN, CPayloadWriter().U32(index).U16(0).U16(0), reply), HID_UART_SUCCESS);
        return CPayloadReader(reply).U32();
    }
    uint32_t Count() {
        Bytes reply;
        EXPECT_EQ(Ask(REQ_COUNT, CPayloadWriter().U16(0).U16(0), reply), HID_UART_SUCCESS);
        return CPayloadReader(reply).U32();
    }
    // A request written on the connection, then what the microphone answered by then.
    Bytes Exchange(uint32_t id, const Bytes& request, uint32_t readTimeoutMs = 0) {
        Bytes reply;
        EXPECT_EQ(Ask(REQ_WRITE, CPayloadWriter().U32(id).Raw(request), reply), HID_UART_SUCCESS);
        EXPECT_EQ(CPayloadReader(reply).U32(), request.size());
        Ask(REQ_READ, CPayloadWriter().U32(id).U32(1000).U32(readTimeoutMs), reply);
        return reply;
    }
    uint8_t Control(uint8_t code, const std::string& serial, std::string& text, uint32_t n = 0) {
        CPayloadWriter payload;
        if (code == CTL_FAIL || code == CTL_SHORT || code == CTL_SILENT || code == CTL_LATE)
            payload.U32(n);
        Bytes reply;
        const uint8_t status = Ask(code, payload.Rest(serial), reply);
        text.assign(reply.begin(), reply.end());
        return status;
    }

    kmtest::CTempDir m_dir;
    std::unique_ptr<CMicSimBridge> m_bridge;
};

// A set command reaches the firmware of the microphone its connection was opened
// to, and the reply on that connection is the firmware's status byte.
TEST_F(SimBridge, ASetCommandChangesItsMicrophoneAndRepliesItsStatusAsTable) {
    const struct Case {
        const char* what;
        uint32_t index; // of the microphone in the enumeration
        Bytes request;
        uint8_t status;
        kmMic::Field field;
        uint8_t value; // of the field afterwards
    } cases[] = {
        {"DSP volume", 0, {kmMic::OP_SET_DSP_VOLUME, 0x40}, kmMic::STATUS_OK, kmMic::DspVolume, 0x40},
        {"gain of band 3", 1, {kmMic::OP_SET_EQ_GAIN, 3, 0x31}, kmMic::STATUS_OK, kmMic::EQ_3_GAIN, 0x31},
        {"a value out of range",
         0,
         {kmMic::OP_SET_DSP_VOLUME, 0xFF},
         kmMic::STATUS_BAD_VALUE,
         kmMic::DspVolume,
         145},
        {"a band that does not exist",
         1,
         {kmMic::OP_SET_EQ_GAIN, 6, 0x31},
         kmMic::STATUS_BAD_INDEX,
         kmMic::EQ_3_GAIN,
         29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start({});
        const std::string serial = c.index == 0 ? "SN1" : "SN2", other = c.index == 0 ? "SN2" : "SN1";
        const CMicFirmware::Settings otherBefore = m_bridge->Dsp(other).value();
        EXPECT_EQ(Exchange(Open(c.index), c.request), Bytes{c.status});
        EXPECT_EQ(m_bridge->Dsp(serial).value()[c.field], c.value);
        EXPECT_EQ(m_bridge->Dsp(other).value(), otherBefore) << "the other microphone is untouched";
        std::string state;
        ASSERT_EQ(Control(CTL_STATE, serial, state), CTL_OK);
        const std::string line =
            std::string(kmMic::kFieldNames[c.field]) + "=" + std::to_string(c.value) + "\n";
        EXPECT_NE(state.find(line), std::string::npos) << state;
    }
}

// Unplugged, a microphone leaves the enumeration and the sysfs tree, and its open
// connections fail for good; plugged in again, it is found with its settings kept.
TEST_F(SimBridge, PlugAndUnplugControls) {
    const uint32_t id = Open(1);
    ASSERT_EQ(Exchange(id, {kmMic::OP_SET_DSP_VOLUME, 0x30}), Bytes{kmMic::STATUS_OK});
    const std::string entry = m_dir / "sysfs/bus/usb/devices/9-2";
    ASSERT_TRUE(fs::exists(entry));

    std::string text;
    ASSERT_EQ(Control(CTL_UNPLUG, "SN2", text), CTL_OK);
    EXPECT_EQ(Count(), 1u);
    EXPECT_FALSE(fs::exists(entry));
    Bytes reply;
    EXPECT_EQ(Ask(REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(Ask(REQ_READ, CPayloadWriter().U32(id).U32(1).U32(0), reply), HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(Ask(REQ_OPEN, CPayloadWriter().U32(1).U16(0).U16(0), reply), HID_UART_DEVICE_NOT_FOUND);
    ASSERT_EQ(Control(CTL_LIST, "", text), CTL_OK);
    EXPECT_NE(text.find("SN2\tunplugged\t"), std::string::npos) << text;

    ASSERT_EQ(Control(CTL_PLUG, "SN2", text), CTL_OK);
    EXPECT_EQ(Count(), 2u);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(Ask(REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_DEVICE_IO_FAILED)
        << "a connection from before the unplug stays dead";
    EXPECT_EQ(Exchange(Open(1), {kmMic::OP_GET_STATUS, kmMic::BLOCK_DSP}), (Bytes{kmMic::BLOCK_DSP, 0x30}));

    EXPECT_EQ(Control(CTL_UNPLUG, "NOPE", text), CTL_UNKNOWN_SERIAL);
    EXPECT_EQ(text, "no microphone with serial \"NOPE\"");
}

// A fault control spoils the next replies of its microphone only, then the
// microphone answers as before.
TEST_F(SimBridge, FaultControlsAsTable) {
    const Bytes kVersion = {kmMic::OP_GET_VERSION};
    const Bytes kSet = {kmMic::OP_SET_DSP_VOLUME, 0x20};
    const struct Case {
        const char* what;
        uint8_t control;
        Bytes request;
        Bytes spoilt; // the reply to the first request after the control
        Bytes whole;  // the reply to the next one
    } cases[] = {
        {"a failed set command", CTL_FAIL, kSet, {kmMic::STATUS_FAILED}, {kmMic::STATUS_OK}},
        {"a short reply", CTL_SHORT, kVersion, {0x03, 1}, {0x03, 1, 16}},
        {"no reply", CTL_SILENT, kVersion, {}, {0x03, 1, 16}},
        {"a late reply", CTL_LATE, kVersion, {}, {0x03, 1, 16, 0x03, 1, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kmMicSimSettings settings;
        settings.lateReply = 100ms;
        Start(settings);
        std::string text;
        ASSERT_EQ(Control(c.control, "SN1", text, 1), CTL_OK) << text;
        const uint32_t id = Open(0), other = Open(1);
        EXPECT_EQ(Exchange(id, c.request), c.spoilt);
        EXPECT_EQ(Exchange(other, {kmMic::OP_GET_VERSION}), (Bytes{0x03, 2, 33})) << "the other microphone";
        // The late reply comes first, the next one behind it; a read waits until they are there.
        Bytes reply;
        ASSERT_EQ(Ask(REQ_WRITE, CPayloadWriter().U32(id).Raw(c.request), reply), HID_UART_SUCCESS);
        EXPECT_EQ(Ask(REQ_READ, CPayloadWriter().U32(id).U32(uint32_t(c.whole.size())).U32(10000), reply),
                  HID_UART_SUCCESS);
        EXPECT_EQ(reply, c.whole);
        EXPECT_EQ(Control(c.control, "NOPE", text, 1), CTL_UNKNOWN_SERIAL);
    }
    EXPECT_EQ(m_bridge->Dsp("SN1").value()[kmMic::DspVolume], 145) << "a version request changes nothing";
}

// A connection belongs to the client that opened it, until that client goes; a
// malformed frame is refused, which drops its client.
TEST_F(SimBridge, ConnectionsBelongToTheirClientUntilItGoes) {
    const uint32_t id = Open(0);
    Bytes reply;
    EXPECT_EQ(Ask(REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply, kOtherClient),
              HID_UART_INVALID_HANDLE);
    EXPECT_EQ(Ask(REQ_READ, CPayloadWriter().U32(id).U32(1).U32(0), reply, kOtherClient),
              HID_UART_INVALID_HANDLE);
    EXPECT_EQ(Exchange(id, {kmMic::OP_GET_VERSION}), (Bytes{0x03, 1, 16}));
    m_bridge->OnClientGone(kClient);
    EXPECT_EQ(Ask(REQ_CLOSE, CPayloadWriter().U32(id), reply), HID_UART_INVALID_HANDLE);

    const struct {
        const char* what;
        uint8_t code;
        Bytes payload;
    } malformed[] = {
        {"a count with a byte too many", REQ_COUNT, {0, 0, 0, 0, 0}},
        {"a read without its timeout", REQ_READ, {1, 0, 0, 0, 1, 0, 0, 0}},
        {"an unknown request", 0x1F, {}},
        {"a list naming a serial", CTL_LIST, {'S'}},
    };
    for (const auto& m : malformed) {
        uint8_t status = 0;
        EXPECT_FALSE(m_bridge->OnFrame(kClient, m.code, m.payload, status, reply)) << m.what;
    }
}

// Interrupt() ends a read that waits for a reply, and the reads after it do not wait.
TEST_F(SimBridge, InterruptEndsAWaitingRead) {
    const uint32_t id = Open(0);
    const auto begin = std::chrono::steady_clock::now();
    uint8_t status = 0;
    std::thread reader([&] {
        Bytes reply;
        status = Ask(REQ_READ, CPayloadWriter().U32(id).U32(1).U32(60000), reply);
    });
    m_bridge->Interrupt();
    reader.join();
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
    Bytes reply;
    EXPECT_EQ(Ask(REQ_READ, CPayloadWriter().U32(id).U32(1).U32(60000), reply), HID_UART_READ_TIMED_OUT);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s) << "the reads ended long before their timeout";
}

} // namespace
