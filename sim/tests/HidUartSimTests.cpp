// The HidUart_* interface with its simulator backend, against an in-process
// server. The backend is chosen once per process from KM_DEVICE_SIM, so this
// executable sets it before its first HidUart_* call and keeps one socket path
// for its whole life.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "SimTestSupport.h"
#include "kmMicSimCore/CMicSimServer.h"
#include "kmPlatform/HidUart.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The socket path of this process, in KM_DEVICE_SIM from the first use on.
const std::string& SocketPath() {
    return kmtest::ProcessSimSocket();
}

// Closes a handle at the end of a test.
struct Handle {
    // Null means there is nothing to close. A test that closes the handle itself must set this
    // back to null, or the destructor closes it a second time.
    HID_UART_DEVICE device = nullptr;
    // A Handle is local to the test body, so it closes before the fixture destroys its server.
    ~Handle() {
        if (device)
            HidUart_Close(device);
    }
};

// Gives each test its own server with three microphones at indexes 0, 1 and 2, so settings, faults
// and unplugging do not carry over. Tests talk through HidUart_* and use m_server only to cause
// faults or to look at the settings behind the interface.
class HidUartSim : public ::testing::Test {
protected:
    void SetUp() override {
        kmMicSimSettings settings;
        // No restart time, so the factory reset test can send its next request at once without
        // losing it to the restart.
        settings.restartTime = 0ms;
        // The two numbers of each identity are the version it reports: SN-A, with 1 and 16,
        // answers opcode 0x03 with 01 10. The order of the list is the order of the device
        // indexes.
        m_server = std::make_unique<CMicSimServer>(
            SocketPath(),
            std::vector<kmSimMicIdentity>{{"SN-A", "Q3100", "KELMARINE", 1, 16},
                                          {"SN-B", "CP2114 USB-Audio Bridge", "Silicon Laboratories", 3, 40},
                                          {"SN-C", "Q110", "KELMARINE", 1, 17}},
            settings);
        std::string error;
        ASSERT_TRUE(m_server->Start(error)) << error;
    }

    // Opens device index with short timeouts (read 40 ms).
    void Open(Handle& h, uint32_t index) {
        ASSERT_EQ(HidUart_Open(&h.device, index, 0, 0), HID_UART_SUCCESS);
        // Many tests ask for 1000 bytes and rely on the timeout to end the read, so each such read
        // lasts about this long. With the default of 1000 ms the tests would be far slower.
        ASSERT_EQ(HidUart_SetTimeouts(h.device, 40, 40), HID_UART_SUCCESS);
    }

    static HID_UART_STATUS Write(HID_UART_DEVICE d, const Bytes& bytes) {
        uint32_t written = 0;
        const HID_UART_STATUS s = HidUart_Write(d, bytes.data(), uint32_t(bytes.size()), &written);
        // A write is all or nothing here: the full count on success, 0 with any error.
        EXPECT_EQ(written, s == HID_UART_SUCCESS ? bytes.size() : 0u);
        return s;
    }

    // Reads up to n bytes; the status goes to status.
    static Bytes Read(HID_UART_DEVICE d, uint32_t n, HID_UART_STATUS& status) {
        // One byte more than asked for, filled with a marker, so a read that writes past n is
        // noticed. It also keeps the buffer non-empty when n is 0.
        Bytes buffer(n + 1, 0xEE);
        // Starts above any n used here, so a call that leaves the count unset fails the check
        // below.
        uint32_t got = 0xFFFF;
        status = HidUart_Read(d, buffer.data(), n, &got);
        EXPECT_LE(got, n);
        EXPECT_EQ(buffer[n], 0xEE) << "wrote past the count";
        // The minimum keeps a wrong count from enlarging the buffer, so the test goes on with a
        // plain failure.
        buffer.resize(std::min(got, n));
        return buffer;
    }

    std::unique_ptr<CMicSimServer> m_server;
};

// Uses no fixture, so no server listens on the socket. Each output starts with a wrong value or
// none, because a failed call must still set it: count to 0, text to empty, handle to null.
TEST(HidUartSimNoServer, CallsFailClearly) {
    (void)SocketPath(); // nothing serves it
    uint32_t count = 99;
    EXPECT_EQ(HidUart_GetNumDevices(&count, 0, 0), HID_UART_DEVICE_ACCESS_ERROR);
    EXPECT_EQ(count, 0u);
    char text[HID_UART_DEVICE_STRLEN];
    EXPECT_EQ(HidUart_GetString(0, 0, 0, text, HID_UART_GET_SERIAL_STR), HID_UART_DEVICE_ACCESS_ERROR);
    EXPECT_STREQ(text, "");
    // A made-up non-null value that is never used as a handle; it only shows that the failed open
    // overwrites it.
    HID_UART_DEVICE device = reinterpret_cast<HID_UART_DEVICE>(1);
    EXPECT_EQ(HidUart_Open(&device, 0, 0, 0), HID_UART_DEVICE_ACCESS_ERROR);
    EXPECT_EQ(device, nullptr);
}

TEST_F(HidUartSim, EnumerationAndStrings) {
    uint32_t count = 0;
    ASSERT_EQ(HidUart_GetNumDevices(&count, 0, 0), HID_UART_SUCCESS);
    EXPECT_EQ(count, 3u);
    // IDs of 0 match any device; given IDs must match. All three microphones carry the bridge's
    // IDs, so the count stays 3, while another vendor ID gives 0.
    ASSERT_EQ(HidUart_GetNumDevices(&count, HID_UART_BRIDGE_VID, HID_UART_BRIDGE_PID), HID_UART_SUCCESS);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(HidUart_GetNumDevices(&count, 0x046D, 0), HID_UART_SUCCESS);
    EXPECT_EQ(count, 0u);

    struct Case {
        uint32_t index, option;
        HID_UART_STATUS status;
        const char* text;
    } cases[] = {
        {0, HID_UART_GET_SERIAL_STR, HID_UART_SUCCESS, "SN-A"},
        {0, HID_UART_GET_MANUFACTURER_STR, HID_UART_SUCCESS, "KELMARINE"},
        {0, HID_UART_GET_PRODUCT_STR, HID_UART_SUCCESS, "Q3100"},
        {1, HID_UART_GET_SERIAL_STR, HID_UART_SUCCESS, "SN-B"},
        {1, HID_UART_GET_MANUFACTURER_STR, HID_UART_SUCCESS, "Silicon Laboratories"},
        {1, HID_UART_GET_PRODUCT_STR, HID_UART_SUCCESS, "CP2114 USB-Audio Bridge"},
        {2, HID_UART_GET_PRODUCT_STR, HID_UART_SUCCESS, "Q110"},
        {3, HID_UART_GET_SERIAL_STR, HID_UART_DEVICE_NOT_FOUND, ""},
        {0, 3, HID_UART_INVALID_PARAMETER, ""},
        {0, 0x104, HID_UART_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        char text[HID_UART_DEVICE_STRLEN];
        // Filled without a terminator, so a string left untouched or unterminated cannot pass. The
        // error rows expect an empty text too: index 3 is one past the last microphone, and the
        // options 3 and 0x104 are refused here.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(HidUart_GetString(c.index, 0, 0, text, c.option), c.status) << c.index << "/" << c.option;
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(HidUartSim, OpenConfigAndTimeouts) {
    Handle h;
    // Opened directly and not through Open(), which would replace the default timeouts checked
    // below.
    ASSERT_EQ(HidUart_Open(&h.device, 1, 0, 0), HID_UART_SUCCESS);
    int opened = 0;
    EXPECT_EQ(HidUart_IsOpened(h.device, &opened), HID_UART_SUCCESS);
    EXPECT_EQ(opened, 1);

    const std::pair<uint32_t, const char*> strings[] = {
        {HID_UART_GET_VID_STR, "10C4"},
        {HID_UART_GET_PID_STR, "EAB0"},
        {HID_UART_GET_SERIAL_STR, "SN-B"},
        {HID_UART_GET_MANUFACTURER_STR, "Silicon Laboratories"},
        {HID_UART_GET_PRODUCT_STR, "CP2114 USB-Audio Bridge"},
    };
    // Unlike the strings by index above, this also asks for the vendor and product IDs, which come
    // as four hex digits without a prefix.
    for (const auto& [option, expected] : strings) {
        char text[HID_UART_DEVICE_STRLEN];
        EXPECT_EQ(HidUart_GetOpenedString(h.device, text, option), HID_UART_SUCCESS);
        EXPECT_STREQ(text, expected);
    }
    char text[HID_UART_DEVICE_STRLEN];
    EXPECT_EQ(HidUart_GetOpenedString(h.device, text, 7), HID_UART_INVALID_PARAMETER);

    uint32_t readTimeout = 0, writeTimeout = 0;
    ASSERT_EQ(HidUart_GetTimeouts(h.device, &readTimeout, &writeTimeout), HID_UART_SUCCESS);
    EXPECT_EQ(readTimeout, 1000u);
    EXPECT_EQ(writeTimeout, 1000u);
    // Two different values, so that read and write timeouts swapped on the way would show.
    ASSERT_EQ(HidUart_SetTimeouts(h.device, 150, 120), HID_UART_SUCCESS);
    ASSERT_EQ(HidUart_GetTimeouts(h.device, &readTimeout, &writeTimeout), HID_UART_SUCCESS);
    EXPECT_EQ(readTimeout, 150u);
    EXPECT_EQ(writeTimeout, 120u);

    ASSERT_EQ(HidUart_SetUartConfig(h.device, 57600, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                                    HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL),
              HID_UART_SUCCESS);
    uint32_t baud = 0;
    uint8_t dataBits = 9, parity = 9, stopBits = 9, flow = 9;
    ASSERT_EQ(HidUart_GetUartConfig(h.device, &baud, &dataBits, &parity, &stopBits, &flow), HID_UART_SUCCESS);
    EXPECT_EQ(baud, 57600u);
    EXPECT_EQ(dataBits, HID_UART_EIGHT_DATA_BITS);
    EXPECT_EQ(parity, HID_UART_NO_PARITY);
    EXPECT_EQ(stopBits, HID_UART_SHORT_STOP_BIT);
    EXPECT_EQ(flow, HID_UART_NO_FLOW_CONTROL);

    struct Bad {
        uint32_t baud;
        uint8_t dataBits, parity, stopBits, flow;
    } bad[] = {
        {0, 3, 0, 0, 0}, {57600, 4, 0, 0, 0}, {57600, 3, 5, 0, 0}, {57600, 3, 0, 2, 0}, {57600, 3, 0, 0, 2}};
    // Each row departs from 57600, 3, 0, 0, 0 in a single value, so each parameter is seen to be
    // checked by itself.
    for (const Bad& b : bad)
        EXPECT_EQ(HidUart_SetUartConfig(h.device, b.baud, b.dataBits, b.parity, b.stopBits, b.flow),
                  HID_UART_INVALID_PARAMETER);
    ASSERT_EQ(HidUart_GetUartConfig(h.device, &baud, &dataBits, &parity, &stopBits, &flow), HID_UART_SUCCESS);
    EXPECT_EQ(baud, 57600u) << "a rejected configuration changes nothing";

    HID_UART_DEVICE none = reinterpret_cast<HID_UART_DEVICE>(1);
    EXPECT_EQ(HidUart_Open(&none, 3, 0, 0), HID_UART_DEVICE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    // Index 0 exists without a filter, but it counts only devices that match both IDs. The vendor
    // is right and the product is not, so nothing is found.
    EXPECT_EQ(HidUart_Open(&none, 0, 0x10C4, 0x1111), HID_UART_DEVICE_NOT_FOUND);
}

TEST_F(HidUartSim, WriteAndReadWithTheReadTimeout) {
    Handle h;
    Open(h, 0);
    HID_UART_STATUS status = 0;
    // the editor's way: ask for 1000, get what came and "timed out"
    ASSERT_EQ(Write(h.device, {0x08, 0x01}), HID_UART_SUCCESS);
    // The five bytes are delivered although the status is a timeout: that status means fewer bytes
    // than asked for, not that there are none. Callers must look at the count as well.
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x01, 0x15, 0x28, 0x91, 0x91}));
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
    // exactly what is there: success
    ASSERT_EQ(Write(h.device, {0x03}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 3, status), (Bytes{0x03, 0x01, 0x10}));
    EXPECT_EQ(status, HID_UART_SUCCESS);
    // nothing there
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{});
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
    // a request split over two writes, then a part of its reply, then the rest
    ASSERT_EQ(Write(h.device, {0x04}), HID_UART_SUCCESS);
    // The first byte completes the get 04 00, and 09 04 sets the DSP volume to 4. Five bytes now
    // wait: 04 10 00 00 and the status 00.
    ASSERT_EQ(Write(h.device, {0x00, 0x09, 0x04}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 2, status), (Bytes{0x04, 0x10}));
    EXPECT_EQ(status, HID_UART_SUCCESS);
    // What the short read left is kept for the next one: the last two bytes of the get reply, then
    // the status byte of the set.
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
    // a zero-length read and write
    EXPECT_EQ(Read(h.device, 0, status), Bytes{});
    EXPECT_EQ(status, HID_UART_SUCCESS);
    ASSERT_EQ(Write(h.device, {}), HID_UART_SUCCESS);
    // The 4 comes from the end of the split write, and the empty write after it changed nothing.
    EXPECT_EQ(m_server->Dsp("SN-A").value()[kmMic::DspVolume], 4);
}

TEST_F(HidUartSim, ModelRulesThroughTheBridge) {
    Handle h;
    Open(h, 2); // Q110: no direction settings
    HID_UART_STATUS status = 0;
    ASSERT_EQ(Write(h.device, {0x05, 0x10}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{kmMic::STATUS_UNSUPPORTED});
    ASSERT_EQ(Write(h.device, {0x04, 0x00}), HID_UART_SUCCESS);
    // A get that the model lacks has no error reply, so the caller can tell it only by the
    // timeout. A refused set, as above, does send a status.
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{});
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
}

TEST_F(HidUartSim, TwoHandlesOnTwoThreads) {
    Handle a, b;
    Open(a, 0);
    Open(b, 1);
    // The two volume ranges, 10 to 29 and 100 to 119, do not overlap, so a reply delivered to the
    // wrong handle would show in the comparison.
    auto run = [this](HID_UART_DEVICE d, uint8_t volume) {
        for (int i = 0; i < 20; ++i) {
            HID_UART_STATUS status = 0;
            EXPECT_EQ(Write(d, {0x09, uint8_t(volume + i), 0x08, 0x00}), HID_UART_SUCCESS);
            // Asks for exactly the three bytes due: the status of the set, then the echo byte and
            // the volume. The read can then end without waiting for its timeout, and nothing is
            // left over for the next round.
            EXPECT_EQ(Read(d, 3, status), (Bytes{0x00, 0x00, uint8_t(volume + i)}));
        }
    };
    std::thread ta(run, a.device, 10), tb(run, b.device, 100);
    ta.join();
    tb.join();
    // The last of 20 rounds adds 19: 10 + 19 is 29, and 100 + 19 is 119 for the other microphone.
    EXPECT_EQ(m_server->Dsp("SN-A").value()[kmMic::DspVolume], 29);
    EXPECT_EQ(m_server->Dsp("SN-B").value()[kmMic::DspVolume], 119);
}

TEST_F(HidUartSim, UnplugWhileOpen) {
    Handle h;
    Open(h, 1);
    // The status byte of this command is left unread on purpose of the check at the end: it must
    // not turn up on a later connection.
    ASSERT_EQ(Write(h.device, {0x09, 0x55}), HID_UART_SUCCESS);
    ASSERT_TRUE(m_server->Unplug("SN-B"));

    HID_UART_STATUS status = 0;
    EXPECT_EQ(Write(h.device, {0x03}), HID_UART_DEVICE_IO_FAILED);
    // Only the status counts here. A dead connection reports an I/O failure and not a timeout, so
    // a caller can tell it from a microphone that does not answer.
    Read(h.device, 1000, status);
    EXPECT_EQ(status, HID_UART_DEVICE_IO_FAILED);
    uint32_t count = 0;
    ASSERT_EQ(HidUart_GetNumDevices(&count, 0, 0), HID_UART_SUCCESS);
    EXPECT_EQ(count, 2u);
    char text[HID_UART_DEVICE_STRLEN];
    ASSERT_EQ(HidUart_GetString(1, 0, 0, text, HID_UART_GET_SERIAL_STR), HID_UART_SUCCESS);
    EXPECT_STREQ(text, "SN-C") << "the others move up";

    ASSERT_TRUE(m_server->Plug("SN-B"));
    ASSERT_EQ(HidUart_GetNumDevices(&count, 0, 0), HID_UART_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Write(h.device, {0x03}), HID_UART_DEVICE_IO_FAILED) << "the old handle stays dead";
    Handle again;
    // Plugged in again, SN-B is back at index 1, but only a new open reaches it. Its volume 0x55
    // is kept, and the unread status byte of the old connection does not come first.
    Open(again, 1);
    ASSERT_EQ(Write(again.device, {0x08, 0x00}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(again.device, 2, status), (Bytes{0x00, 0x55}));
}

TEST_F(HidUartSim, FailShortAndSilent) {
    Handle h;
    Open(h, 0);
    HID_UART_STATUS status = 0;
    ASSERT_TRUE(m_server->FailNext("SN-A", 1));
    ASSERT_EQ(Write(h.device, {0x0B, 0x01}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{kmMic::STATUS_FAILED});
    ASSERT_TRUE(m_server->ShortNext("SN-A", 1));
    ASSERT_EQ(Write(h.device, {0x08, 0x02}), HID_UART_SUCCESS);
    // One byte short of 02 00 00 00. The first filter is still 0, so the failed set before it
    // changed nothing.
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x02, 0x00, 0x00}));
    ASSERT_TRUE(m_server->SilentNext("SN-A", 1));
    ASSERT_EQ(Write(h.device, {0x0B, 0x01}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{});
    EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
    ASSERT_EQ(Write(h.device, {0x08, 0x02}), HID_UART_SUCCESS);
    // The filter value 1 shows that the unanswered set was carried out. A missing reply therefore
    // does not tell a caller that its command had no effect.
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x02, 0x01, 0x00, 0x00}));
}

TEST_F(HidUartSim, FactoryResetThroughTheBridge) {
    Handle h;
    Open(h, 0);
    HID_UART_STATUS status = 0;
    // Two sets in one write, so two status bytes are read back. Both settings are moved off their
    // factory values to give the reset something to restore.
    ASSERT_EQ(Write(h.device, {0x09, 0x20, 0x15, 0x30}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x00, 0x00}));
    ASSERT_EQ(Write(h.device, {0x02, 0x00, kmMic::RESET_GUARD_1, kmMic::RESET_GUARD_2}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{kmMic::STATUS_OK}) << "a reset is answered, then restarts";
    ASSERT_EQ(Write(h.device, {0x08, 0x00, 0x10, 0x09}), HID_UART_SUCCESS);
    // The factory values 0x91 and 0x18 are back in place of 0x20 and 0x30.
    EXPECT_EQ(Read(h.device, 1000, status), (Bytes{0x00, 0x91, 0x09, 0x18}));
    ASSERT_EQ(Write(h.device, {0x02, 0x00, 0x00, 0x00}), HID_UART_SUCCESS);
    EXPECT_EQ(Read(h.device, 1000, status), Bytes{kmMic::STATUS_BAD_GUARD});
}

TEST_F(HidUartSim, ServerGoneWhileOpen) {
    Handle h;
    Open(h, 0);
    // Stops the server while the handle is open. The open handle then fails with an I/O error,
    // while a call that needs a new connection reports an access error.
    m_server->Stop();
    HID_UART_STATUS status = 0;
    EXPECT_EQ(Write(h.device, {0x03}), HID_UART_DEVICE_IO_FAILED);
    Read(h.device, 10, status);
    EXPECT_EQ(status, HID_UART_DEVICE_IO_FAILED);
    uint32_t count = 5;
    EXPECT_EQ(HidUart_GetNumDevices(&count, 0, 0), HID_UART_DEVICE_ACCESS_ERROR);
    // Closing must succeed without a server, so that a caller can always release its handle.
    // Setting it to null afterwards keeps the destructor from closing it again.
    EXPECT_EQ(HidUart_Close(h.device), HID_UART_SUCCESS);
    h.device = nullptr;
}

} // namespace
