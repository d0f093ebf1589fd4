// Fuzz target: the CP2114 backend reading what a bridge sends, over the fake
// HID transport of the backend's tests. The first byte holds the answer to the
// UART-config feature get (the next 9 bytes); then records of a length byte and
// one interrupt IN report (report id first; length 0xFF: the bridge is unplugged
// after the reports before). The reports are read with a zero read timeout in
// pieces of 1, 7, 64 and 1000 bytes; only bytes that were received may come out.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CFakeHidTransport.h"
#include "HidUartCp2114Backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10 || size > 1 << 16)
        return 0;
    auto transport = std::make_shared<CFakeHidTransport>();
    _KM_HID_DEVICE_INFO info;
    info.path = "/dev/hidraw0";
    info.vendorId = 0x10C4;
    info.productId = 0xEAB0;
    info.serialNumber = L"KM-1";
    std::shared_ptr<CFakeHidDevice> bridge = transport->Add(info);
    bridge->SetFeatureValue(data[0], std::vector<uint8_t>(data + 1, data + 10));
    CHidUartCp2114Backend backend(transport);
    std::unique_ptr<kmHidUartDevice> device;
    if (backend.Open(device, 0, 0, 0) != HID_UART_SUCCESS || !device)
        std::abort();

    size_t received = 0;
    for (size_t pos = 10; pos < size;) {
        const uint8_t length = data[pos++];
        if (length == 0xFF) {
            bridge->QueueUnplug();
            break;
        }
        const size_t n = std::min<size_t>(length, size - pos);
        bridge->QueueInput(std::vector<uint8_t>(data + pos, data + pos + n));
        received += n;
        pos += n;
    }
    uint32_t baud = 0, readTimeout = 0, writeTimeout = 0;
    uint8_t dataBits = 0, parity = 0, stopBits = 0, flow = 0;
    (void)device->GetUartConfig(&baud, &dataBits, &parity, &stopBits, &flow);
    if (device->GetTimeouts(&readTimeout, &writeTimeout) != HID_UART_SUCCESS ||
        device->SetTimeouts(0, writeTimeout) != HID_UART_SUCCESS)
        std::abort();

    size_t delivered = 0;
    for (uint32_t piece : {1u, 7u, 64u, 1000u, 1000u, 1000u}) {
        std::vector<uint8_t> buffer(piece);
        uint32_t got = 0;
        const HID_UART_STATUS status = device->Read(buffer.data(), piece, &got);
        if (got > piece)
            std::abort();
        delivered += got;
        if (status != HID_UART_SUCCESS && status != HID_UART_READ_TIMED_OUT)
            break;
    }
    if (delivered > received)
        std::abort(); // bytes that no report carried
    return 0;
}
