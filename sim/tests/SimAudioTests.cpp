// kmMicSim's audio side against a private PulseAudio server (the CTest
// fixture's): the simulator runs as a real process, its sources are read
// through the audio layer, filter changes go through the HidUart interface.
// The HidUart backend is chosen once per process from KM_DEVICE_SIM, so the
// one test that uses it serves the socket path of this process.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "SimTestSupport.h"
#include "kmMicSimCore/CMicAudioSource.h"
#include "kmPlatform/HidUart.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"
#include "kmTestKit/kmTestPulse.h"
#include "kmTestWave.h"

namespace {

// The socket path of this process for the HidUart interface.
const std::string& HidSocketPath() {
    return kmtest::ProcessSimSocket();
}

// Builds the id under which the enumerator knows a microphone's source. The name comes from the
// product's own SourceNameOf, so a serial with characters it replaces is still found: "X#1" and
// "X_1" both lead to the source for "X_1".
std::wstring SourceId(const std::string& serial) {
    return L"source:" + ConvertUTF8ToUnicode(CMicAudioSource::SourceNameOf(serial));
}

// Level in dB relative to a full-scale sine.
double SineDb(const std::vector<float>& s) {
    // The RMS of a sine is its peak divided by sqrt(2), so multiplying by sqrt(2) gives the peak
    // back: a sine of peak 0.1 has an RMS of 0.0707 and reads -20 dB. All-zero samples give minus
    // infinity, and an empty vector has no level, so callers pass a filled one.
    double sum = 0.0;
    for (float v : s)
        sum += double(v) * v;
    return 20.0 * std::log10(std::sqrt(sum / double(s.size())) * std::numbers::sqrt2);
}

// Each test gets its own folder, simulator process and enumerator, but the sound server is shared.
// Serials are therefore made with UniqueName, so that no test finds another one's source.
class SimAudio : public ::testing::Test {
protected:
    // PULSE_SERVER goes into this process's environment, from which the simulator takes it, so it
    // must be set before StartSim. Setting it for each test also undoes the change made by the
    // test that runs without a server.
    void SetUp() override {
        ASSERT_FALSE(kmtest::SharedServer().empty());
        ::setenv("PULSE_SERVER", kmtest::SharedServer().c_str(), 1);
        ASSERT_EQ(kmAudioCreateEnumerator(m_enumerator, kmtest::SharedOptions()), S_OK);
    }
    // Runs after every test, also after those that have already stopped the simulator through
    // StopSim, and ends the process before the members are destroyed.
    void TearDown() override {
        m_process.Signal(SIGTERM);
        m_process.Wait();
    }

    // Starts `kmMicSim serve` on `socket` with the private folder as its
    // XDG_RUNTIME_DIR and waits until it serves.
    void StartSim(const std::string& socket, const std::vector<std::string>& args) {
        ::setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
        // Kept for Ctl, which talks to the same socket, and for the tests that look into the
        // folder named after the socket with ".sysfs" added.
        m_socket = socket;
        std::vector<std::string> argv{"serve", "--socket", socket};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(simtest::StartSim(m_process, argv, m_dir / "sim.out", m_dir / "sim.err"))
            << m_process.Error();
        // A started process does not serve yet. Only a successful connection shows that the socket
        // is ready, and on a timeout the simulator's own error output explains why it is not.
        ASSERT_TRUE(simtest::WaitFor([&] { return kmtest::CanConnect(socket); }))
            << kmtest::ReadFile(m_dir / "sim.err");
    }
    // Returns the exit code, or -1 when the signal itself killed the process. A result of 0 thus
    // proves that the simulator caught the signal and ended in its own way.
    int StopSim(int signal) {
        m_process.Signal(signal);
        return simtest::Wait(m_process);
    }
    // Runs a second kmMicSim process to its end as the control client. It needs the socket path
    // stored by StartSim, so the simulator has to be started first.
    kmtest::RunResult Ctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ctl", "--socket", m_socket};
        argv.insert(argv.end(), args.begin(), args.end());
        return simtest::RunSim(argv);
    }

    // Polls until the source exists and is active, and returns nullptr if that does not happen in
    // time. Sources appear on the server some time after they are asked for, so tests go through
    // this before they open a stream.
    std::shared_ptr<kmAudioEndpoint> Active(const std::wstring& id) {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        kmtest::WaitUntil([&] {
            return SUCCEEDED(m_enumerator->GetEndpoint(id, endpoint)) &&
                   endpoint->GetState() == KM_DEVICE_STATE_ACTIVE;
        });
        // The wait's result is not used. The state is read again because a wait that timed out can
        // leave an endpoint that was found but is not active.
        return endpoint && endpoint->GetState() == KM_DEVICE_STATE_ACTIVE ? endpoint : nullptr;
    }
    // The opposite of Active: a failed lookup and an endpoint in another state both count as gone.
    // Tests that need the source to be off the server itself ask for its index as well.
    bool Gone(const std::wstring& id) {
        return kmtest::WaitUntil([&] {
            std::shared_ptr<kmAudioEndpoint> endpoint;
            return FAILED(m_enumerator->GetEndpoint(id, endpoint)) ||
                   endpoint->GetState() != KM_DEVICE_STATE_ACTIVE;
        });
    }

    // The audio side's folder of pipes (kmMicSim-audio.XXXXXX in XDG_RUNTIME_DIR).
    bool PipeFolderExists() const {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            if (entry.path().filename().string().starts_with("kmMicSim-audio"))
                return true;
        return false;
    }

    // Declared first and so destroyed last, after the process object whose output files lie in
    // this folder.
    kmtest::CTempDir m_dir;
    std::string m_socket;
    CProcess m_process;
    std::shared_ptr<kmAudioEnumerator> m_enumerator;
};

TEST_F(SimAudio, SourcesCarryTheMicrophonesIdentityAndPairWithTheirHidSide) {
    const std::string a = kmtest::UniqueName("SA"), b = kmtest::UniqueName("SB");
    // Quotes, an apostrophe, a backslash and spaces must survive the way through the sound server:
    // the friendly name below is compared with the product text unchanged.
    const std::string productA = "Q3100 \"Pro\" O'Neil \\x", productB = "CP2114 USB-Audio Bridge";
    StartSim(m_dir / "s.sock", {"--mic", a + ":" + productA, "--mic", b + ":" + productB});
    struct Expect {
        std::string serial, product;
        int port;
    };
    GUID first{};
    // Ports follow the order of the --mic arguments, from 1. The second microphone is thus
    // expected at ".../usb9/9-2/9-2:1.0/sound/card2".
    for (const Expect& e : {Expect{a, productA, 1}, Expect{b, productB, 2}}) {
        SCOPED_TRACE(e.serial);
        const auto endpoint = Active(SourceId(e.serial));
        ASSERT_TRUE(endpoint) << kmtest::ReadFile(m_dir / "sim.err");
        std::wstring name;
        ASSERT_EQ(endpoint->GetFriendlyName(name), S_OK);
        EXPECT_EQ(ConvertUnicodeToUTF8(name), "Microphone (" + e.product + ")");
        const std::string n = std::to_string(e.port);
        const std::pair<const char*, std::string> properties[] = {
            {"device.bus", "usb"},
            {"device.vendor.id", "10c4"},
            {"device.product.id", "eab0"},
            {"device.serial", e.serial},
            {"sysfs.path", "/devices/virtual/kmmicsim/usb9/9-" + n + "/9-" + n + ":1.0/sound/card" + n},
        };
        for (const auto& [key, value] : properties) {
            std::string got;
            EXPECT_EQ(endpoint->GetProperty(key, got), S_OK) << key;
            EXPECT_EQ(got, value) << key;
        }
        GUID container{};
        ASSERT_EQ(endpoint->GetContainerId(container), S_OK);
        const GUID hid = kmUsbFindContainerId(m_socket + ".sysfs", 0x10c4, 0xeab0, e.serial);
        // Without this check, two empty ids would pass the comparison below although the HID side
        // was never found.
        EXPECT_NE(hid, GUID{});
        EXPECT_EQ(Guid2Str(container), Guid2Str(hid));
        // The id depends on the path of the USB device, which is the start of sysfs.path up to the
        // port and without the interface part "9-1:1.0".
        EXPECT_EQ(container, kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-" + n));
        // The first round stores its id and the second compares with it: two microphones must not
        // share a container, or their audio and HID sides could be paired crosswise.
        if (e.port == 1)
            first = container;
        else
            EXPECT_NE(container, first);
    }
}

// '#' is replaced by '_' in a source name, so both serials here lead to the same name. The first
// microphone keeps the source, and the second gets a message instead of a source.
TEST_F(SimAudio, SerialsThatShareASourceNameGiveOneSource) {
    const std::string base = kmtest::UniqueName("SD");
    StartSim(m_dir / "s.sock", {"--mic", base + "#1:Q3100", "--mic", base + "_1:Q110"});
    const auto endpoint = Active(SourceId(base + "_1"));
    ASSERT_TRUE(endpoint);
    std::string serial;
    ASSERT_EQ(endpoint->GetProperty("device.serial", serial), S_OK);
    EXPECT_EQ(serial, base + "#1"); // the first in port order
    const std::string line = "kmMicSim: " + base + "_1: the source name kmmicsim_" + base +
                             "_1 is taken by another microphone, no source\n";
    // The message may reach the file after the first source is already active, so the file is read
    // again until the line is there.
    EXPECT_TRUE(simtest::WaitFor([&] {
        return kmtest::ReadFile(m_dir / "sim.err").find(line) != std::string::npos;
    })) << kmtest::ReadFile(m_dir / "sim.err");
}

TEST_F(SimAudio, CaptureHearsTheToneAtItsFrequencyAndLevel) {
    const std::string serial = kmtest::UniqueName("ST");
    StartSim(m_dir / "s.sock", {"--signal", "tone:1000:-20", "--mic", serial + ":Q3100"});
    ASSERT_TRUE(Active(SourceId(serial))) << kmtest::ReadFile(m_dir / "sim.err");
    kmtest::Stream stream;
    ASSERT_EQ(stream.Open(*m_enumerator, SourceId(serial), 200000), S_OK);
    ASSERT_EQ(stream.client->Start(), S_OK);
    kmtest::Recorder recorder(stream);
    // What the pipe held before the stream started comes first: skip 0.5 s.
    ASSERT_TRUE(recorder.WaitFor([](const std::vector<float>& s) { return s.size() >= 48000; }));
    const auto heard = recorder.Stop();
    // At least 48000 samples were recorded, so this range is valid and begins 0.5 s or more after
    // the start.
    const std::vector<float> tail(heard.end() - 24000, heard.end());
    EXPECT_NEAR(kmtest::ToneFrequency(tail, 48000), 1000.0, 2.0);
    // Peak and RMS must both give -20 dB, which holds only if the shape is still a sine: a click
    // would raise the peak, a gap would lower the RMS. The 0.2 dB allowed is about 2 % of the
    // amplitude.
    EXPECT_NEAR(20.0 * std::log10(kmtest::PeakOf(tail)), -20.0, 0.2);
    EXPECT_NEAR(SineDb(tail), -20.0, 0.2);
}

TEST_F(SimAudio, EachMicrophoneRecordsItsOwnSignalAndAWaveFileKeepsItsPitch) {
    // A 500 Hz tone in a WAV file at 16 kHz for one microphone, the common 1 kHz tone for the other.
    const std::string wave = m_dir / "tone.wav";
    // 0.5 s holds 250 whole periods, so the loop joins without a jump. Played at 48 kHz without
    // conversion, the file would sound at 1500 Hz.
    simtest::WriteSineWave(wave, 500.0, 0.25, 16000, 0.5);
    const std::string a = kmtest::UniqueName("WA"), b = kmtest::UniqueName("WB");
    // A --signal without a serial applies to the microphones in common, and one of the form
    // SERIAL=... replaces it for that microphone alone.
    StartSim(m_dir / "s.sock", {"--signal", "tone:1000:-20", "--signal", b + "=wave:" + wave, "--mic",
                                a + ":Q3100", "--mic", b + ":P420"});
    struct Case {
        std::string serial;
        double hz, dbfs;
    };
    // The file's amplitude of 0.25 is -12.04 dB, far enough from the common tone's -20 dB that
    // mixed-up signals fail on the level as well as on the pitch.
    for (const Case& c : {Case{a, 1000.0, -20.0}, Case{b, 500.0, 20.0 * std::log10(0.25)}}) {
        ASSERT_TRUE(Active(SourceId(c.serial))) << kmtest::ReadFile(m_dir / "sim.err");
        kmtest::Stream stream;
        ASSERT_EQ(stream.Open(*m_enumerator, SourceId(c.serial), 200000), S_OK);
        ASSERT_EQ(stream.client->Start(), S_OK);
        kmtest::Recorder recorder(stream);
        ASSERT_TRUE(recorder.WaitFor([](const std::vector<float>& s) { return s.size() >= 48000; }));
        const auto heard = recorder.Stop();
        const std::vector<float> tail(heard.end() - 24000, heard.end());
        EXPECT_NEAR(kmtest::ToneFrequency(tail, 48000), c.hz, 2.0) << c.serial;
        EXPECT_NEAR(20.0 * std::log10(kmtest::PeakOf(tail)), c.dbfs, 0.3) << c.serial;
    }
}

// Sends one set command through the HidUart interface and reads its status byte.
uint8_t SetThroughHid(HID_UART_DEVICE device, std::vector<uint8_t> command) {
    uint32_t written = 0;
    EXPECT_EQ(HidUart_Write(device, command.data(), uint32_t(command.size()), &written), HID_UART_SUCCESS);
    // Returned as it stands if the read delivers nothing, since the EXPECT checks report a failure
    // but do not leave the function.
    uint8_t status = 0xEE;
    uint32_t got = 0;
    EXPECT_EQ(HidUart_Read(device, &status, 1, &got), HID_UART_SUCCESS);
    EXPECT_EQ(got, 1u);
    return status;
}

TEST_F(SimAudio, FilterAndVolumeSetThroughTheHidSideShapeTheCapturedSignal) {
    const std::string serial = kmtest::UniqueName("SF");
    // The simulator must serve on this path before HidUart_Open is called. It has a single
    // microphone, so the first device is the one whose source is recorded.
    StartSim(HidSocketPath(), {"--signal", "tone:5000:-10", "--mic", serial + ":Q3100"});
    ASSERT_TRUE(Active(SourceId(serial))) << kmtest::ReadFile(m_dir / "sim.err");

    HID_UART_DEVICE device = nullptr;
    ASSERT_EQ(HidUart_Open(&device, 0, 0, 0), HID_UART_SUCCESS);
    ASSERT_EQ(HidUart_SetTimeouts(device, 1000, 1000), HID_UART_SUCCESS);

    kmtest::Stream stream;
    ASSERT_EQ(stream.Open(*m_enumerator, SourceId(serial), 200000), S_OK);
    ASSERT_EQ(stream.client->Start(), S_OK);
    kmtest::Recorder recorder(stream);
    size_t heardSoFar = 0;
    // Measures the signal as it is now, while the recording goes on. Each call counts on from the
    // sample where the previous call ended, so a command sent between two calls has had time to
    // reach the samples that are returned.
    auto level = [&] {
        // 0.6 s after a change (the pipe and the stream buffer hold less), the last 0.2 s.
        const size_t want = heardSoFar + 28800;
        EXPECT_TRUE(recorder.WaitFor([&](const std::vector<float>& s) { return s.size() >= want; }));
        std::vector<float> heard;
        // A condition that is true at once serves to copy the samples recorded so far without
        // stopping the recorder.
        recorder.WaitFor([&](const std::vector<float>& s) {
            heard = s;
            return true;
        });
        // Taken from the real length and not from `want`, as more samples may have come in
        // meanwhile.
        heardSoFar = heard.size();
        return std::vector<float>(heard.end() - 9600, heard.end());
    };
    // The level before any command is the reference for the steps, so a small error in the
    // absolute level does not add to theirs.
    const double open = SineDb(level());
    EXPECT_NEAR(open, -10.0, 0.3);

    struct Step {
        std::vector<uint8_t> command;
        double db; // change from the open level; NAN: silence
        const char* what;
    };
    // The order matters because settings stay in force. The LPF is switched off before the HPF_2
    // is tested; the HPF_2 stays on during the volume steps, which is harmless as it leaves the 5
    // kHz tone unchanged. Mute comes last because nothing after it restores the volume.
    const Step steps[] = {
        {{kmMic::OP_SET_LPF, 10}, -25.05, "LPF 2500 Hz"},
        {{kmMic::OP_SET_LPF, 1}, -0.01, "LPF 7000 Hz"},
        {{kmMic::OP_SET_LPF, 0}, 0.0, "LPF off"},
        {{kmMic::OP_SET_HPF2, 10}, 0.0, "HPF_2 500 Hz"},
        {{kmMic::OP_SET_DSP_VOLUME, 145 - 16}, -6.0, "DspVolume -6 dB"},
        {{kmMic::OP_SET_DSP_VOLUME, 4}, NAN, "DspVolume mute"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(SetThroughHid(device, step.command), kmMic::STATUS_OK);
        const auto heard = level();
        // NAN equals nothing, itself included, so it needs isnan. Silence is checked by the peak
        // because its level in dB would be minus infinity.
        if (std::isnan(step.db))
            EXPECT_EQ(kmtest::PeakOf(heard), 0.0f);
        else
            EXPECT_NEAR(SineDb(heard) - open, step.db, 0.5);
    }
    recorder.Stop();
    HidUart_Close(device);
}

TEST_F(SimAudio, UnplugRemovesTheSourceAndPlugBringsItBack) {
    const std::string serial = kmtest::UniqueName("SU"), other = kmtest::UniqueName("SO");
    StartSim(m_dir / "s.sock", {"--mic", serial + ":Q3100", "--mic", other + ":Q110"});
    ASSERT_TRUE(Active(SourceId(serial)));
    ASSERT_TRUE(Active(SourceId(other)));
    ASSERT_EQ(Ctl({"unplug", serial}).exitCode, 0);
    EXPECT_TRUE(Gone(SourceId(serial)));
    // Gone has already waited, so the server's own list is asked once, and -1 means that no source
    // has this name.
    EXPECT_EQ(kmtest::IndexOf(kmtest::SharedServer(), "sources", CMicAudioSource::SourceNameOf(serial)), -1);
    EXPECT_TRUE(Active(SourceId(other)));
    ASSERT_EQ(Ctl({"plug", serial}).exitCode, 0);
    const auto endpoint = Active(SourceId(serial));
    ASSERT_TRUE(endpoint) << kmtest::ReadFile(m_dir / "sim.err");
    GUID container{};
    ASSERT_EQ(endpoint->GetContainerId(container), S_OK);
    // After plugging in again, the new source must still pair with the HID side found under the
    // same serial.
    EXPECT_EQ(container, kmUsbFindContainerId(m_socket + ".sysfs", 0x10c4, 0xeab0, serial));
}

TEST_F(SimAudio, SourcesAreUnloadedWhenTheSimulatorIsStopped) {
    // Both rounds use the same folder and process object, so the first simulator must have ended
    // before the second starts. A new serial for each round keeps a source left by the first from
    // passing for the second's.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const std::string serial = kmtest::UniqueName("SX");
        StartSim(m_dir / "s.sock", {"--mic", serial + ":Q3100"});
        ASSERT_TRUE(Active(SourceId(serial)));
        EXPECT_TRUE(PipeFolderExists());
        ASSERT_EQ(StopSim(signal), 0);
        // Gone when the process has ended, without waiting.
        EXPECT_EQ(kmtest::IndexOf(kmtest::SharedServer(), "sources", CMicAudioSource::SourceNameOf(serial)),
                  -1);
        EXPECT_FALSE(PipeFolderExists());
    }
}

TEST_F(SimAudio, NoAudioLeavesTheServerAlone) {
    const std::string serial = kmtest::UniqueName("SQ");
    StartSim(m_dir / "s.sock", {"--no-audio", "--mic", serial + ":Q3100"});
    // The audio side makes its pipe folder before the socket appears; --no-audio makes none.
    EXPECT_FALSE(PipeFolderExists());
    // Plugging in is a second occasion on which a source could be made, so it is tried before the
    // server is checked.
    ASSERT_EQ(Ctl({"unplug", serial}).exitCode, 0);
    ASSERT_EQ(Ctl({"plug", serial}).exitCode, 0);
    EXPECT_EQ(kmtest::IndexOf(kmtest::SharedServer(), "sources", CMicAudioSource::SourceNameOf(serial)), -1);
    EXPECT_EQ(StopSim(SIGTERM), 0);
    // The whole output is compared, so an additional message about audio would fail the test. It
    // is read after the process has ended, when nothing more can be written.
    EXPECT_EQ(kmtest::ReadFile(m_dir / "sim.err"), "kmMicSim: serving 1 microphone(s) on " + m_socket + "\n");
}

TEST_F(SimAudio, WithoutAServerTheHidSideRunsAndSaysAudioIsOff) {
    ::setenv("PULSE_SERVER", ("unix:" + (m_dir / "no-server")).c_str(), 1);
    // The address above names a socket that nobody created. It is set after SetUp, so the test's
    // own enumerator was made with the real server, and before StartSim, so the simulator gets the
    // dead address.
    const std::string serial = kmtest::UniqueName("SN");
    StartSim(m_dir / "s.sock", {"--mic", serial + ":Q3100"});
    const auto list = Ctl({"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.out.starts_with(serial + "\tplugged")) << list.out;
    EXPECT_EQ(StopSim(SIGTERM), 0);
    // The order is part of the check: the missing server is reported before the simulator says
    // that it serves.
    EXPECT_EQ(kmtest::ReadFile(m_dir / "sim.err"),
              "kmMicSim: no sound server reachable, the audio side is off\n"
              "kmMicSim: serving 1 microphone(s) on " +
                  m_socket + "\n");
}

} // namespace
