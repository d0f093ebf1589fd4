// The CP2114 bridge backend against a fake HID transport: enumeration, strings,
// the bridge's feature reports, UART data framing and the read/write timing rules.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CFakeHidTransport.h"
#include "HidUartCp2114Backend.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

_KM_HID_DEVICE_INFO Info(std::string path, uint16_t vid, uint16_t pid, std::wstring serial) {
    _KM_HID_DEVICE_INFO info;
    info.path = std::move(path);
    info.vendorId = vid;
    info.productId = pid;
    info.serialNumber = std::move(serial);
    info.manufacturer = L"KELMARINE";
    info.product = L"Speech Mic";
    return info;
}

Bytes Range(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

class Cp2114Test : public ::testing::Test {
protected:
    std::shared_ptr<CFakeHidTransport> transport = std::make_shared<CFakeHidTransport>();
    CHidUartCp2114Backend backend{transport};

    std::shared_ptr<CFakeHidDevice> AddBridge(std::string path = "/dev/hidraw0",
                                              std::wstring serial = L"KM-1") {
        return transport->Add(Info(std::move(path), 0x10C4, 0xEAB0, std::move(serial)));
    }
};

// A fixture with one open bridge.
class Cp2114OpenTest : public Cp2114Test {
protected:
    void SetUp() override {
        bridge = AddBridge();
        ASSERT_EQ(backend.Open(device, 0, 0, 0), HID_UART_SUCCESS);
        ASSERT_NE(device, nullptr);
    }
    HID_UART_STATUS Read(Bytes& out, uint32_t count) {
        out.assign(count, 0);
        uint32_t got = 0xFFFF;
        const HID_UART_STATUS status = device->Read(out.data(), count, &got);
        out.resize(got);
        return status;
    }
    std::shared_ptr<CFakeHidDevice> bridge;
    std::unique_ptr<kmHidUartDevice> device;
};

TEST_F(Cp2114Test, DeviceNumbersIndexTheFilteredBridgesInPathOrder) {
    AddBridge("/dev/hidraw3", L"B");
    AddBridge("/dev/hidraw1", L"A");
    transport->Add(Info("/dev/hidraw2", 0x10C4, 0xEA60, L"C"));
    transport->Add(Info("/dev/hidraw0", 0x046D, 0xC52B, L"L"));
    struct {
        uint16_t vid, pid;
        std::vector<std::string> serials;
    } const cases[] = {
        {0, 0, {"A", "B"}}, {0x10C4, 0xEAB0, {"A", "B"}}, {0x10C4, 0, {"A", "B"}}, {0, 0xEAB0, {"A", "B"}},
        {0, 0xEA60, {"C"}}, {0x046D, 0xC52B, {"L"}},      {0x1234, 0x5678, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.vid << ":" << c.pid);
        uint32_t count = 99;
        ASSERT_EQ(backend.GetNumDevices(&count, c.vid, c.pid), HID_UART_SUCCESS);
        ASSERT_EQ(count, c.serials.size());
        for (uint32_t i = 0; i < count; ++i) {
            std::string serial;
            EXPECT_EQ(backend.GetString(i, c.vid, c.pid, serial, HID_UART_GET_SERIAL_STR), HID_UART_SUCCESS);
            EXPECT_EQ(serial, c.serials[i]);
        }
        std::string text;
        EXPECT_EQ(backend.GetString(count, c.vid, c.pid, text, HID_UART_GET_SERIAL_STR),
                  HID_UART_DEVICE_NOT_FOUND);
        std::unique_ptr<kmHidUartDevice> device;
        EXPECT_EQ(backend.Open(device, count, c.vid, c.pid), HID_UART_DEVICE_NOT_FOUND);
        EXPECT_EQ(device, nullptr);
    }
}

TEST_F(Cp2114Test, StringsComeFromTheUsbDescriptorsAsUtf8) {
    _KM_HID_DEVICE_INFO info = Info("/dev/hidraw5", 0x10C4, 0xEAB0, L"SN-\u00e9");
    info.manufacturer = L"Silicon Laboratories";
    info.product = L"Mikrofon Gr\u00f6\u00dfe \u2713 \U0001F3A4";
    transport->Add(info);
    struct {
        uint32_t option;
        std::string text;
    } const cases[] = {
        {HID_UART_GET_VID_STR, "10C4"},
        {HID_UART_GET_PID_STR, "EAB0"},
        {HID_UART_GET_SERIAL_STR, "SN-\xC3\xA9"},
        {HID_UART_GET_MANUFACTURER_STR, "Silicon Laboratories"},
        {HID_UART_GET_PRODUCT_STR, "Mikrofon Gr\xC3\xB6\xC3\x9F"
                                   "e \xE2\x9C\x93 \xF0\x9F\x8E\xA4"},
    };
    std::unique_ptr<kmHidUartDevice> device;
    ASSERT_EQ(backend.Open(device, 0, 0, 0), HID_UART_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::string closed, opened;
        EXPECT_EQ(backend.GetString(0, 0, 0, closed, c.option), HID_UART_SUCCESS);
        EXPECT_EQ(closed, c.text);
        EXPECT_EQ(device->GetOpenedString(opened, c.option), HID_UART_SUCCESS);
        EXPECT_EQ(opened, c.text);
    }
    for (uint32_t bad : {0u, 3u, 7u, 0x100u}) {
        std::string text;
        EXPECT_EQ(backend.GetString(0, 0, 0, text, bad), HID_UART_INVALID_PARAMETER) << bad;
        EXPECT_EQ(device->GetOpenedString(text, bad), HID_UART_INVALID_PARAMETER) << bad;
    }
}

TEST_F(Cp2114Test, OpenEnablesTheUartPurgesAndDropsStaleInput) {
    auto bridge = AddBridge();
    bridge->QueueData({0xAA, 0xBB});
    std::unique_ptr<kmHidUartDevice> device;
    ASSERT_EQ(backend.Open(device, 0, 0x10C4, 0xEAB0), HID_UART_SUCCESS);
    EXPECT_EQ(bridge->FeatureReports(), (std::vector<Bytes>{{0x41, 0x01}, {0x43, 0x03}}));
    EXPECT_TRUE(bridge->OutReports().empty());
    int opened = 0;
    EXPECT_EQ(device->IsOpened(&opened), HID_UART_SUCCESS);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(device->SetTimeouts(30, 30), HID_UART_SUCCESS);
    uint8_t buffer[4];
    uint32_t got = 99;
    EXPECT_EQ(device->Read(buffer, 4, &got), HID_UART_READ_TIMED_OUT);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(bridge->OpenConnections(), 1);
    device.reset();
    EXPECT_EQ(bridge->OpenConnections(), 0);
}

TEST_F(Cp2114Test, OpenFailuresLeaveNothingOpen) {
    auto bridge = AddBridge();
    std::unique_ptr<kmHidUartDevice> device;

    bridge->SetDenyOpen(true);
    EXPECT_EQ(backend.Open(device, 0, 0, 0), HID_UART_DEVICE_ACCESS_ERROR);
    EXPECT_EQ(device, nullptr);

    bridge->SetDenyOpen(false);
    bridge->SetFailFeatures(true);
    EXPECT_EQ(backend.Open(device, 0, 0, 0), HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(bridge->OpenConnections(), 0);
}

TEST_F(Cp2114OpenTest, UartConfigIsOneFeatureReport) {
    struct {
        uint32_t baud;
        uint8_t dataBits, parity, stopBits, flow;
        Bytes report;
    } const cases[] = {
        {57600,
         HID_UART_EIGHT_DATA_BITS,
         HID_UART_NO_PARITY,
         HID_UART_SHORT_STOP_BIT,
         HID_UART_NO_FLOW_CONTROL,
         {0x50, 0x00, 0x00, 0xE1, 0x00, 0x00, 0x00, 0x03, 0x00}},
        {115200,
         HID_UART_SEVEN_DATA_BITS,
         2,
         HID_UART_LONG_STOP_BIT,
         1,
         {0x50, 0x00, 0x01, 0xC2, 0x00, 0x02, 0x01, 0x02, 0x01}},
        {300, HID_UART_FIVE_DATA_BITS, 4, 0, 0, {0x50, 0x00, 0x00, 0x01, 0x2C, 0x04, 0x00, 0x00, 0x00}},
        {0x01020304, HID_UART_SIX_DATA_BITS, 1, 0, 0, {0x50, 0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(device->SetUartConfig(c.baud, c.dataBits, c.parity, c.stopBits, c.flow), HID_UART_SUCCESS);
        EXPECT_EQ(bridge->FeatureReports().back(), c.report);
    }
}

TEST_F(Cp2114OpenTest, InvalidUartConfigIsRefusedWithoutReport) {
    struct {
        uint32_t baud;
        uint8_t dataBits, parity, stopBits, flow;
    } const cases[] = {
        {0, 3, 0, 0, 0}, {57600, 4, 0, 0, 0}, {57600, 3, 5, 0, 0}, {57600, 3, 0, 2, 0}, {57600, 3, 0, 0, 2},
    };
    const size_t before = bridge->FeatureReports().size();
    for (const auto& c : cases)
        EXPECT_EQ(device->SetUartConfig(c.baud, c.dataBits, c.parity, c.stopBits, c.flow),
                  HID_UART_INVALID_PARAMETER)
            << c.baud << " " << int(c.dataBits) << int(c.parity) << int(c.stopBits) << int(c.flow);
    EXPECT_EQ(bridge->FeatureReports().size(), before);
}

TEST_F(Cp2114OpenTest, GetUartConfigDecodesTheFeatureReport) {
    uint32_t baud = 0;
    uint8_t dataBits = 9, parity = 9, stopBits = 9, flow = 9;
    EXPECT_EQ(device->GetUartConfig(&baud, &dataBits, &parity, &stopBits, &flow), HID_UART_DEVICE_IO_FAILED);

    bridge->SetFeatureValue(0x50, {0x00, 0x01, 0xC2, 0x00, 0x02, 0x01, 0x02, 0x01});
    ASSERT_EQ(device->GetUartConfig(&baud, &dataBits, &parity, &stopBits, &flow), HID_UART_SUCCESS);
    EXPECT_EQ(baud, 115200u);
    EXPECT_EQ(parity, 2);
    EXPECT_EQ(flow, 1);
    EXPECT_EQ(dataBits, 2);
    EXPECT_EQ(stopBits, 1);

    bridge->SetFeatureValue(0x50, {0x00, 0x01, 0xC2}); // short answer
    EXPECT_EQ(device->GetUartConfig(&baud, &dataBits, &parity, &stopBits, &flow), HID_UART_DEVICE_IO_FAILED);
}

TEST_F(Cp2114OpenTest, TimeoutsDefaultToOneSecondAndCanBeSet) {
    uint32_t readMs = 0, writeMs = 0;
    ASSERT_EQ(device->GetTimeouts(&readMs, &writeMs), HID_UART_SUCCESS);
    EXPECT_EQ(readMs, 1000u);
    EXPECT_EQ(writeMs, 1000u);
    ASSERT_EQ(device->SetTimeouts(150, 250), HID_UART_SUCCESS);
    ASSERT_EQ(device->GetTimeouts(&readMs, &writeMs), HID_UART_SUCCESS);
    EXPECT_EQ(readMs, 150u);
    EXPECT_EQ(writeMs, 250u);
}

TEST_F(Cp2114OpenTest, WriteSplitsIntoReportsOfAtMost63Bytes) {
    struct {
        uint32_t count;
        std::vector<size_t> reportData;
    } const cases[] = {
        {0, {}}, {1, {1}}, {63, {63}}, {64, {63, 1}}, {200, {63, 63, 63, 11}},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const Bytes data = Range(c.count);
        uint32_t written = 99;
        ASSERT_EQ(device->Write(data.data(), c.count, &written), HID_UART_SUCCESS);
        EXPECT_EQ(written, c.count);
        const std::vector<Bytes> all = bridge->OutReports();
        ASSERT_EQ(all.size(), seen + c.reportData.size());
        Bytes sent;
        for (size_t i = 0; i < c.reportData.size(); ++i) {
            const Bytes& report = all[seen + i];
            ASSERT_EQ(report.size(), c.reportData[i] + 1);
            EXPECT_EQ(report[0], c.reportData[i]); // the report id is the byte count
            sent.insert(sent.end(), report.begin() + 1, report.end());
        }
        EXPECT_EQ(sent, data);
        seen = all.size();
    }
}

TEST_F(Cp2114OpenTest, WriteTimeoutCoversTheWholeCall) {
    // Every report takes 20 ms; a per-report timeout of 30 ms would let all four through.
    bridge->SetWriteDelay(20ms);
    ASSERT_EQ(device->SetTimeouts(1000, 30), HID_UART_SUCCESS);
    const Bytes data = Range(200);
    uint32_t written = 0;
    EXPECT_EQ(device->Write(data.data(), 200, &written), HID_UART_WRITE_TIMED_OUT);
    EXPECT_GE(written, 63u);
    EXPECT_LT(written, 200u);
    EXPECT_EQ(written % 63, 0u);
    EXPECT_EQ(bridge->OutReports().size(), written / 63);
}

TEST_F(Cp2114OpenTest, ReadGathersReportsAndKeepsTheSurplus) {
    ASSERT_EQ(device->SetTimeouts(30, 1000), HID_UART_SUCCESS);
    bridge->QueueData({1, 2, 3});
    bridge->QueueInput({0x44, 9, 9, 9}); // not a data report: skipped
    bridge->QueueData({4, 5});
    bridge->QueueData({6, 7, 8, 9});
    Bytes out;
    EXPECT_EQ(Read(out, 7), HID_UART_SUCCESS);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Read(out, 1), HID_UART_SUCCESS);
    EXPECT_EQ(out, (Bytes{8}));
    bridge->QueueData({10});
    EXPECT_EQ(Read(out, 5), HID_UART_READ_TIMED_OUT);
    EXPECT_EQ(out, (Bytes{9, 10}));
    EXPECT_EQ(Read(out, 0), HID_UART_SUCCESS);
    EXPECT_TRUE(out.empty());
}

TEST_F(Cp2114OpenTest, ReadTimeoutReturnsWhatCame) {
    ASSERT_EQ(device->SetTimeouts(30, 1000), HID_UART_SUCCESS);
    Bytes out;
    EXPECT_EQ(Read(out, 1000), HID_UART_READ_TIMED_OUT);
    EXPECT_TRUE(out.empty());
    bridge->QueueData({0x0D, 0x00, 0x42});
    EXPECT_EQ(Read(out, 1000), HID_UART_READ_TIMED_OUT);
    EXPECT_EQ(out, (Bytes{0x0D, 0x00, 0x42}));
}

TEST_F(Cp2114OpenTest, ReadTimeoutCoversTheWholeCall) {
    // A byte every 20 ms never lets a 30 ms per-report timeout expire; the call's
    // 30 ms must end the read long before 100 bytes came.
    bridge->SetTrickle({1, 0x5A}, 20ms);
    ASSERT_EQ(device->SetTimeouts(30, 1000), HID_UART_SUCCESS);
    Bytes out;
    EXPECT_EQ(Read(out, 100), HID_UART_READ_TIMED_OUT);
    EXPECT_LT(out.size(), 100u);
    EXPECT_EQ(out, Bytes(out.size(), 0x5A));
}

TEST_F(Cp2114OpenTest, UnplugDuringReadFailsTheReadAndLaterCalls) {
    bridge->QueueData({1, 2, 3});
    bridge->QueueUnplug();
    Bytes out;
    EXPECT_EQ(Read(out, 10), HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    const uint8_t byte = 7;
    uint32_t written = 99;
    EXPECT_EQ(device->Write(&byte, 1, &written), HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(device->SetUartConfig(57600, 3, 0, 0, 0), HID_UART_DEVICE_IO_FAILED);
    int opened = 0;
    EXPECT_EQ(device->IsOpened(&opened), HID_UART_SUCCESS);
    EXPECT_EQ(opened, 1); // the handle stays open until closed
}

TEST_F(Cp2114OpenTest, UnplugWakesAWaitingReader) {
    // A long timeout: only the unplug can end this read before it.
    ASSERT_EQ(device->SetTimeouts(60000, 1000), HID_UART_SUCCESS);
    std::thread unplug([this] {
        bridge->WaitForReader();
        bridge->Unplug();
    });
    Bytes out;
    EXPECT_EQ(Read(out, 10), HID_UART_DEVICE_IO_FAILED);
    EXPECT_TRUE(out.empty());
    unplug.join();
}

// The hidapi transport on this machine's hidraw nodes: the numbering holds
// whether or not a bridge is attached.
TEST(Cp2114HidapiTest, EnumeratesWithoutError) {
    const std::unique_ptr<kmHidUartBackend> backend = kmMakeHidUartCp2114Backend();
    uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(backend->GetNumDevices(&count, 0, 0), HID_UART_SUCCESS);
    EXPECT_LT(count, 1000u);
    std::string text;
    EXPECT_EQ(backend->GetString(count, 0, 0, text, HID_UART_GET_SERIAL_STR), HID_UART_DEVICE_NOT_FOUND);
    std::unique_ptr<kmHidUartDevice> device;
    EXPECT_EQ(backend->Open(device, count, 0, 0), HID_UART_DEVICE_NOT_FOUND);
    EXPECT_EQ(device, nullptr);
}

} // namespace
