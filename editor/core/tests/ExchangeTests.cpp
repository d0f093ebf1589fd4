// The exchange rules against a fake port on a virtual clock: which reply belongs
// to which request, and that every reply that did not come whole is a failure.
#include <gtest/gtest.h>

#include "CFakeMicPort.h"
#include "kmEditorCore/CMicExchange.h"

namespace {

using Part = CFakeMicPort::Part;
using Bytes = std::vector<uint8_t>;

// Requests of the microphone's table: the HPF/LPF block (echo 0x02, three values),
// the DSP block (echo 0x00, one value), the version (no echo, two values) and a set
// command (answered by a status byte).
const Bytes kHpfLpf = {0x11, 0x02};
const Bytes kDsp = {0x11, 0x00};
const Bytes kVersion = {0x10};
const Bytes kSetLpf = {0x26, 0x03};

struct Step {
    Bytes request;
    bool set; // a set command: the request, then its status reply
    int echo; // of a get
    size_t fields;
    std::vector<Part> answer; // what the microphone sends after the request
    HRESULT result;
    Bytes reply; // the bytes handed back, checked on S_OK
};

Step Get(Bytes request, int echo, size_t fields, std::vector<Part> answer, HRESULT result, Bytes reply = {}) {
    return {std::move(request), false, echo, fields, std::move(answer), result, std::move(reply)};
}

Step Set(std::vector<Part> answer, HRESULT result) {
    return {kSetLpf, true, KM_ECHO_NOT_CHECKED, 0, std::move(answer), result, {}};
}

TEST(MicExchange, EachReplyBelongsToItsOwnRequestAsTable) {
    const struct Case {
        const char* what;
        std::vector<Part> unasked; // on the line before the first request
        std::vector<Step> steps;
    } cases[] = {
        {"a reply in order", {}, {Get(kHpfLpf, 0x02, 3, {{5, {0x02, 3, 5, 7}}}, S_OK, {0x02, 3, 5, 7})}},
        {"a reply in two parts within the read window",
         {},
         {Get(kHpfLpf, 0x02, 3, {{5, {0x02, 3}}, {60, {5, 7}}}, S_OK, {0x02, 3, 5, 7})}},
        {"the status byte of a reset, never collected, is discarded before the request",
         {{0, {0x00}}},
         {Get(kHpfLpf, 0x02, 3, {{5, {0x02, 3, 5, 7}}}, S_OK, {0x02, 3, 5, 7})}},
        {"an unasked frame is discarded even where the echo is not checked",
         {{0, {0x02, 9, 9, 9}}},
         {Get(kVersion, KM_ECHO_NOT_CHECKED, 2, {{5, {0x03, 0x01, 0x11}}}, S_OK, {0x03, 0x01, 0x11})}},
        {"a reply that comes after its read gave up is not the next request's",
         {},
         {Get(kHpfLpf, 0x02, 3, {{200, {0x02, 3, 5, 7}}}, E_NOINTERFACE),
          Get(kDsp, 0x00, 1, {{5, {0x00, 0x91}}}, S_OK, {0x00, 0x91})}},
        {"the rest of a short reply is not the next request's",
         {},
         {Get(kHpfLpf, 0x02, 3, {{5, {0x02, 3}}, {200, {5, 7}}}, E_NOINTERFACE),
          Get(kVersion, KM_ECHO_NOT_CHECKED, 2, {{5, {0x03, 0x01, 0x11}}}, S_OK, {0x03, 0x01, 0x11})}},
        {"a late status byte is not the status of the next set command",
         {},
         {Set({{200, {0x00}}}, E_FAIL), Set({{5, {0x01}}}, E_FAIL)}},
        {"a late get reply is not the status of a set command",
         {},
         {Get(kDsp, 0x00, 1, {{200, {0x00, 0x91}}}, E_NOINTERFACE), Set({{5, {0x01}}}, E_FAIL)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeMicPort port;
        CMicExchange exchange(port, nullptr);
        port.Send(c.unasked);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i + 1));
            const Step& s = c.steps[i];
            port.AnswerNext(s.answer);
            kmMicReply reply;
            HRESULT hr = S_FALSE;
            if (s.set) {
                ASSERT_TRUE(exchange.Send(s.request));
                hr = exchange.CollectStatus(reply);
            } else {
                hr = exchange.Get(s.request, s.echo, s.fields, reply);
            }
            EXPECT_EQ(hr, s.result);
            if (s.result == S_OK) {
                EXPECT_EQ(reply.bytes, s.reply);
            }
            EXPECT_EQ(port.Writes().size(), i + 1);
            EXPECT_EQ(port.Writes().back(), s.request);
            EXPECT_EQ(port.ReadTimeout(), KM_MIC_TIMEOUT_MS) << "the connection's read timeout is restored";
        }
    }
}

// Whatever did not come whole or does not echo the request fails, with what came
// handed back; a status reply passes only as the byte 0.
TEST(MicExchange, MissingShortAndGarbledRepliesAreFailuresAsTable) {
    const struct Case {
        const char* what;
        Step step;
    } cases[] = {
        {"no reply within the read window", Get(kHpfLpf, 0x02, 3, {}, E_NOINTERFACE)},
        {"a reply one byte short", Get(kHpfLpf, 0x02, 3, {{5, {0x02, 3, 5}}}, E_NOINTERFACE, {0x02, 3, 5})},
        {"a reply with another request's echo", Get(kHpfLpf, 0x02, 3, {{5, {0x01, 3, 5, 7}}}, E_NOINTERFACE)},
        {"a version reply one byte short",
         Get(kVersion, KM_ECHO_NOT_CHECKED, 2, {{5, {0x03, 0x01}}}, E_NOINTERFACE)},
        {"no status byte", Set({}, E_FAIL)},
        {"an error status", Set({{5, {0x01}}}, E_FAIL)},
        {"status 0", Set({{5, {0x00}}}, S_OK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeMicPort port;
        CMicExchange exchange(port, nullptr);
        port.AnswerNext(c.step.answer);
        kmMicReply reply;
        HRESULT hr = S_FALSE;
        if (c.step.set) {
            ASSERT_TRUE(exchange.Send(c.step.request));
            hr = exchange.CollectStatus(reply);
        } else {
            hr = exchange.Get(c.step.request, c.step.echo, c.step.fields, reply);
        }
        EXPECT_EQ(hr, c.step.result);
        if (!c.step.reply.empty()) {
            EXPECT_EQ(reply.bytes, c.step.reply);
        }
        // A reply that may still be coming makes the next request wait for it.
        const bool incomplete = c.step.set ? reply.bytes.empty() : reply.bytes.size() < c.step.fields + 1;
        EXPECT_EQ(exchange.ReplyMayBeLate(), incomplete);
    }
}

// The wait for a late reply is spent once: a reply that never comes costs the next
// request one wait, and the request after it none.
TEST(MicExchange, TheWaitForALateReplyIsSpentOnce) {
    CFakeMicPort port;
    CMicExchange exchange(port, nullptr);
    kmMicReply reply;
    EXPECT_EQ(exchange.Get(kDsp, 0x00, 1, reply), E_NOINTERFACE);
    const uint32_t afterSilence = port.Now();
    port.AnswerNext({{5, {0x00, 0x91}}});
    EXPECT_EQ(exchange.Get(kDsp, 0x00, 1, reply), S_OK);
    EXPECT_EQ(port.Now() - afterSilence, 2 * KM_MIC_TIMEOUT_MS + KM_MIC_TIMEOUT_MS);
    const uint32_t afterReply = port.Now();
    port.AnswerNext({{5, {0x00, 0x91}}});
    EXPECT_EQ(exchange.Get(kDsp, 0x00, 1, reply), S_OK);
    EXPECT_EQ(port.Now() - afterReply, KM_MIC_TIMEOUT_MS);
}

} // namespace
