/*
 * Asks a microphone over its HID-to-UART bridge for its API and firmware versions and stores them
 * in the device object. InitVer opens the bridge, sets up the line, sends a one-byte request and
 * picks the versions out of the reply. CBridge holds the handle meanwhile, so each return closes
 * it. Both versions are stored together after the last check, so a failed question changes
 * neither.
 */
#include "kmAudioEngine/CWMAudioDevice.h"

#include "kmSupport/kmMicProtocol.h"

namespace {

// An open bridge, closed when the question is done.
class CBridge {
public:
    explicit CBridge(const kmHidUartCalls& hid) : m_hid(hid) {}
    ~CBridge() {
        if (m_handle != nullptr)
            m_hid.Close(m_handle);
    }
    CBridge(const CBridge&) = delete;
    CBridge& operator=(const CBridge&) = delete;

    // Success with a null handle still counts as a failure.
    bool Open(uint32_t index) { return m_hid.Open(&m_handle, index, 0, 0) == HID_UART_SUCCESS && m_handle; }
    HID_UART_DEVICE Handle() const { return m_handle; }

private:
    // Held by reference: the call table must outlive the bridge.
    const kmHidUartCalls& m_hid;
    HID_UART_DEVICE m_handle = nullptr;
};

constexpr uint32_t kBaudRate = 57600;
constexpr uint32_t kTimeoutMs = 150;
constexpr uint32_t kReplyBytes = 1000;

} // namespace

void CWMAudioDevice::Clear() {
    m_verAPI = 0;
    m_verFW = 0;
    m_hidContainerId = GUID{};
    m_product.clear();
    m_manufacturer.clear();
    m_name.clear();
    m_friendlyName.clear();
    m_sn.clear();
    m_device.reset();
}

bool CWMAudioDevice::InitVer(int index, const kmHidUartCalls& hid) {
    // As unsigned, -1 would ask for device 4294967295.
    if (index < 0)
        return false;
    CBridge bridge(hid);
    if (!bridge.Open(static_cast<uint32_t>(index)))
        return false;
    if (hid.SetUartConfig(bridge.Handle(), kBaudRate, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                          HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL) != HID_UART_SUCCESS)
        return false;
    uint32_t readTimeout = 0;
    uint32_t writeTimeout = 0;
    // Failing to read or set the timeouts does not end the question.
    if (hid.GetTimeouts(bridge.Handle(), &readTimeout, &writeTimeout) == HID_UART_SUCCESS)
        hid.SetTimeouts(bridge.Handle(), kTimeoutMs, kTimeoutMs);
    const uint8_t request = kmMic::OP_GET_VERSION;
    uint32_t written = 0;
    if (hid.Write(bridge.Handle(), &request, 1, &written) != HID_UART_SUCCESS)
        return false;
    // The read asks for more than comes: it ends at the read timeout.
    uint8_t reply[kReplyBytes] = {};
    uint32_t read = 0;
    const HID_UART_STATUS status = hid.Read(bridge.Handle(), reply, kReplyBytes, &read);
    // A timeout is the normal end of a reply shorter than the buffer. Three bytes are the minimum
    // because the versions sit at offsets 1 and 2.
    if ((status != HID_UART_SUCCESS && status != HID_UART_READ_TIMED_OUT) || read < 3)
        return false; // a short reply leaves the versions as they were
    m_verAPI = reply[1];
    m_verFW = reply[2];
    return true;
}
