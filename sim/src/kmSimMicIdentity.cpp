/*
 * Turns the command line's description of a microphone into a kmSimMicIdentity, and builds the
 * device path for a port position. Fields are checked from left to right, and the first bad one
 * sets the error text and ends the parse.
 */
#include "kmMicSimCore/kmSimMicIdentity.h"

#include <charconv>
#include <vector>

namespace {

constexpr size_t kMaxSerial = 64;
constexpr size_t kMaxText = 255;

// Bytes from 0x7F up are refused, so a serial is plain ASCII. ':' could not occur anyway, as the
// text is split there.
bool ValidSerial(std::string_view s) {
    if (s.empty() || s.size() > kMaxSerial)
        return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7F || c == ':' || c == '/')
            return false;
    return true;
}

bool ValidText(std::string_view s) {
    if (s.empty() || s.size() > kMaxText)
        return false;
    // unsigned char matters: bytes from 0x80 up pass, so UTF-8 text is accepted, and the limit
    // counts bytes, not characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Parsed into a wider type so that 256 is seen as too large instead of wrapping to 0. out is
// written only on success.
bool ParseByte(std::string_view s, uint8_t& out) {
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

} // namespace

std::optional<kmSimMicIdentity> kmParseSimMic(std::string_view text, std::string& error) {
    // The first four ':' separate serial, product, API and FW; the rest is the manufacturer.
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    // "SN1:Mic:2:17:A:B" gives SN1, Mic, 2, 17 and the rest "A:B". A manufacturer may thus hold
    // ':', a product may not.
    while (parts.size() < 4) {
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            break;
        parts.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    parts.push_back(rest);

    const std::string quoted = "\"" + std::string(text) + "\"";
    // Three parts mean an API without its FW, which is refused.
    if (parts.size() != 2 && parts.size() != 4 && parts.size() != 5) {
        error = "microphone " + quoted + ": expected SERIAL:PRODUCT[:API:FW[:MANUFACTURER]]";
        return std::nullopt;
    }
    kmSimMicIdentity mic;
    if (!ValidSerial(parts[0])) {
        error = "microphone " + quoted +
                ": the serial must be 1 to 64 printable characters without blanks, ':' or '/'";
        return std::nullopt;
    }
    mic.serial = parts[0];
    if (!ValidText(parts[1])) {
        error =
            "microphone " + quoted + ": the product must be 1 to 255 characters without control characters";
        return std::nullopt;
    }
    mic.product = parts[1];
    // With only two parts, api and fw keep the values a new kmSimMicIdentity has.
    if (parts.size() >= 4 && (!ParseByte(parts[2], mic.api) || !ParseByte(parts[3], mic.fw))) {
        error = "microphone " + quoted + ": API and FW must be decimal numbers from 0 to 255";
        return std::nullopt;
    }
    if (parts.size() == 5) {
        if (!ValidText(parts[4])) {
            error = "microphone " + quoted +
                    ": the manufacturer must be 1 to 255 characters without control characters";
            return std::nullopt;
        }
        mic.manufacturer = parts[4];
    }
    return mic;
}

// Position 1 gives a path ending in "usb9/9-1"; the position is not checked here.
std::string kmSimMicDevicePath(int position) {
    return "/devices/virtual/kmmicsim/usb9/9-" + std::to_string(position);
}
