// Fuzz target: the simulated bridge taking request frames as its socket server
// hands them over, from two clients. Records of one head byte (bit 0: which
// client), the request code, a length byte and that many payload bytes. The
// bridge runs interrupted, so that no read waits for its timeout. Whatever comes,
// a reply never exceeds a frame, a read hands back at most what it asked for (all
// of it exactly when it reports success), and the list keeps one line per microphone.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "kmMicSimCore/CMicSimBridge.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmMicSimProtocol.h"

namespace {

// One folder for the run's sysfs trees (each bridge removes its own), gone at exit.
class CRunFolder {
public:
    CRunFolder() {
        if (::mkdtemp(m_path.data()) == nullptr)
            std::abort();
    }
    ~CRunFolder() { ::rmdir(m_path.c_str()); }
    std::string SysfsRoot() const { return m_path + "/sysfs"; }

private:
    std::string m_path = "/tmp/kmBridgeFuzz.XXXXXX";
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kmMicSim;
    kmMicSimSettings settings;
    settings.restartTime = std::chrono::milliseconds(0);
    static const CRunFolder folder;
    CMicSimBridge bridge(folder.SysfsRoot(),
                         {{"SN1", "Q3100", "KELMARINE", 1, 16}, {"SN2", "P420", "KELMARINE", 2, 33}},
                         settings);
    std::string error;
    if (!bridge.Start(error))
        std::abort();
    bridge.Interrupt();
    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint64_t client = 1 + (data[pos] & 1);
        const uint8_t code = data[pos + 1];
        const size_t length = std::min<size_t>(data[pos + 2], size - pos - 3);
        const std::span<const uint8_t> payload(data + pos + 3, length);
        pos += 3 + length;
        uint8_t status = 0;
        std::vector<uint8_t> reply;
        if (!bridge.OnFrame(client, code, payload, status, reply))
            continue; // a malformed request: the socket server would drop the client
        if (reply.size() > kMaxFrame)
            std::abort();
        if (code == REQ_READ) {
            CPayloadReader in(payload);
            in.U32();
            const uint32_t count = in.U32();
            if (reply.size() > count || (status == HID_UART_SUCCESS && reply.size() != count))
                std::abort();
        }
    }
    const std::string list = bridge.List();
    if (std::count(list.begin(), list.end(), '\n') != 2)
        std::abort();
    return 0;
}
