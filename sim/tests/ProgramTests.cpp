// kmMicSim as a real process: serve, ctl, the wire log, signals and arguments.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "SimTestSupport.h"
#include "kmMicSimCore/CMicSimClient.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/kmMicProtocol.h"
#include "kmSupport/kmMicSimProtocol.h"

namespace {

namespace fs = std::filesystem;
using namespace kmMicSim;
using Bytes = std::vector<uint8_t>;

// One running `kmMicSim serve`, ended with SIGTERM by the test or the destructor.
class SimProcess {
public:
    // Puts the serve command and the socket path in front of the test's own arguments. A failed
    // start is only remembered here, because a constructor cannot return it; Ready reports it.
    SimProcess(const kmtest::CTempDir& dir, std::vector<std::string> args) : m_dir(dir) {
        std::vector<std::string> argv{"serve", "--socket", Socket()};
        argv.insert(argv.end(), args.begin(), args.end());
        m_started = simtest::StartSim(m_process, argv, dir / "serve.out", dir / "serve.err");
    }
    // SIGKILL cannot be caught or ignored, so a test that stopped early does not hang in Wait. The
    // simulator gets no chance to clean up on this path, which is why the tests that check
    // cleaning up call Terminate first.
    ~SimProcess() {
        m_process.Signal(SIGKILL);
        m_process.Wait();
    }
    // Polls until the socket takes a connection, because the process needs some time between its
    // start and listening. When the start itself failed, it returns false without polling.
    bool Ready() const {
        return m_started && simtest::WaitFor([&] { return kmtest::CanConnect(Socket()); });
    }
    // Sends the signal, waits for the process to end and returns its exit code; a clean end is 0.
    int Terminate(int signal = SIGTERM) {
        m_process.Signal(signal);
        return simtest::Wait(m_process);
    }
    std::string Socket() const { return m_dir / "sim.sock"; }
    // Runs a second kmMicSim process as the ctl client of this server and returns its exit code
    // and captured output.
    kmtest::RunResult Ctl(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"ctl", "--socket", Socket()};
        all.insert(all.end(), args.begin(), args.end());
        return simtest::RunSim(all);
    }

private:
    // Held by reference, so a test must declare its folder before its SimProcess.
    const kmtest::CTempDir& m_dir;
    CProcess m_process;
    bool m_started = false;
};

// One long scenario in which later steps rely on earlier ones: the state check and the wire log
// both depend on exactly the three exchanges made before them.
TEST(MicSimProgram, ServeControlWireLogAndTerminate) {
    kmtest::CTempDir dir;
    // Microphones get their ports in the order of the --mic arguments: SN1 is 9-1 and SN2 is 9-2.
    SimProcess sim(dir, {"--wire-log", dir / "wire.log", "--mic", "SN1:CP2114 USB-Audio Bridge", "--mic",
                         "SN2:P420:2:33:Silicon Laboratories"});
    ASSERT_TRUE(sim.Ready()) << kmtest::ReadFile(dir / "serve.err");

    struct stat st {};
    ASSERT_EQ(::stat(sim.Socket().c_str(), &st), 0);
    // Only the owner may read or write the socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string tree = sim.Socket() + ".sysfs";
    EXPECT_EQ(kmtest::ReadFile(tree + "/bus/usb/devices/9-1/product"), "CP2114 USB-Audio Bridge\n");
    EXPECT_EQ(kmtest::ReadFile(tree + "/bus/usb/devices/9-2/manufacturer"), "Silicon Laboratories\n");

    // The columns are serial, state, device path, api, fw, manufacturer and product, split by
    // tabs. SN1 shows the defaults for the parts its --mic text left out.
    auto r = sim.Ctl({"list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "SN1\tplugged\t/devices/virtual/kmmicsim/usb9/9-1\t1\t16\tKELMARINE\tCP2114 USB-Audio Bridge\n"
              "SN2\tplugged\t/devices/virtual/kmmicsim/usb9/9-2\t2\t33\tSilicon Laboratories\tP420\n");

    // a host talks to SN2 over the socket
    CMicSimClient host;
    std::string error;
    ASSERT_TRUE(host.Connect(sim.Socket(), error)) << error;
    uint8_t status = 0;
    Bytes reply;
    // Index 1 is the second microphone, and the two zeros accept any vendor and product id. The
    // reply starts with the connection id that the write and read requests need.
    ASSERT_TRUE(host.Request(REQ_OPEN, CPayloadWriter().U32(1).U16(0).U16(0).Bytes(), status, reply, error));
    ASSERT_EQ(status, HID_UART_SUCCESS);
    const uint32_t id = CPayloadReader(reply).U32();
    // Writes a request, then reads up to 1000 bytes for at most 30 ms. A reply is far shorter than
    // that, so the read ends by time-out and still delivers what came; for this reason only the
    // transport result is checked and not the status.
    auto exchange = [&](const Bytes& request) {
        EXPECT_TRUE(
            host.Request(REQ_WRITE, CPayloadWriter().U32(id).Raw(request).Bytes(), status, reply, error));
        EXPECT_TRUE(
            host.Request(REQ_READ, CPayloadWriter().U32(id).U32(1000).U32(30).Bytes(), status, reply, error));
        return reply;
    };
    EXPECT_EQ(exchange({0x16, 0xA0}), Bytes{0x00});
    // Makes the next one request fail: the set 09 20 is answered with 05 and not carried out. The
    // request after it is answered normally again, here with the A0 stored by 16 A0.
    r = sim.Ctl({"fail", "SN2", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(exchange({0x09, 0x20}), Bytes{0x05});
    EXPECT_EQ(exchange({0x10, 0x0A}), (Bytes{0x0A, 0xA0}));

    r = sim.Ctl({"state", "SN2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 145 is still the starting value, which proves that the failed set of 0x20 (32) changed
    // nothing. The newline in front of the name keeps a longer name with the same ending from
    // matching.
    EXPECT_NE(r.out.find("\nDspVolume=145\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nTPA=160\n"), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Fatal, because count indexes kFieldNames just below and an extra line would read past
        // its end.
        ASSERT_LT(count, size_t(kmMic::FieldCount)) << r.out;
        const std::string name = line.substr(0, line.find('=')), value = line.substr(name.size() + 1);
        EXPECT_EQ(name, kmMic::kFieldNames[count]);
        EXPECT_FALSE(value.empty());
        EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << line;
    }
    // The loop catches extra lines and wrong names; this catches missing ones.
    EXPECT_EQ(count, size_t(kmMic::FieldCount));

    // Only traffic between host and microphone is logged, the refused request included. The ctl
    // commands leave no line.
    EXPECT_EQ(simtest::WireLines(kmtest::ReadFile(dir / "wire.log")),
              (std::vector<std::string>{"SN2 > 16 A0", "SN2 < 00", "SN2 > 09 20", "SN2 < 05", "SN2 > 10 0A",
                                        "SN2 < 0A A0"}));

    // unplug and plug through ctl
    r = sim.Ctl({"unplug", "SN1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree + "/bus/usb/devices/9-1")));
    // The 14 characters are SN1, a tab, unplugged and a tab: 3 + 1 + 9 + 1. An unplugged
    // microphone stays in the list.
    EXPECT_EQ(sim.Ctl({"list"}).out.substr(0, 14), "SN1\tunplugged\t");
    EXPECT_EQ(sim.Ctl({"plug", "SN1"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(tree + "/bus/usb/devices/9-1/serial"));

    r = sim.Ctl({"short", "NOPE", "1"});
    // Exit code 1 means that the command was well formed but the server refused it; bad arguments
    // give 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no microphone with serial \"NOPE\""), std::string::npos) << r.err;

    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(sim.Socket())));
    EXPECT_FALSE(fs::exists(tree));
}

// SIGINT must end the server as cleanly as SIGTERM: of all the files in the folder, only the two
// that capture its output may remain.
TEST(MicSimProgram, InterruptAlsoCleansUp) {
    kmtest::CTempDir dir;
    SimProcess sim(dir, {"--mic", "A:Q3000"});
    ASSERT_TRUE(sim.Ready()) << kmtest::ReadFile(dir / "serve.err");
    EXPECT_EQ(sim.Terminate(SIGINT), 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        left.push_back(e.path().filename());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"serve.err", "serve.out"}));
}

// Each row is a command line and a piece of the message it must cause. All of them exit with 2 and
// print the usage text to the error output.
TEST(MicSimProgram, BadArgumentsExitNonZeroWithAMessage) {
    kmtest::CTempDir dir;
    const std::string sock = dir / "none.sock";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command"},
        {{"frob"}, "unknown command"},
        {{"serve", "--socket", sock}, "at least one --mic"},
        {{"serve", "--socket", sock, "--mic"}, "--mic needs a value"},
        {{"serve", "--socket", sock, "--mic", "SN1"}, "SERIAL:PRODUCT"},
        {{"serve", "--socket", sock, "--mic", "SN1:Q3100:300:1"}, "0 to 255"},
        {{"serve", "--socket", sock, "--mic", "A:Q3100", "--mic", "A:Q110"}, "two microphones"},
        {{"serve", "--socket", sock, "--mic", "A:Q3100", "--verbose"}, "unknown argument"},
        {{"serve", "--socket", sock, "--mic", "A:Q3100", "--signal", "B=sweep"}, "which no --mic names"},
        {{"serve", "--socket", sock, "--mic", "A:Q3100", "--signal", "A=beep"}, "unknown signal"},
        {{"serve", "--socket", sock, "--mic", "A:Q3100", "--signal", "A=wave:" + dir / "none.wav"},
         "cannot read"},
        {{"ctl", "--socket", sock}, "needs a command"},
        {{"ctl", "--socket", sock, "frob"}, "unknown ctl command"},
        {{"ctl", "--socket", sock, "fail", "SN1"}, "needs SERIAL N"},
        {{"ctl", "--socket", sock, "fail", "SN1", "many"}, "decimal number"},
        {{"ctl", "--socket", sock, "list", "extra"}, "takes no arguments"},
        {{"ctl", "--socket", sock, "state"}, "needs SERIAL"},
    };
    for (const Case& c : cases) {
        const auto r = simtest::RunSim(c.args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << testing::PrintToString(c.args) << "\n"
                                                            << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
    // The serve rows were turned down before a socket was made at their path.
    EXPECT_FALSE(fs::exists(sock));

    // well-formed, but nothing to talk to / nowhere to serve
    auto r = simtest::RunSim({"ctl", "--socket", sock, "list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot connect"), std::string::npos) << r.err;
    r = simtest::RunSim({"serve", "--socket", dir / "missing/x.sock", "--mic", "A:Q3100"});
    // The folder for the socket does not exist, so the arguments pass but the start fails: code 1,
    // not 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("kmMicSim: "), std::string::npos) << r.err;
    // A wire log that cannot be opened ends the program; it does not go on serving without the
    // log.
    r = simtest::RunSim({"serve", "--socket", sock, "--wire-log", dir / "missing/w.log", "--mic", "A:Q3100"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wire log"), std::string::npos) << r.err;

    // Help that was asked for goes to standard output with code 0, unlike the usage text after an
    // error.
    r = simtest::RunSim({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("kmMicSim serve --socket PATH"), std::string::npos) << r.out;
}

} // namespace
