/*
 * Checks, as tables, the two decisions made on bytes read from the microphone: whether a data
 * reply may be decoded and whether a status reply means success. Both work on a plain reply record
 * of read status and bytes, so no device is needed.
 */
#include <gtest/gtest.h>

#include "kmEditorCore/kmMicReply.h"

namespace {

// A reply needs the echo byte plus the given number of fields: four bytes for three fields. A
// timed-out read is acceptable, since the library reports one whenever fewer bytes arrive than
// were asked for. The empty reply expecting echo 00 shows that an absent byte is not taken for
// zero.
TEST(MicReply, GetRepliesAsTable) {
    struct Case {
        const char* what;
        kmMicReply reply;
        int echo;
        size_t fields;
        bool usable;
    } cases[] = {
        {"HPF/LPF block", {HID_UART_READ_TIMED_OUT, {0x02, 0x03, 0x05, 0x07}}, 0x02, 3, true},
        {"wrong echo", {HID_UART_READ_TIMED_OUT, {0x01, 0x03, 0x05, 0x07}}, 0x02, 3, false},
        {"full read", {HID_UART_SUCCESS, {0x02, 0x03, 0x05, 0x07}}, 0x02, 3, true},
        {"longer than needed", {HID_UART_READ_TIMED_OUT, {0x02, 0x03, 0x05, 0x07, 0x09}}, 0x02, 3, true},
        {"short by one", {HID_UART_READ_TIMED_OUT, {0x02, 0x03, 0x05}}, 0x02, 3, false},
        {"empty", {HID_UART_READ_TIMED_OUT, {}}, 0x00, 1, false},
        {"read error", {HID_UART_READ_ERROR, {0x02, 0x03, 0x05, 0x07}}, 0x02, 3, false},
        {"echo 00 of the DSP block", {HID_UART_READ_TIMED_OUT, {0x00, 0x91}}, 0x00, 1, true},
        // the version and direction replies look at neither status nor echo, but never decode a short reply
        {"version", {HID_UART_READ_ERROR, {0x03, 0x01, 0x11}}, KM_ECHO_NOT_CHECKED, 2, true},
        {"short version", {HID_UART_READ_TIMED_OUT, {0x03, 0x01}}, KM_ECHO_NOT_CHECKED, 2, false},
        {"no direction", {HID_UART_READ_TIMED_OUT, {}}, KM_ECHO_NOT_CHECKED, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kmMicReplyUsable(c.reply, c.echo, c.fields), c.usable) << c.what;
}

// The first byte alone decides, and it has to exist: an empty reply fails even when the read
// reports success.
TEST(MicReply, StatusRepliesAsTable) {
    struct Case {
        const char* what;
        kmMicReply reply;
        bool ok;
    } cases[] = {
        {"success", {HID_UART_READ_TIMED_OUT, {0x00}}, true},
        {"error status", {HID_UART_READ_TIMED_OUT, {0x01}}, false},
        {"no byte at all", {HID_UART_READ_TIMED_OUT, {}}, false},
        {"no byte, status success", {HID_UART_SUCCESS, {}}, false},
        {"read failed", {HID_UART_DEVICE_IO_FAILED, {0x00}}, false},
        {"two pending replies, first ok", {HID_UART_READ_TIMED_OUT, {0x00, 0x01}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kmMicStatusReplyOk(c.reply), c.ok) << c.what;
}

} // namespace
