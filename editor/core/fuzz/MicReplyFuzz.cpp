// Fuzz target: replies as the device link receives them. Each record of the
// input is a read status, the echo the request expects, the number of data
// bytes it expects and the bytes that came (a length byte, then the bytes). A
// reply that passes the link's checks is decoded field by field into the
// texts the pages show; only bytes that came may ever be read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmMicReply.h"

namespace {

constexpr HID_UART_STATUS kStatuses[] = {HID_UART_SUCCESS, HID_UART_READ_TIMED_OUT, HID_UART_READ_ERROR,
                                         HID_UART_DEVICE_IO_FAILED};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (size - pos >= 4) {
        kmMicReply reply;
        reply.status = kStatuses[data[pos] % std::size(kStatuses)];
        const int echo = data[pos + 1] == 0xFF ? KM_ECHO_NOT_CHECKED : data[pos + 1];
        const size_t fields = data[pos + 2] % 9;
        const size_t length = std::min<size_t>(data[pos + 3], size - pos - 4);
        pos += 4;
        // An exact-size buffer, as the link keeps after a read: any read past it is caught.
        reply.bytes.assign(data + pos, data + pos + length);
        reply.bytes.shrink_to_fit();
        pos += length;

        if (kmMicReplyUsable(reply, echo, fields)) {
            for (size_t i = 1; i <= fields; ++i) {
                const auto field = static_cast<kmMic::Field>((i - 1 + reply.bytes[0]) % kmMic::FieldCount);
                (void)kmFieldText(field, reply.bytes[i]);
            }
            int frequency = 0, width = 0;
            if (kmBandFromCode(reply.bytes.back(), frequency, width))
                (void)kmBandGainLimit(width / 100);
            (void)kmTpa::FromByte(reply.bytes.back()).ToByte();
        }
        if (kmMicStatusReplyOk(reply) && reply.bytes.at(0) != 0)
            std::abort();
    }
    return 0;
}
