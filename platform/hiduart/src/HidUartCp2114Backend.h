// The CP2114 bridge backend: the bridge's HID reports over a CHidTransport.
//
// Reports of the bridge:
//  - interrupt reports 1..63 carry that many UART bytes (OUT to the device, IN from it);
//  - feature 0x41: UART enable, one byte (0 off, 1 on);
//  - feature 0x43: purge FIFOs, one byte (1 transmit, 2 receive, 3 both);
//  - feature 0x50: UART configuration, 8 bytes: baud rate (4 bytes, big-endian),
//    parity, flow control, data-bits code, stop-bits code.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHidTransport.h"
#include "HidUartBackend.h"

// Device numbers index the bridges of the asked vendor and product id, ordered
// by HID path so that the numbering is the same from one call to the next.
// Vendor id 0 stands for 0x10C4, product id 0 for 0xEAB0.
class CHidUartCp2114Backend final : public kmHidUartBackend {
public:
    explicit CHidUartCp2114Backend(std::shared_ptr<CHidTransport> transport);

    HID_UART_STATUS GetNumDevices(uint32_t* numDevices, uint16_t vid, uint16_t pid) override;
    // Options: 1 vendor id and 2 product id (4 upper-case hex digits, "10C4"),
    // 4 serial number, 5 manufacturer, 6 product (USB strings as UTF-8).
    HID_UART_STATUS GetString(uint32_t deviceNum, uint16_t vid, uint16_t pid, std::string& text,
                              uint32_t options) override;
    // Opens the bridge, enables its UART and purges both FIFOs.
    HID_UART_STATUS Open(std::unique_ptr<kmHidUartDevice>& device, uint32_t deviceNum, uint16_t vid,
                         uint16_t pid) override;

private:
    std::vector<_KM_HID_DEVICE_INFO> Bridges(uint16_t vid, uint16_t pid);

    const std::shared_ptr<CHidTransport> transport;
};

// One open bridge. Closing is destroying it (the connection closes with it).
class CHidUartCp2114Device final : public kmHidUartDevice {
public:
    static constexpr uint32_t kDefaultReadTimeoutMs = 1000;
    static constexpr uint32_t kDefaultWriteTimeoutMs = 1000;
    static constexpr uint32_t kMaxReportData = 63;

    CHidUartCp2114Device(std::unique_ptr<CHidConnection> connection, _KM_HID_DEVICE_INFO info);

    // Enables the UART, purges both FIFOs of the bridge and drops input reports
    // the host had queued before.
    HID_UART_STATUS Start();

    // Stays 1 until the handle is closed, also after the bridge was unplugged.
    HID_UART_STATUS IsOpened(int* opened) override;
    HID_UART_STATUS SetUartConfig(uint32_t baudRate, uint8_t dataBits, uint8_t parity, uint8_t stopBits,
                                  uint8_t flowControl) override;
    HID_UART_STATUS GetUartConfig(uint32_t* baudRate, uint8_t* dataBits, uint8_t* parity, uint8_t* stopBits,
                                  uint8_t* flowControl) override;
    HID_UART_STATUS GetOpenedString(std::string& text, uint32_t options) override;
    HID_UART_STATUS GetTimeouts(uint32_t* readTimeout, uint32_t* writeTimeout) override;
    HID_UART_STATUS SetTimeouts(uint32_t readTimeout, uint32_t writeTimeout) override;
    // Sends the bytes in reports of at most 63 bytes. The write timeout covers the
    // whole call: when it has passed, no further report is started and the call
    // returns HID_UART_WRITE_TIMED_OUT with the bytes sent so far.
    HID_UART_STATUS Write(const uint8_t* buffer, uint32_t count, uint32_t* written) override;
    // Gathers incoming reports until count bytes came or the read timeout (for the
    // whole call) passed: then HID_UART_READ_TIMED_OUT with the bytes that came.
    // Bytes of a report beyond count are kept for the next read. A bridge that
    // fails or disappears gives HID_UART_DEVICE_IO_FAILED, with the bytes that came before.
    HID_UART_STATUS Read(uint8_t* buffer, uint32_t count, uint32_t* read) override;

private:
    HID_UART_STATUS SetFeatureByte(uint8_t reportId, uint8_t value);

    const std::unique_ptr<CHidConnection> connection;
    const _KM_HID_DEVICE_INFO info;
    uint32_t readTimeoutMs = kDefaultReadTimeoutMs;
    uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
    // received bytes not yet handed to a reader: pending[pendingPos..]
    std::vector<uint8_t> pending;
    size_t pendingPos = 0;
};
