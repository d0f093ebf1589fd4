// Who a simulated microphone is: the USB strings and version bytes it reports,
// and the --mic text of kmMicSim that describes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct kmSimMicIdentity {
    static constexpr uint8_t kDefaultApi = 1;
    static constexpr uint8_t kDefaultFw = 16;
    static constexpr std::string_view kDefaultManufacturer = "KELMARINE";

    std::string serial;
    std::string product;
    std::string manufacturer{kDefaultManufacturer};
    uint8_t api = kDefaultApi;
    uint8_t fw = kDefaultFw;
};

// Parses "SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]" (API and FW decimal 0 to 255;
// the manufacturer is the rest of the text and may hold ':'). The serial is 1 to
// 64 printable ASCII characters without blanks, ':' or '/'; product and
// manufacturer are 1 to 255 bytes without control characters. On failure returns
// nothing and sets error to a message.
std::optional<kmSimMicIdentity> kmParseSimMic(std::string_view text, std::string& error);

// The USB device path of the microphone at 1-based position n of kmMicSim's
// --mic list: "/devices/virtual/kmmicsim/usb9/9-n".
std::string kmSimMicDevicePath(int position);
