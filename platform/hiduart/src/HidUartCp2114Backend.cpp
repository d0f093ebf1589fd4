/*
 * Speaks the CP2114 protocol over a HID transport: settings travel as feature reports, UART bytes
 * as interrupt reports whose id is also their byte count. The backend enumerates afresh on each
 * lookup and picks a bridge by its index in the sorted list; Open returns a device only after
 * Start has enabled the UART and discarded stale input. Write splits data into reports, while Read
 * joins reports and keeps surplus bytes in pending for the next call. Since pending and the
 * timeouts belong to the device and have no lock, one thread at a time may use it.
 */
#include "HidUartCp2114Backend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "CHidapiTransport.h"
#include "kmSupport/kmConvert.h"

namespace {

constexpr uint8_t kFeatureUartEnable = 0x41;
constexpr uint8_t kFeaturePurge = 0x43;
constexpr uint8_t kFeatureUartConfig = 0x50;
constexpr uint8_t kPurgeBoth = 0x03;
constexpr size_t kUartConfigSize = 8;

// Codes the bridge accepts beyond the named ones of HidUart.h.
constexpr uint8_t kMaxParity = 4;      // none, odd, even, mark, space
constexpr uint8_t kMaxFlowControl = 1; // none, RTS/CTS
constexpr uint8_t kMaxStopBits = HID_UART_LONG_STOP_BIT;
constexpr uint8_t kMaxDataBits = HID_UART_EIGHT_DATA_BITS;

// Input reports that the bridge may already have queued on the host when it is
// opened; enough for any realistic backlog, and bounded for a chattering device.
constexpr int kMaxStaleReports = 1024;

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%04X", value);
    return text;
}

// Serves both GetString, with a freshly enumerated entry, and GetOpenedString, with the entry
// saved at open. An unknown option leaves text untouched.
HID_UART_STATUS DeviceString(const _KM_HID_DEVICE_INFO& info, uint32_t options, std::string& text) {
    switch (options) {
    case HID_UART_GET_VID_STR:
        text = Hex4(info.vendorId);
        return HID_UART_SUCCESS;
    case HID_UART_GET_PID_STR:
        text = Hex4(info.productId);
        return HID_UART_SUCCESS;
    case HID_UART_GET_SERIAL_STR:
        text = ConvertUnicodeToUTF8(info.serialNumber);
        return HID_UART_SUCCESS;
    case HID_UART_GET_MANUFACTURER_STR:
        text = ConvertUnicodeToUTF8(info.manufacturer);
        return HID_UART_SUCCESS;
    case HID_UART_GET_PRODUCT_STR:
        text = ConvertUnicodeToUTF8(info.product);
        return HID_UART_SUCCESS;
    default:
        return HID_UART_INVALID_PARAMETER;
    }
}

} // namespace

// ---- backend ----

CHidUartCp2114Backend::CHidUartCp2114Backend(std::shared_ptr<CHidTransport> transport)
    : transport(std::move(transport)) {}

std::vector<_KM_HID_DEVICE_INFO> CHidUartCp2114Backend::Bridges(uint16_t vid, uint16_t pid) {
    // 0 must be replaced before enumerating: hidapi takes 0 as a wildcard and would list unrelated
    // devices.
    if (vid == 0)
        vid = HID_UART_BRIDGE_VID;
    if (pid == 0)
        pid = HID_UART_BRIDGE_PID;
    std::vector<_KM_HID_DEVICE_INFO> all = transport->Enumerate(vid, pid);
    std::vector<_KM_HID_DEVICE_INFO> bridges;
    for (_KM_HID_DEVICE_INFO& d : all)
        if (d.vendorId == vid && d.productId == pid)
            bridges.push_back(std::move(d));
    // deviceNum is an index into this order, so sorting keeps the numbers steady between calls
    // while the same bridges are plugged in. Paths compare as text, so /dev/hidraw10 comes before
    // /dev/hidraw2, and plugging or unplugging a bridge can shift the numbers.
    std::sort(bridges.begin(), bridges.end(),
              [](const _KM_HID_DEVICE_INFO& a, const _KM_HID_DEVICE_INFO& b) { return a.path < b.path; });
    return bridges;
}

HID_UART_STATUS CHidUartCp2114Backend::GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid) {
    *numDevices = static_cast<uint32_t>(Bridges(vid, pid).size());
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Backend::GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid,
                                                 std::string& text, uint32_t options) {
    const std::vector<_KM_HID_DEVICE_INFO> bridges = Bridges(vid, pid);
    if (deviceNum >= bridges.size())
        return HID_UART_DEVICE_NOT_FOUND;
    return DeviceString(bridges[deviceNum], options, text);
}

HID_UART_STATUS CHidUartCp2114Backend::Open(std::unique_ptr<kmHidUartDevice>& device, uint32_t deviceNum,
                                            uint16_t vid, uint16_t pid) {
    std::vector<_KM_HID_DEVICE_INFO> bridges = Bridges(vid, pid);
    if (deviceNum >= bridges.size())
        return HID_UART_DEVICE_NOT_FOUND;
    std::unique_ptr<CHidConnection> connection = transport->Open(bridges[deviceNum].path);
    if (!connection)
        return HID_UART_DEVICE_ACCESS_ERROR;
    auto bridge =
        std::make_unique<CHidUartCp2114Device>(std::move(connection), std::move(bridges[deviceNum]));
    // device is set only once Start succeeds; otherwise bridge goes out of scope and takes its
    // connection with it.
    const HID_UART_STATUS status = bridge->Start();
    if (status != HID_UART_SUCCESS)
        return status;
    device = std::move(bridge);
    return HID_UART_SUCCESS;
}

std::unique_ptr<kmHidUartBackend> kmMakeHidUartCp2114Backend() {
    return std::make_unique<CHidUartCp2114Backend>(std::make_shared<CHidapiTransport>());
}

// ---- one open bridge ----

CHidUartCp2114Device::CHidUartCp2114Device(std::unique_ptr<CHidConnection> connection,
                                           _KM_HID_DEVICE_INFO info)
    : connection(std::move(connection)), info(std::move(info)) {}

HID_UART_STATUS CHidUartCp2114Device::SetFeatureByte(uint8_t reportId, uint8_t value) {
    const uint8_t report[2] = {reportId, value};
    return connection->SetFeature(report, sizeof(report)) == int(sizeof(report)) ? HID_UART_SUCCESS
                                                                                 : HID_UART_DEVICE_IO_FAILED;
}

HID_UART_STATUS CHidUartCp2114Device::Start() {
    HID_UART_STATUS status = SetFeatureByte(kFeatureUartEnable, 1);
    if (status == HID_UART_SUCCESS)
        status = SetFeatureByte(kFeaturePurge, kPurgeBoth);
    if (status != HID_UART_SUCCESS)
        return status;
    uint8_t report[kMaxReportData + 1];
    // The purge acts in the bridge and cannot reach reports already queued on the host, so these
    // are read and dropped afterwards with a zero timeout. The loop ends at the first empty poll,
    // or after 1024 reports, in which case Start still succeeds.
    for (int i = 0; i < kMaxStaleReports; ++i) {
        const int n = connection->ReadReport(report, sizeof(report), 0);
        if (n == 0)
            break;
        if (n < 0)
            return HID_UART_DEVICE_IO_FAILED;
    }
    pending.clear();
    pendingPos = 0;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::IsOpened(int* opened) {
    *opened = 1;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::SetUartConfig(uint32_t baudRate, uint8_t dataBits, uint8_t parity,
                                                    uint8_t stopBits, uint8_t flowControl) {
    if (baudRate == 0 || dataBits > kMaxDataBits || parity > kMaxParity || stopBits > kMaxStopBits ||
        flowControl > kMaxFlowControl)
        return HID_UART_INVALID_PARAMETER;
    // The baud rate goes most significant byte first, and the codes follow in the bridge's order,
    // not the parameter order. 115200 is 0x0001C200, sent as 00 01 C2 00. GetUartConfig must
    // decode the same layout.
    const uint8_t report[1 + kUartConfigSize] = {kFeatureUartConfig,
                                                 uint8_t(baudRate >> 24),
                                                 uint8_t(baudRate >> 16),
                                                 uint8_t(baudRate >> 8),
                                                 uint8_t(baudRate),
                                                 parity,
                                                 flowControl,
                                                 dataBits,
                                                 stopBits};
    return connection->SetFeature(report, sizeof(report)) == int(sizeof(report)) ? HID_UART_SUCCESS
                                                                                 : HID_UART_DEVICE_IO_FAILED;
}

HID_UART_STATUS CHidUartCp2114Device::GetUartConfig(uint32_t* baudRate, uint8_t* dataBits, uint8_t* parity,
                                                    uint8_t* stopBits, uint8_t* flowControl) {
    uint8_t report[1 + kUartConfigSize] = {kFeatureUartConfig};
    // A short answer or another report id fails before any output is written, so the caller's
    // values stay as they were.
    if (connection->GetFeature(report, sizeof(report)) < int(sizeof(report)) ||
        report[0] != kFeatureUartConfig)
        return HID_UART_DEVICE_IO_FAILED;
    *baudRate = uint32_t(report[1]) << 24 | uint32_t(report[2]) << 16 | uint32_t(report[3]) << 8 | report[4];
    *parity = report[5];
    *flowControl = report[6];
    *dataBits = report[7];
    *stopBits = report[8];
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::GetOpenedString(std::string& text, uint32_t options) {
    return DeviceString(info, options, text);
}

HID_UART_STATUS CHidUartCp2114Device::GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout) {
    *readTimeout = readTimeoutMs;
    *writeTimeout = writeTimeoutMs;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout) {
    readTimeoutMs = readTimeout;
    writeTimeoutMs = writeTimeout;
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::Write(const uint8_t* buffer, uint32_t count, uint32_t* written) {
    *written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs);
    uint8_t report[kMaxReportData + 1];
    while (*written < count) {
        // The deadline is checked only between reports and only after the first, so even a zero
        // write timeout sends one report. On a timeout *written tells how much went out, and the
        // caller can resume from there.
        if (*written > 0 && std::chrono::steady_clock::now() >= deadline)
            return HID_UART_WRITE_TIMED_OUT;
        const uint32_t n = std::min(kMaxReportData, count - *written);
        // The data length doubles as the report id: 5 bytes go out as id 5 in a transfer of 6
        // bytes.
        report[0] = uint8_t(n);
        std::memcpy(report + 1, buffer + *written, n);
        if (connection->WriteReport(report, n + 1) != int(n + 1))
            return HID_UART_DEVICE_IO_FAILED;
        *written += n;
    }
    return HID_UART_SUCCESS;
}

HID_UART_STATUS CHidUartCp2114Device::Read(uint8_t* buffer, uint32_t count, uint32_t* read) {
    *read = 0;
    if (count == 0)
        return HID_UART_SUCCESS;
    // Moves as many pending bytes as fit into the caller's buffer and resets pending once it is
    // used up. With count 10, 4 bytes pending and then a report of 8, it copies 4, then 6, and
    // leaves 2 with pendingPos at 6 for the next Read.
    const auto take = [&] {
        const size_t n = std::min<size_t>(pending.size() - pendingPos, count - *read);
        if (n == 0)
            return;
        std::memcpy(buffer + *read, pending.data() + pendingPos, n);
        pendingPos += n;
        *read += uint32_t(n);
        if (pendingPos == pending.size()) {
            pending.clear();
            pendingPos = 0;
        }
    };
    // Leftovers go first to keep the byte order; if they satisfy count, the device is not read at
    // all.
    take();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    uint8_t report[kMaxReportData + 2];
    bool lastPoll = false;
    while (*read < count) {
        // Once the timeout has passed, one last poll takes a report that is already there.
        if (lastPoll)
            return HID_UART_READ_TIMED_OUT;
        // Rounded up so that a remaining 0.4 ms waits 1 ms instead of becoming the last poll
        // early. Timeouts above INT_MAX are waited in several turns: an empty read then leaves
        // lastPoll false and the loop computes the rest again.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int waitMs = int(std::clamp<decltype(left)>(left, 0, INT_MAX));
        lastPoll = waitMs == 0;
        const int n = connection->ReadReport(report, sizeof(report), waitMs);
        if (n < 0)
            return HID_UART_DEVICE_IO_FAILED;
        if (n == 0)
            continue;
        const uint8_t id = report[0];
        if (id < 1 || id > kMaxReportData)
            continue; // not a UART data report
        // The id claims a length and n - 1 is what arrived after it; the smaller wins. Id 10 in a
        // transfer of 4 bytes yields 3 bytes.
        const size_t bytes = std::min<size_t>(id, size_t(n - 1));
        // Overwriting pending loses nothing: the loop goes on only while *read < count, which
        // means take() has already emptied it.
        pending.assign(report + 1, report + 1 + bytes);
        pendingPos = 0;
        take();
    }
    return HID_UART_SUCCESS;
}
