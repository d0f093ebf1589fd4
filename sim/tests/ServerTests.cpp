// The socket server in-process, spoken to through the raw socket protocol.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "SimTestSupport.h"
#include "kmMicSimCore/CMicSimClient.h"
#include "kmMicSimCore/CMicSimServer.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmMicSimProtocol.h"

namespace {

namespace fs = std::filesystem;
using namespace kmMicSim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The position in this list is the index used by open and string requests, and the port is one
// higher: index 0 is SN1 on 9-1, index 1 is SN2 on 9-2. Nearly all their values differ, so a
// mix-up of the two shows in the results.
std::vector<kmSimMicIdentity> TwoMics() {
    return {{"SN1", "Q3100", "KELMARINE", 1, 16},
            {"SN2", "CP2114 USB-Audio Bridge", "Silicon Laboratories", 2, 33}};
}

// Gives each test its own running server in its own temporary folder. Connect, Open, Count and Ask
// cover the client side; tests call the server object directly only where no request would do or
// where they check its inner state.
class SimServer : public ::testing::Test {
protected:
    void SetUp() override {
        kmMicSimSettings settings;
        settings.restartTime = 0ms;
        settings.wireLogPath = m_dir / "wire.log";
        m_server = std::make_unique<CMicSimServer>(m_dir / "sim.sock", TwoMics(), settings);
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(m_server->Start(error)) << error;
    }

    // A failed ASSERT leaves only this helper, not the calling test. It also needs a function that
    // returns void, which is why the client is passed in and not returned.
    void Connect(CMicSimClient& client) {
        std::string error;
        ASSERT_TRUE(client.Connect(m_server->SocketPath(), error)) << error;
    }

    // One request; the reply's status code, payload in reply.
    uint8_t Ask(CMicSimClient& client, uint8_t code, const CPayloadWriter& payload, Bytes& reply) {
        // Preset to a value that no test expects, so a status that was never filled in cannot pass
        // for a real one.
        uint8_t status = 0xEE;
        std::string error;
        EXPECT_TRUE(client.Request(code, payload.Bytes(), status, reply, error)) << error;
        return status;
    }

    // Opens the microphone at this index with any vendor and product id. The connection id is the
    // first field of the reply; the fields after it are checked in EnumerationStringsAndOpen.
    uint32_t Open(CMicSimClient& client, uint32_t index) {
        Bytes reply;
        EXPECT_EQ(Ask(client, REQ_OPEN, CPayloadWriter().U32(index).U16(0).U16(0), reply), HID_UART_SUCCESS);
        return CPayloadReader(reply).U32();
    }

    // Counts the microphones now plugged in; zero for both ids matches all of them.
    uint32_t Count(CMicSimClient& client) {
        Bytes reply;
        EXPECT_EQ(Ask(client, REQ_COUNT, CPayloadWriter().U16(0).U16(0), reply), HID_UART_SUCCESS);
        return CPayloadReader(reply).U32();
    }

    // Declared before the server, because members are destroyed in reverse order: the server must
    // be gone before its folder is.
    kmtest::CTempDir m_dir;
    std::unique_ptr<CMicSimServer> m_server;
};

TEST_F(SimServer, SocketIsPrivateAndTreeIsMade) {
    struct stat st {};
    // lstat does not follow links, so the path itself must be the socket.
    ASSERT_EQ(::lstat(m_server->SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(kmtest::ReadFile(m_server->SysfsRoot() + "/bus/usb/devices/9-2/serial"), "SN2\n");
    // nothing else was left beside the socket
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir.Path()))
        names.push_back(e.path().filename());
    // Directory order is not fixed, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sim.sock", "sim.sock.sysfs", "wire.log"}));

    // Stop must remove the socket and the tree by itself, while the server object still exists.
    m_server->Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_server->SocketPath())));
    EXPECT_FALSE(fs::exists(m_server->SysfsRoot()));
}

// The second server must notice the live one and leave its socket alone. The count at the end
// proves that the path still leads to the first server.
TEST_F(SimServer, ASecondServerOnTheSamePathIsRefused) {
    CMicSimServer second(m_server->SocketPath(), TwoMics());
    std::string error;
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("already serves"), std::string::npos) << error;
    CMicSimClient client;
    Connect(client);
    EXPECT_EQ(Count(client), 2u); // the first one still serves
}

TEST_F(SimServer, ReplacesASocketLeftByADeadServer) {
    const std::string path = m_dir / "stale.sock";
    {
        // bind creates the socket file and close does not remove it. What stays is a file that
        // refuses connections, just as after a server that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd); // bound, never listened: nobody answers there
    }
    CMicSimServer server(path, TwoMics());
    std::string error;
    EXPECT_TRUE(server.Start(error)) << error;
    EXPECT_TRUE(kmtest::CanConnect(path));

    // The counterpart: a regular file at the path is not a leftover socket, so Start must fail and
    // leave the content as it was.
    std::ofstream(m_dir / "plain") << "x";
    CMicSimServer onFile(m_dir / "plain", TwoMics());
    EXPECT_FALSE(onFile.Start(error));
    EXPECT_EQ(kmtest::ReadFile(m_dir / "plain"), "x");
}

TEST_F(SimServer, EnumerationStringsAndOpen) {
    CMicSimClient client;
    Connect(client);
    // A zero matches any id, for the vendor and the product separately. So 10C4 with 0 finds both
    // microphones, while 10C5 with 0 finds none.
    struct CountCase {
        uint16_t vid, pid;
        uint32_t count;
    } counts[] = {{0, 0, 2},      {0x10C4, 0xEAB0, 2}, {0x10C4, 0, 2},
                  {0, 0xEAB0, 2}, {0x10C5, 0, 0},      {0, 0x1234, 0}};
    for (const auto& c : counts) {
        Bytes reply;
        EXPECT_EQ(Ask(client, REQ_COUNT, CPayloadWriter().U16(c.vid).U16(c.pid), reply), HID_UART_SUCCESS);
        EXPECT_EQ(CPayloadReader(reply).U32(), c.count) << c.vid << ":" << c.pid;
    }
    // The last two rows are the failures: option 3 is refused as an invalid parameter, and index 2
    // is one past the last microphone.
    struct StringCase {
        uint32_t index;
        uint8_t option;
        uint8_t status;
        std::string text;
    } strings[] = {
        {0, HID_UART_GET_SERIAL_STR, HID_UART_SUCCESS, "SN1"},
        {1, HID_UART_GET_MANUFACTURER_STR, HID_UART_SUCCESS, "Silicon Laboratories"},
        {1, HID_UART_GET_PRODUCT_STR, HID_UART_SUCCESS, "CP2114 USB-Audio Bridge"},
        {0, HID_UART_GET_VID_STR, HID_UART_SUCCESS, "10C4"},
        {0, HID_UART_GET_PID_STR, HID_UART_SUCCESS, "EAB0"},
        {0, 3, HID_UART_INVALID_PARAMETER, ""},
        {2, HID_UART_GET_SERIAL_STR, HID_UART_DEVICE_NOT_FOUND, ""},
    };
    for (const auto& c : strings) {
        Bytes reply;
        EXPECT_EQ(Ask(client, REQ_STRING, CPayloadWriter().U32(c.index).U16(0).U16(0).U8(c.option), reply),
                  c.status);
        // The text is compared only on success; for the failing rows the status alone counts.
        if (c.status == HID_UART_SUCCESS) {
            EXPECT_EQ(std::string(reply.begin(), reply.end()), c.text);
        }
    }
    Bytes reply;
    ASSERT_EQ(Ask(client, REQ_OPEN, CPayloadWriter().U32(1).U16(0x10C4).U16(0xEAB0), reply),
              HID_UART_SUCCESS);
    CPayloadReader in(reply);
    // The connection id is read only to step over it, since its value is not fixed. Then come
    // vendor id, product id, serial, manufacturer and product, in this order.
    in.U32();
    EXPECT_EQ(in.U16(), 0x10C4);
    EXPECT_EQ(in.U16(), 0xEAB0);
    EXPECT_EQ(in.Str16(), "SN2");
    EXPECT_EQ(in.Str16(), "Silicon Laboratories");
    EXPECT_EQ(in.Str16(), "CP2114 USB-Audio Bridge");
    // Ok shows that no field ran past the end of the reply, and AtEnd that nothing follows the
    // last one.
    EXPECT_TRUE(in.Ok() && in.AtEnd());
    EXPECT_EQ(Ask(client, REQ_OPEN, CPayloadWriter().U32(2).U16(0).U16(0), reply), HID_UART_DEVICE_NOT_FOUND);
}

// An id works only for the client that opened it. The refused close from b must not end the
// connection either, which the successful close from a proves. After that close the id is dead for
// a as well.
TEST_F(SimServer, ConnectionsBelongToTheirClient) {
    CMicSimClient a, b;
    Connect(a);
    Connect(b);
    const uint32_t id = Open(a, 0);
    Bytes reply;
    EXPECT_EQ(Ask(b, REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_INVALID_HANDLE);
    EXPECT_EQ(Ask(b, REQ_CLOSE, CPayloadWriter().U32(id), reply), HID_UART_INVALID_HANDLE);
    EXPECT_EQ(Ask(a, REQ_CLOSE, CPayloadWriter().U32(id), reply), HID_UART_SUCCESS);
    EXPECT_EQ(Ask(a, REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_INVALID_HANDLE);
}

// The writes cut across request borders. 08 01 is complete and gets its answer, while the 09
// behind it is the first half of a set and waits for the 20 in the next write.
TEST_F(SimServer, WriteReadAndWireLog) {
    CMicSimClient client;
    Connect(client);
    const uint32_t id = Open(client, 0);
    Bytes reply;
    ASSERT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x08).U8(0x01).U8(0x09), reply),
              HID_UART_SUCCESS);
    // A write answers with the number of bytes taken, here all three, although the last one does
    // not yet complete a request.
    EXPECT_EQ(CPayloadReader(reply).U32(), 3u);
    ASSERT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x20), reply), HID_UART_SUCCESS);
    // more asked than there is: what came, with the timed-out status
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1000).U32(30), reply),
              HID_UART_READ_TIMED_OUT);
    // Two answers in one read: 01 15 28 91 91 for 08 01, then 00 for the accepted set 09 20.
    EXPECT_EQ(reply, (Bytes{0x01, 0x15, 0x28, 0x91, 0x91, 0x00}));
    ASSERT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x08).U8(0x00), reply), HID_UART_SUCCESS);
    // The answer 00 20 is fetched in pieces. The first read takes one byte and leaves the other
    // waiting, the second gets that one even with a time-out of 0, and the third finds nothing and
    // reports the time-out with an empty reply.
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1).U32(30), reply), HID_UART_SUCCESS);
    EXPECT_EQ(reply, Bytes{0x00});
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1).U32(0), reply), HID_UART_SUCCESS);
    EXPECT_EQ(reply, Bytes{0x20});
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1).U32(0), reply), HID_UART_READ_TIMED_OUT);
    EXPECT_TRUE(reply.empty());

    // The log has one line for each write and each answer, not for each request or read: 08 01 09
    // stays together as it was written, and 00 20 is one line although it was read in two steps.
    EXPECT_EQ(simtest::WireLines(kmtest::ReadFile(m_dir / "wire.log")),
              (std::vector<std::string>{"SN1 > 08 01 09", "SN1 < 01 15 28 91 91", "SN1 > 20", "SN1 < 00",
                                        "SN1 > 08 00", "SN1 < 00 20"}));
}

// Control returns the server's text on success and its error message on failure, both in the same
// string.
TEST_F(SimServer, ControlRequests) {
    CMicSimClient client;
    Connect(client);
    std::string text;
    ASSERT_TRUE(client.Control(CTL_LIST, {}, text)) << text;
    EXPECT_EQ(text, "SN1\tplugged\t/devices/virtual/kmmicsim/usb9/9-1\t1\t16\tKELMARINE\tQ3100\n"
                    "SN2\tplugged\t/devices/virtual/kmmicsim/usb9/9-2\t2\t33\tSilicon Laboratories\t"
                    "CP2114 USB-Audio Bridge\n");
    // Unplugging lowers the count and removes the USB entry, but the list still names the
    // microphone as unplugged. Plugging it in again brings it back on its old port, 9-1.
    ASSERT_TRUE(client.Control(CTL_UNPLUG, CPayloadWriter().Rest("SN1").Bytes(), text));
    EXPECT_EQ(Count(client), 1u);
    EXPECT_FALSE(fs::exists(m_server->SysfsRoot() + "/devices/virtual/kmmicsim/usb9/9-1"));
    ASSERT_TRUE(client.Control(CTL_LIST, {}, text));
    EXPECT_EQ(text.substr(0, 14), "SN1\tunplugged\t");
    ASSERT_TRUE(client.Control(CTL_PLUG, CPayloadWriter().Rest("SN1").Bytes(), text));
    EXPECT_EQ(Count(client), 2u);
    EXPECT_EQ(kmtest::ReadFile(m_server->SysfsRoot() + "/bus/usb/devices/9-1/product"), "Q3100\n");

    ASSERT_TRUE(client.Control(CTL_STATE, CPayloadWriter().Rest("SN2").Bytes(), text));
    // One line for each field with its value in decimal, here all at their starting values because
    // nothing has written to SN2. DspVolume=145 is the byte 0x91 on the wire.
    EXPECT_EQ(text,
              "DirVolume=16\nDirZoom=0\nDirBeam=0\nLPF=0\nHPF_1=0\nHPF_2=0\nDspVolume=145\nEQ_NOTCH=0\n"
              "EQ_1_GAIN=29\nEQ_2_GAIN=29\nEQ_3_GAIN=29\nEQ_4_GAIN=29\nEQ_5_GAIN=29\nEQ_POWER=0\n"
              "EQ_1_BW_MODE=17\nEQ_2_BW_MODE=19\nEQ_3_BW_MODE=21\nEQ_4_BW_MODE=23\nEQ_5_BW_MODE=25\n"
              "ALC_RECOVERY=21\nALC_MODE=40\nALC_REF_VALUE=145\nALC_VOLUME=145\nOUT_VOLUME=24\nTPA=0\n");

    // These three carry nothing but a serial in their payload, so they share one loop and must
    // give the same message.
    const uint8_t unknownSerial[] = {CTL_PLUG, CTL_UNPLUG, CTL_STATE};
    for (uint8_t code : unknownSerial) {
        EXPECT_FALSE(client.Control(code, CPayloadWriter().Rest("NOPE").Bytes(), text));
        EXPECT_EQ(text, "no microphone with serial \"NOPE\"");
    }
    // The number comes first because Rest writes the serial without a length: it runs to the end
    // of the payload and so has to be last.
    EXPECT_FALSE(client.Control(CTL_FAIL, CPayloadWriter().U32(1).Rest("NOPE").Bytes(), text));
}

// The kernel's order: the microphone leaves the enumeration at once while its
// USB entry stays until its time; plugged in again before then, the entry stays.
TEST_F(SimServer, UnplugSoundFirstKeepsTheUsbEntryForItsTime) {
    CMicSimClient client;
    Connect(client);
    const std::string entry = m_server->SysfsRoot() + "/devices/virtual/kmmicsim/usb9/9-1";
    // Looks every 10 ms and returns as soon as the entry is gone, so a generous limit costs time
    // only when the entry stays. The last look comes after the loop and decides the result.
    auto entryGoneWithin = [&](std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (fs::exists(entry) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        return !fs::exists(entry);
    };
    std::string text;
    // The number is how many milliseconds the USB entry outlives the microphone. Directly after
    // the call the count is already 1 while the entry still exists; it must then go by itself,
    // with 5 seconds allowed for a slow machine.
    ASSERT_TRUE(client.Control(CTL_UNPLUG_SOUND_FIRST, CPayloadWriter().U32(300).Rest("SN1").Bytes(), text));
    EXPECT_EQ(Count(client), 1u);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(entryGoneWithin(5000ms));

    ASSERT_TRUE(client.Control(CTL_PLUG, CPayloadWriter().Rest("SN1").Bytes(), text));
    // Unplugged with 200 ms to go and plugged in again at once. Watching for 600 ms goes well past
    // the moment of the planned removal, so a removal that was not called off would be seen.
    ASSERT_TRUE(client.Control(CTL_UNPLUG_SOUND_FIRST, CPayloadWriter().U32(200).Rest("SN1").Bytes(), text));
    ASSERT_TRUE(client.Control(CTL_PLUG, CPayloadWriter().Rest("SN1").Bytes(), text));
    EXPECT_EQ(Count(client), 2u);
    EXPECT_FALSE(entryGoneWithin(600ms)) << "the entry of a microphone plugged in again stays";
    EXPECT_FALSE(client.Control(CTL_UNPLUG_SOUND_FIRST, CPayloadWriter().U32(1).Rest("NOPE").Bytes(), text));
}

TEST_F(SimServer, ControlsReachTheFirmware) {
    CMicSimClient client;
    Connect(client);
    const uint32_t id = Open(client, 0);
    // The status of the read is left unchecked: it asks for 1000 bytes, so even a full answer ends
    // in a time-out.
    auto exchange = [&](Bytes request) {
        Bytes reply;
        EXPECT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).Raw(request), reply), HID_UART_SUCCESS);
        Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1000).U32(30), reply);
        return reply;
    };
    std::string text;
    // Each of the three controls spends its count of 1 on the next request. After fail, the first
    // set is answered with 05 and the same set sent again with 00.
    ASSERT_TRUE(client.Control(CTL_FAIL, CPayloadWriter().U32(1).Rest("SN1").Bytes(), text));
    EXPECT_EQ(exchange({0x09, 0x20}), Bytes{0x05});
    EXPECT_EQ(exchange({0x09, 0x20}), Bytes{0x00});
    // The full answer to 08 00 would be 00 20; the shortened one lacks its last byte.
    ASSERT_TRUE(client.Control(CTL_SHORT, CPayloadWriter().U32(1).Rest("SN1").Bytes(), text));
    EXPECT_EQ(exchange({0x08, 0x00}), Bytes{0x00});
    // No answer at all to the next request, and the one after it gets the full 00 20 again.
    ASSERT_TRUE(client.Control(CTL_SILENT, CPayloadWriter().U32(1).Rest("SN1").Bytes(), text));
    EXPECT_EQ(exchange({0x08, 0x00}), Bytes{});
    EXPECT_EQ(exchange({0x08, 0x00}), (Bytes{0x00, 0x20}));
    // Reads the value from the server directly, to show that the accepted set reached the firmware
    // and not just the answers.
    EXPECT_EQ(m_server->Dsp("SN1").value()[kmMic::DspVolume], 0x20);
}

TEST_F(SimServer, UnplugBreaksOpenConnectionsAndPlugKeepsTheSettings) {
    CMicSimClient client;
    Connect(client);
    const uint32_t id = Open(client, 1);
    Bytes reply;
    // Two requests in one write: 09 30 sets the volume to 0x30, and 03 asks for an answer of its
    // own. Neither answer is read, so both are still waiting when the microphone is unplugged.
    ASSERT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x09).U8(0x30).U8(0x03), reply),
              HID_UART_SUCCESS);
    // The waiting answers are lost with the connection: the read reports an I/O failure and does
    // not hand them out.
    ASSERT_TRUE(m_server->Unplug("SN2"));
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1000).U32(30), reply),
              HID_UART_DEVICE_IO_FAILED);
    EXPECT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_DEVICE_IO_FAILED);
    // Indexes count only plugged microphones. SN1 is the one left, at index 0, so index 1 no
    // longer exists.
    EXPECT_EQ(Ask(client, REQ_OPEN, CPayloadWriter().U32(1).U16(0).U16(0), reply), HID_UART_DEVICE_NOT_FOUND);

    ASSERT_TRUE(m_server->Plug("SN2"));
    EXPECT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_DEVICE_IO_FAILED)
        << "a connection from before the unplug stays dead";
    // A new connection is needed after plugging in. The answer 00 30 shows that the volume set
    // before the unplug was kept.
    const uint32_t again = Open(client, 1);
    ASSERT_EQ(Ask(client, REQ_WRITE, CPayloadWriter().U32(again).U8(0x08).U8(0x00), reply), HID_UART_SUCCESS);
    // Asks for exactly the two bytes of the answer, so the read ends with success as soon as they
    // are there.
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(again).U32(2).U32(1000), reply), HID_UART_SUCCESS);
    EXPECT_EQ(reply, (Bytes{0x00, 0x30}));
}

TEST_F(SimServer, UnplugEndsAWaitingRead) {
    CMicSimClient client;
    Connect(client);
    const uint32_t id = Open(client, 0);
    // The test thread is blocked in its request, so the unplug has to come from a second one. The
    // 50 ms let the read begin to wait first.
    std::thread later([&] {
        std::this_thread::sleep_for(50ms);
        m_server->Unplug("SN1");
    });
    Bytes reply;
    // a long timeout: the read ends through the unplug, not the clock
    EXPECT_EQ(Ask(client, REQ_READ, CPayloadWriter().U32(id).U32(1).U32(4000), reply),
              HID_UART_DEVICE_IO_FAILED);
    // Must come before the end of the test: destroying a thread that was not joined ends the whole
    // program, and this one uses the fixture's server.
    later.join();
}

// Malformed data closes that client only; the others go on.
TEST_F(SimServer, MalformedClientsAreDroppedAlone) {
    CMicSimClient good;
    Connect(good);
    const uint32_t id = Open(good, 0);
    // A frame is a four-byte length, lowest byte first, then the code and the payload; the length
    // counts the code too. So the short row says 3 for a code and two bytes where REQ_COUNT needs
    // four. The read row is well formed, but asks for 0x00010001 = 65537 bytes. The garbage row
    // has "hell" as its length, which is far too large.
    struct Case {
        const char* what;
        Bytes raw;
    } cases[] = {
        {"zero length", {0, 0, 0, 0}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"length over the limit", {0x00, 0x02, 0x01, 0x00, 0x05}},
        {"unknown code", {1, 0, 0, 0, 0x7F}},
        {"short payload", {3, 0, 0, 0, REQ_COUNT, 0, 0}},
        {"long payload", {6, 0, 0, 0, REQ_COUNT, 0, 0, 0, 0, 9}},
        {"read over the limit", {13, 0, 0, 0, REQ_READ, 1, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0}},
        {"garbage", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
    };
    for (const Case& c : cases) {
        CMicSimClient bad;
        Connect(bad);
        // Sent straight to the socket, since the client's own calls would build a correct frame.
        // MSG_NOSIGNAL turns a connection already closed by the server into an error return, where
        // SIGPIPE would end the test program.
        ASSERT_EQ(::send(bad.Fd(), c.raw.data(), c.raw.size(), MSG_NOSIGNAL), ssize_t(c.raw.size()));
        uint8_t code = 0;
        Bytes payload;
        // closed, or reset when the server left some of the bytes unread
        const FrameResult r = RecvFrame(bad.Fd(), code, payload, 5000ms);
        EXPECT_TRUE(r == FrameResult::Closed || r == FrameResult::Failed) << c.what << " " << int(r);

        Bytes reply;
        // After each bad client, the good one uses the connection it opened before the loop. The
        // answer to 03 is 03 followed by SN1's api 1 and fw 16 (0x10).
        ASSERT_EQ(Ask(good, REQ_WRITE, CPayloadWriter().U32(id).U8(0x03), reply), HID_UART_SUCCESS) << c.what;
        EXPECT_EQ(Ask(good, REQ_READ, CPayloadWriter().U32(id).U32(3).U32(1000), reply), HID_UART_SUCCESS);
        EXPECT_EQ(reply, (Bytes{0x03, 0x01, 0x10})) << c.what;
    }
}

// Small limits keep the test short: 100 ms for a frame to arrive completely and three clients at
// once.
TEST(SimServerLimits, AStalledFrameIsDroppedAndConnectionsAreCapped) {
    kmtest::CTempDir dir;
    kmMicSimSettings settings;
    settings.restartTime = 0ms;
    settings.frameTimeout = 100ms;
    settings.maxClients = 3;
    CMicSimServer server(dir / "limits.sock", TwoMics(), settings);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    const auto connect = [&](CMicSimClient& c) {
        ASSERT_TRUE(c.Connect(server.SocketPath(), error)) << error;
    };
    // Returns false where Ask would fail the test, because one of the clients below is expected to
    // get no answer. The 2000 ms keep that case from waiting long.
    const auto count = [](CMicSimClient& c) {
        uint8_t status = 0xEE;
        Bytes reply;
        std::string why;
        return c.Request(REQ_COUNT, CPayloadWriter().U16(0).U16(0).Bytes(), status, reply, why, 2000ms) &&
               status == HID_UART_SUCCESS;
    };

    // Half a frame, then nothing: the server lets go of this client after the frame time-out.
    CMicSimClient stalled;
    connect(stalled);
    // The length 5 promises the code and four bytes of payload, but only the code is sent.
    const uint8_t half[] = {5, 0, 0, 0, REQ_COUNT};
    ASSERT_EQ(::send(stalled.Fd(), half, sizeof half, MSG_NOSIGNAL), ssize_t(sizeof half));
    uint8_t code = 0;
    Bytes payload;
    // Waits up to 5 seconds, far beyond the 100 ms limit, so running out of time here means that
    // the server kept the client.
    const FrameResult r = RecvFrame(stalled.Fd(), code, payload, 5000ms);
    EXPECT_TRUE(r == FrameResult::Closed || r == FrameResult::Failed) << int(r);

    // An idle client keeps its connection well past the frame time-out.
    CMicSimClient idle;
    connect(idle);
    // Three times the frame limit. The limit applies to a frame that has begun, not to the silence
    // between frames.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(count(idle));

    // Three connections at once at the most; the fourth is closed, the others still work.
    CMicSimClient second, third, extra;
    // The stalled client has already lost its place, so idle, second and third make up the three
    // allowed.
    connect(second);
    connect(third);
    // An answer proves that the server has taken in this client. Without these two checks, extra
    // could arrive while a place was still free.
    EXPECT_TRUE(count(second));
    EXPECT_TRUE(count(third));
    connect(extra); // the listen queue takes it, the server closes it
    // Connecting worked, but no answer comes on a connection that the server closes.
    EXPECT_FALSE(count(extra));
    EXPECT_TRUE(count(idle));
}

// Stop has to get past a client that sends nothing and another whose read would last a minute.
TEST_F(SimServer, StopEndsBlockedClients) {
    CMicSimClient idle, reading;
    Connect(idle);
    Connect(reading);
    const uint32_t id = Open(reading, 0);
    std::thread reader([&] {
        Bytes reply;
        uint8_t status = 0;
        std::string error;
        // the server goes away during the read: either the read ends early or the link closes
        if (reading.Request(REQ_READ, CPayloadWriter().U32(id).U32(1).U32(60000).Bytes(), status, reply,
                            error, 70000ms)) {
            // Both ends are allowed, but if an answer still arrives it must say that the read
            // timed out, not that it succeeded.
            EXPECT_EQ(status, HID_UART_READ_TIMED_OUT);
        }
    });
    // Gives the read time to reach the server and start waiting before Stop is called.
    std::this_thread::sleep_for(30ms);
    m_server->Stop();
    // Returns soon only if Stop ended the read; otherwise the test would hang here for about a
    // minute.
    reader.join();
    uint8_t code = 0;
    Bytes payload;
    // The idle client must see an orderly close, not a reset or a time-out.
    EXPECT_EQ(RecvFrame(idle.Fd(), code, payload, 1000ms), FrameResult::Closed);
}

// Writes each callback down as one line of text, so that a test can compare the whole history,
// order included, in a single step.
class RecordingObserver : public IMicSimObserver {
public:
    void OnPlugged(const kmSimMicIdentity& mic, const std::string& path,
                   const CMicFirmware::Settings&) override {
        Add("plugged " + mic.serial + " " + path);
    }
    void OnUnplugged(const kmSimMicIdentity& mic, const std::string& path) override {
        Add("unplugged " + mic.serial + " " + path);
    }
    // Only DspVolume is recorded, in decimal, although the callback delivers all the settings.
    void OnDspChanged(const kmSimMicIdentity& mic, const CMicFirmware::Settings& dsp) override {
        Add("dsp " + mic.serial + " " + std::to_string(dsp[kmMic::DspVolume]));
    }
    // Returns a copy made under the lock, so the caller can look through it while further events
    // arrive.
    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    // Each callback stores its line through here, so the lock is taken in one place.
    void Add(std::string e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    // Guards m_events, since callbacks may come from a server thread while the test thread reads.
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST(SimServerObserver, HearsPlugUnplugAndSettingChanges) {
    kmtest::CTempDir dir;
    // Declared outside the block, so it outlives the server, which holds a pointer to it and still
    // reports while being destroyed.
    RecordingObserver observer;
    {
        CMicSimServer server(dir / "o.sock", {{"A", "Q3000"}}, {}, &observer);
        std::string error;
        ASSERT_TRUE(server.Start(error)) << error;
        CMicSimClient client;
        ASSERT_TRUE(client.Connect(server.SocketPath(), error));
        uint8_t status = 0;
        Bytes reply;
        ASSERT_TRUE(
            client.Request(REQ_OPEN, CPayloadWriter().U32(0).U16(0).U16(0).Bytes(), status, reply, error));
        // Names the connection for the writes below. In the first one, 08 00 only reads and 09 FF
        // is refused, so neither may cause an event.
        const uint32_t id = CPayloadReader(reply).U32();
        // a get and a rejected set change nothing; an accepted set does
        ASSERT_TRUE(client.Request(REQ_WRITE,
                                   CPayloadWriter().U32(id).Raw(Bytes{0x08, 0x00, 0x09, 0xFF}).Bytes(),
                                   status, reply, error));
        // The accepted set: 0x40 is the 64 in the expected line, and it is the single dsp event.
        ASSERT_TRUE(client.Request(REQ_WRITE, CPayloadWriter().U32(id).Raw(Bytes{0x09, 0x40}).Bytes(), status,
                                   reply, error));
        server.Unplug("A");
        server.Plug("A");
    }
    // Compared after the block, when the server is gone. The first line comes from the start, with
    // the microphone already plugged in, and the last from the server's end, which unplugs what is
    // still there. The two in between are the explicit calls, on the same port each time.
    EXPECT_EQ(observer.Events(), (std::vector<std::string>{
                                     "plugged A /devices/virtual/kmmicsim/usb9/9-1",
                                     "dsp A 64",
                                     "unplugged A /devices/virtual/kmmicsim/usb9/9-1",
                                     "plugged A /devices/virtual/kmmicsim/usb9/9-1",
                                     "unplugged A /devices/virtual/kmmicsim/usb9/9-1",
                                 }));
}

} // namespace
