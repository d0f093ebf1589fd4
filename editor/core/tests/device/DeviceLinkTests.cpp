/*
 * Drives the device link and the apply and reset flows against simulated microphones. A test
 * starts the simulator with a list of microphones, opens a link by serial number, sends commands,
 * and compares up to four views of the result: return values and params on the host, request and
 * reply bytes on the wire, the settings the simulator holds, and the log and registry. A set
 * command reports whether its bytes went out; whether the microphone accepted them is known after
 * GetLastStatus has collected the status byte. Links are closed before the log is read.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "SimTest.h"
#include "kmEditorCore/CDeviceResetFlow.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CProfileApplyFlow.h"
#include "kmPlatform/kmUsb.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"

using namespace kmMic;

namespace {

std::string Narrow(const std::wstring& s) {
    return ConvertUnicodeToUTF8(s);
}

// Prints without padding, as the log does for values read back: 3 becomes 0x3. The log lines of
// set commands use two digits, 0x03.
std::string Hex(uint8_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// The slice of a list after the first `from` elements.
std::vector<std::string> After(const std::vector<std::string>& v, size_t from) {
    // Without this check a start beyond the end would form an invalid iterator range when fewer
    // requests were recorded than expected.
    return from >= v.size() ? std::vector<std::string>{}
                            : std::vector<std::string>(v.begin() + long(from), v.end());
}

size_t Count(const std::vector<std::string>& v, const std::string& text) {
    return size_t(std::count(v.begin(), v.end(), text));
}

// The container id the simulator's fake sysfs gives the microphone at --mic position n.
std::wstring SimContainerId(int position) {
    // Positions count from 1 while device indexes count from 0, so the microphone at index 0 has
    // position 1.
    return L"{" +
           Guid2Str(kmUsbContainerIdFromDevicePath("/devices/virtual/kmmicsim/usb9/9-" +
                                                   std::to_string(position))) +
           L"}";
}

// Joins the simulator fixture with the opening and closing sequence that most tests share.
class DeviceLink : public SimTest {
protected:
    // A device link on the microphone with the log open, found and started with its model.
    std::unique_ptr<CMicDevice> Open(const std::string& serial, int model) {
        auto dev = std::make_unique<CMicDevice>();
        // The serial number is set before CreateLog because the log file's name begins with it,
        // and the log is opened before the search so that the search is recorded too.
        dev->serialNumber = ConvertUTF8ToUnicode(serial);
        dev->CreateLog();
        const int n = dev->FindDeviceNumber(dev->serialNumber);
        // The non-fatal EXPECT is needed here: the ASSERT macros return without a value, which a
        // function with a result does not allow.
        EXPECT_GE(n, 0) << serial;
        dev->modelIndex = model;
        dev->StartDevice(n);
        EXPECT_TRUE(dev->IsOpen());
        return dev;
    }
    void Close(std::unique_ptr<CMicDevice>& dev) {
        // FinalRelease closes both the device and its log file, so its own closing lines are in
        // the log when a test reads it afterwards.
        dev->FinalRelease();
        dev.reset();
    }
};

// The first bridge has the wanted serial number in lower case but another maker, so a search that
// compared serial numbers alone would stop at index 0 instead of 1.
TEST_F(DeviceLink, FindsTheMicrophoneAmongOtherBridgesWithoutRegardToCase) {
    // Each text gives serial number, product, API version, firmware version and maker, separated
    // by colons. Tests that leave off the later parts get API 1 and firmware 16.
    StartSim(
        {"ab12:Q3100:1:16:Logitech", "AB12:Q3100:2:17:Silicon Laboratories", "CD34:Q3100:1:16:Other Maker"});
    CMicDevice dev;
    dev.serialNumber = L"AB12";
    dev.CreateLog();
    EXPECT_EQ(dev.FindDeviceNumber(L"AB12"), 1);
    EXPECT_EQ(dev.FindDeviceNumber(L"aB12"), 1);
    EXPECT_EQ(dev.FindDeviceNumber(L"CD34"), -1) << "another maker's bridge";
    EXPECT_EQ(dev.FindDeviceNumber(L"nowhere"), -1);
    dev.FinalRelease();

    const std::vector<std::string> log = Texts(LogRecords());
    // The first search ends at its match, so its eight lines say nothing of the bridge at index 2.
    const std::vector<std::string> firstSearch(log.begin(), log.begin() + 8);
    EXPECT_EQ(firstSearch, (std::vector<std::string>{
                               "FindDeviceNumber",
                               "HidUart_GetNumDevices: 3",
                               "HID_UART_GET_MANUFACTURER_STR [0]: Logitech",
                               "HID_UART_GET_MANUFACTURER_STR [1]: Silicon Laboratories",
                               "HID_UART_GET_SERIAL_STR [1]: AB12",
                               "HID_UART_GET_PRODUCT_STR [1]: Q3100",
                               "Found a matching device by Manufacturer",
                               "Mic HID [1]: Manufacturer: Silicon Laboratories, Product: Q3100, SN: AB12",
                           }));
    EXPECT_EQ(Count(log, "HID_UART_GET_SERIAL_STR [0]: ab12"), 0u) << "a Logitech bridge is not read further";
    EXPECT_TRUE(Wire("AB12", '>').empty()) << "finding opens nothing";
}

// Start-up asks for the version, then the direction block if the model has one, the five common
// blocks 08 00 to 08 04, and last the extended values: 10 09 for the output volume and 10 0A for
// TPA. An unknown model, -1, gets the version and the common blocks alone.
TEST_F(DeviceLink, StartUpReadsFollowTheModel) {
    StartSim({"M0:CP2114 USB-Audio Bridge", "M2:Q3100", "M4:P420", "MX:Studio Mic"});
    struct Case {
        std::string serial;
        int model;
        std::vector<std::string> requests;
    } cases[] = {
        {"M0", 0, {"03", "04 00", "08 00", "08 01", "08 02", "08 03", "08 04"}},
        {"M2", 2, {"03", "04 00", "08 00", "08 01", "08 02", "08 03", "08 04", "10 09"}},
        {"M4", 4, {"03", "08 00", "08 01", "08 02", "08 03", "08 04", "10 09", "10 0A"}},
        {"MX", -1, {"03", "08 00", "08 01", "08 02", "08 03", "08 04"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        auto dev = Open(c.serial, c.model);
        EXPECT_EQ(Wire(c.serial, '>'), c.requests);
        EXPECT_EQ(dev->startupReadFailures, 0);
        EXPECT_EQ(dev->apiVersion, 1);
        EXPECT_EQ(dev->fwVersion, 16);
        const std::map<std::string, int> state = State(c.serial);
        for (int f = 0; f < FieldCount; ++f) {
            const auto field = static_cast<Field>(f);
            // For an unknown model the expected fields are those that models 0, 3 and 4 all have.
            // TPA, for instance, is not read by model 0, so it must stay 0 in params.
            const bool read =
                ModelHasField(c.model, field) || (c.model < 0 && ModelHasField(0, field) &&
                                                  ModelHasField(3, field) && ModelHasField(4, field));
            if (read) {
                EXPECT_EQ(dev->params[field], state.at(kFieldNames[f].data())) << kFieldNames[f];
            } else {
                EXPECT_EQ(dev->params[field], 0) << kFieldNames[f] << " is not read for this model";
            }
        }
        Close(dev);
    }
}

// Compares the complete log of one start and close, so a line added, dropped or moved in the link
// shows up here. Version 3:17 in the microphone's text appears as API=0x3, FW=0x11.
TEST_F(DeviceLink, StartDeviceLogsEveryStepAndRecordsTheContainerId) {
    StartSim({"P4SN:P420:3:17"});
    auto dev = Open("P4SN", 4);
    Close(dev);
    const std::wstring containerId = SimContainerId(1);
    const std::map<std::string, int> s = State("P4SN");
    // Expected readings come from the simulator's state, so the test does not depend on which
    // settings a new microphone starts with.
    auto hex = [&](const char* name) { return Hex(uint8_t(s.at(name))); };
    // The "Device closed" line stands before the open even on a first start, because StartDevice
    // begins by closing whatever was open.
    const std::vector<std::string> expected = {
        "FindDeviceNumber",
        "HidUart_GetNumDevices: 1",
        "HID_UART_GET_MANUFACTURER_STR [0]: KELMARINE",
        "HID_UART_GET_SERIAL_STR [0]: P4SN",
        "HID_UART_GET_PRODUCT_STR [0]: P420",
        "Found a matching device by Manufacturer",
        "Mic HID [0]: Manufacturer: KELMARINE, Product: P420, SN: P4SN",
        ">>>> StopDevice - Device closed\n",
        "StartDevice - HidUart_Open - OK",
        "StartDevice - HidUart_SetUartConfig - OK",
        "StartDevice - HidUart_GetOpenedString - HID_UART_GET_VID_STR: 10C4",
        "StartDevice - HidUart_GetOpenedString - HID_UART_GET_PID_STR: EAB0",
        "StartDevice - ContainerID: " + Narrow(containerId),
        "StartDevice - ReadTimeout = 1000 msec;  WriteTimeout = 1000 msec",
        "StartDevice - HidUart_SetTimeouts set user data Read = 150 msec; Write = 150 msec",
        "InitDeviceVersion API=0x3, FW=0x11",
        "Init - GetStatusDSP",
        "GetStatusDSP Volume=" + hex("DspVolume"),
        "Init - GetStatusALC",
        "GetStatusALC Recovery=" + hex("ALC_RECOVERY") + ", Mode=" + hex("ALC_MODE") +
            ", RefVal=" + hex("ALC_REF_VALUE") + ", Volume=" + hex("ALC_VOLUME"),
        "Init - GetStatusHPF_LPF",
        "GetStatusHPF_LPF HPF_1=" + hex("HPF_1") + ", HPF_2=" + hex("HPF_2") + ", LPF=" + hex("LPF"),
        "Init - GetStatusEQ_NOTCH_GAIN",
        "GetStatusEQ_NOTCH_GAIN NOTCH=" + hex("EQ_NOTCH") + ", EQ_1_GAIN=" + hex("EQ_1_GAIN") +
            ", EQ_2_GAIN=" + hex("EQ_2_GAIN") + ", EQ_3_GAIN=" + hex("EQ_3_GAIN") +
            ", EQ_4_GAIN=" + hex("EQ_4_GAIN") + ", EQ_5_GAIN=" + hex("EQ_5_GAIN"),
        "Init - GetStatusEQ_POWER_BW_MODE",
        "GetStatusEQ_POWER_BW_MODE POWER=" + hex("EQ_POWER") + ", EQ_1_BW_MODE=" + hex("EQ_1_BW_MODE") +
            ", EQ_2_BW_MODE=" + hex("EQ_2_BW_MODE") + ", EQ_3_BW_MODE=" + hex("EQ_3_BW_MODE") +
            ", EQ_4_BW_MODE=" + hex("EQ_4_BW_MODE") + ", EQ_5_BW_MODE=" + hex("EQ_5_BW_MODE"),
        "Init - Get_Ext_OutVolume",
        "Get_Ext_OutVolume Volume=" + hex("OUT_VOLUME"),
        "Init - Get_Ext_TPA",
        "Get_Ext_TPA TPA=" + hex("TPA"),
        ">>>> FinalRelase ...",
        ">>>> FinalRelase - Close HID UART Device",
        ">>>> FinalRelase - Close LOG file \n",
    };
    const std::vector<LogRecord> records = LogRecords();
    EXPECT_EQ(Texts(records), expected);
    for (const LogRecord& r : records)
        EXPECT_EQ(r.type, "Info") << r.text;

    // The container id is also stored under the serial number's registry key, in the same braced
    // form that the log shows.
    EXPECT_EQ(RegistryMachineString(L"SOFTWARE\\KELMARINE\\kmCore\\Devices\\P4SN", L"ContainerID"),
              containerId);
}

// Starting an open link is allowed: it closes, opens again and repeats all start-up reads. The
// container id found the first time is kept and not looked up again, so its log line appears once
// against two open lines.
TEST_F(DeviceLink, ASecondStartDeviceClosesFirstAndKeepsTheContainerId) {
    StartSim({"S1:Q110"});
    auto dev = Open("S1", 3);
    const std::wstring containerId = dev->containerId;
    EXPECT_EQ(containerId, SimContainerId(1));
    const size_t requestsBefore = Wire("S1", '>').size();
    dev->StartDevice(0);
    EXPECT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->deviceIndex, 0);
    EXPECT_EQ(dev->containerId, containerId);
    EXPECT_EQ(After(Wire("S1", '>'), requestsBefore),
              (std::vector<std::string>{"03", "08 00", "08 01", "08 02", "08 03", "08 04", "10 09"}));
    Close(dev);

    const std::vector<std::string> log = Texts(LogRecords());
    EXPECT_EQ(Count(log, ">>>> StopDevice - Device closed\n"), 2u);
    EXPECT_EQ(Count(log, "StartDevice - HidUart_Open - OK"), 2u);
    EXPECT_EQ(Count(log, "StartDevice - ContainerID: " + Narrow(containerId)), 1u)
        << "looked up once per run";
}

// Sends each command once with an accepted value and follows it to five places: the return value,
// the wire, params, the simulator's state and the log.
TEST_F(DeviceLink, SetCommandsSendTheirBytesLogAndKeepParams) {
    StartSim({"Q2:Q3100", "P4:P420"});
    // One row per command. The request is written in hex and the value in the form params stores
    // it, so SetEqGain(2, 40) expects 0E 02 28 and the field EQ_2_GAIN.
    struct Case {
        const char* serial;
        std::function<HRESULT(CMicDevice&)> send;
        std::string request;
        Field field;
        int value;
        std::string requestLine; // empty: the command logs none
        std::string successLine;
    } cases[] = {
        {"Q2", [](CMicDevice& d) { return d.SetDirZoom(200); }, "06 C8", DirZoom, 200,
         "Command: Set DIR Zoom - 0x06 0xc8", "Command: Set DIR Zoom - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetDirBeam(3); }, "07 03", DirBeam, 3,
         "Command: Set DIR Beam - 0x07 0x03", "Command: Set DIR Beam - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetDspVolume(100); }, "09 64", DspVolume, 100,
         "Command: Set DSP Volume - 0x09 0x64", "Command: Set DSP Volume - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetVolumeNorm(); }, "09 91", DspVolume, 0x91, "",
         "Command: Set Volume Norm - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetVolumeMute(); }, "09 04", DspVolume, 0x04, "",
         "Command: Set Volume Mute - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetAlcRecovery(0x1D); }, "0A 00 1D", ALC_RECOVERY, 0x1D,
         "Command: Set ALC Recovery - 0x0a 0x00 0x1d", "Command: Set ALC Recovery - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetAlcMode(0x6D); }, "0A 01 6D", ALC_MODE, 0x6D,
         "Command: Set ALC MODE - 0x0a 0x01 0x6d", "Command: Set ALC MODE - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetAlcRefVolume(150); }, "0A 02 96", ALC_REF_VALUE, 150,
         "Command: Set ALC Ref Volume - 0x0a 0x02 0x96", "Command: Set ALC Ref Volume - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetHPF1(2); }, "0B 02", HPF_1, 2,
         "Command: Set HPF 1m - 0x0b 0x02", "Command: Set HPF 1 - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetHPF2(10); }, "0C 0A", HPF_2, 10,
         "Command: Set HPF 2 - 0x0c 0x0a", "Command: Set HPF 2 - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetLPF(1); }, "0D 01", LPF, 1, "Command: Set LPF - 0x0d 0x01",
         "Command: Set LPF - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetEqNotch(0x05); }, "0E 00 05", EQ_NOTCH, 5,
         "Command: Set EQ NOTCH - 0x0e 0x00 0x05", "Command: Set EQ NOTCH - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetEqGain(2, 40); }, "0E 02 28", EQ_2_GAIN, 40,
         "Command: Set EQ Gain - 0x0e 0x02 0x28", "Command: Set EQ Gain - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetEqPower(0x1F); }, "0F 00 1F", EQ_POWER, 0x1F,
         "Command: Set EQ Power - 0x0f 0x00 0x1f", "Command: Set EQ Power - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetEqBandMode(4, 0x37); }, "0F 04 37", EQ_4_BW_MODE, 0x37,
         "Command: Set EQ Band Mode - 0x0f 0x04 0x37", "Command: Set EQ Band Mode - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetEqBandWidth(3, 1750, 200); }, "0F 03 26", EQ_3_BW_MODE, 0x26,
         "Command: Set EQ Band Width - 0x0f 0x03 0x26", "Command: Set EQ Band Width - HID_UART_SUCCESS"},
        {"Q2", [](CMicDevice& d) { return d.SetExtOutVolume(30); }, "15 1E", OUT_VOLUME, 30,
         "Command: Set Extended Analog Output volume - 0x15 0x1e",
         "Command: Set Extended Analog Output volume - HID_UART_SUCCESS"},
        {"P4", [](CMicDevice& d) { return d.SetExtTpa(0x60); }, "16 60", TPA, 0x60,
         "Command: Set Extended Analog Gain volume and TPA mode - 0x16 0x60",
         "Command: Set Extended Analog Gain volume and TPA mode - HID_UART_SUCCESS"},
    };
    auto q2 = Open("Q2", 2);
    auto p4 = Open("P4", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        CMicDevice& dev = std::string(c.serial) == "Q2" ? *q2 : *p4;
        const size_t sent = Wire(c.serial, '>').size();
        EXPECT_EQ(c.send(dev), S_OK);
        EXPECT_EQ(dev.GetLastStatus(), S_OK);
        // GetLastStatus has already run, yet the request is the only new entry: it reads a byte
        // that is waiting and sends nothing itself.
        EXPECT_EQ(After(Wire(c.serial, '>'), sent), std::vector<std::string>{c.request});
        EXPECT_EQ(dev.params[c.field], c.value);
        EXPECT_EQ(State(c.serial).at(kFieldNames[c.field].data()), c.value);
    }
    Close(q2);
    Close(p4);

    const std::vector<std::string> log = Texts(LogRecords());
    for (const Case& c : cases) {
        // Success lines differ from row to row, so the first match belongs to this row. The lines
        // around it then prove the order: request, success, status.
        const auto success = std::find(log.begin(), log.end(), c.successLine);
        ASSERT_NE(success, log.end()) << c.successLine;
        if (!c.requestLine.empty()) {
            EXPECT_EQ(*(success - 1), c.requestLine);
        }
        EXPECT_EQ(*(success + 1), "Command: GetLastStatus - 0x00");
    }
}

// Every row of the protocol table through the device link and the simulator: the
// request on the wire, the status for values at and beyond the command's range and
// for a model without the field, the setting the microphone then holds, and the
// status blocks that read every setting back.
TEST_F(DeviceLink, HostAndMicrophoneAgreeOnEveryRowOfTheProtocolTable) {
    // Between them the three models have each field of the table; the check on tried fails for a
    // row that none of them covers.
    StartSim({"Q0:Q3000", "Q2:Q3100", "P4:P420"});
    struct Mic {
        std::string serial;
        int model;
        std::unique_ptr<CMicDevice> dev;
    };
    Mic mics[] = {{"Q0", 1, nullptr}, {"Q2", 2, nullptr}, {"P4", 4, nullptr}};
    for (Mic& m : mics)
        m.dev = Open(m.serial, m.model);
    auto requestHex = [](const SetCommand& c, uint8_t v) {
        char b[16];
        // Commands without an index are two bytes long, the others three: opcode 0E, index 2 and
        // value 40 give "0E 02 28".
        if (c.index == kNoIndex)
            std::snprintf(b, sizeof b, "%02X %02X", c.opcode, v);
        else
            std::snprintf(b, sizeof b, "%02X %02X %02X", c.opcode, c.index, v);
        return std::string(b);
    };
    auto send = [&](Mic& m, const SetCommand& c, uint8_t v, HRESULT expectedStatus) {
        SCOPED_TRACE(m.serial + " " + std::to_string(v));
        const size_t sent = Wire(m.serial, '>').size();
        // A value the microphone refuses still gives S_OK here, because the write itself worked.
        // The refusal shows in GetLastStatus.
        EXPECT_EQ(m.dev->SetField(c.field, v), S_OK);
        EXPECT_EQ(After(Wire(m.serial, '>'), sent), std::vector<std::string>{requestHex(c, v)});
        EXPECT_EQ(m.dev->GetLastStatus(), expectedStatus);
        if (expectedStatus != S_OK) {
            // Clears the error before the next command. It sends a request of its own, so it has
            // to come after the comparison of the wire.
            EXPECT_EQ(m.dev->ResetStatus(), S_OK);
        }
    };

    for (const SetCommand& c : kSetCommands) {
        SCOPED_TRACE(kFieldNames[c.field]);
        // Accepted values first, the refused ones last: the setting the microphone
        // ends with is then the last accepted one.
        std::vector<std::pair<uint8_t, bool>> values; // value, accepted
        if (c.bandCode) {
            // Band codes are not one continuous range: 0x1A lies between the accepted 0x11 and
            // 0x39 but is refused. The refused codes step outside the low digits 1 to 9, as 0x10
            // and 0x1A do, or use the high digit 4. Minimum and maximum therefore cannot serve for
            // these rows.
            values = {{0x11, true}, {0x39, true}, {0x10, false}, {0x1A, false}, {0x41, false}};
        } else {
            values = {{c.min, true}, {c.max, true}};
            // The limits are bytes. Without the two conditions, one below 0 would wrap to 255 and
            // one above 255 to 0, which could be values the command accepts.
            if (c.min > 0)
                values.push_back({uint8_t(c.min - 1), false});
            if (c.max < 255)
                values.push_back({uint8_t(c.max + 1), false});
        }
        bool tried = false;
        for (Mic& m : mics) {
            if (!ModelHasField(m.model, c.field)) {
                // Uses a value that is accepted elsewhere, so the refusal can have no other cause
                // than the absent field.
                send(m, c, values.front().first, E_FAIL); // the model lacks the field
                continue;
            }
            // The loop still goes on after the first microphone that has the field, since later
            // ones without it have to refuse the command.
            if (tried)
                continue; // one microphone that has the field is enough
            tried = true;
            for (const auto& [v, accepted] : values)
                send(m, c, v, accepted ? S_OK : E_FAIL);
            // Both lists hold their accepted values at positions 0 and 1, so index 1 is the last
            // one taken. The refused values sent after it must not have changed the setting.
            EXPECT_EQ(State(m.serial).at(std::string(kFieldNames[c.field])), int(values[1].first));
        }
        EXPECT_TRUE(tried);
    }

    for (Mic& m : mics) {
        SCOPED_TRACE(m.serial);
        const std::map<std::string, int> state = State(m.serial);
        // Blanks the host's copy, so that the values compared below can come only from the status
        // blocks read during the restart and not from the commands sent before.
        m.dev->params = DspParams{};
        m.dev->StartDevice(m.dev->deviceIndex); // reads every block the model has
        EXPECT_EQ(m.dev->startupReadFailures, 0);
        for (int f = 0; f < FieldCount; ++f) {
            if (ModelHasField(m.model, Field(f))) {
                EXPECT_EQ(m.dev->params[Field(f)], state.at(std::string(kFieldNames[size_t(f)])))
                    << kFieldNames[size_t(f)];
            }
        }
        Close(m.dev);
    }
}

// Two inputs that the host has no mapping for. Both are still sent, and the microphone refuses
// both, but the host treats them differently: the unmatched band width is stored as 0, while band
// 6 has no field to store in.
TEST_F(DeviceLink, BandWidthCodesAndTheGainOfBand6) {
    StartSim({"E1:P420"});
    auto dev = Open("E1", 4);
    const DspParams before = dev->params;
    size_t sent = Wire("E1", '>').size();

    // No code exists for 600 with 100, so the request carries 00. Contrast the pair 1750 and 200,
    // which gives 0x26 in the command table.
    EXPECT_EQ(dev->SetEqBandWidth(1, 600, 100), S_OK) << "the write itself succeeded";
    EXPECT_EQ(After(Wire("E1", '>'), sent), std::vector<std::string>{"0F 01 00"});
    EXPECT_EQ(dev->params.EQ_1_BW_MODE, 0);
    EXPECT_EQ(dev->GetLastStatus(), E_FAIL) << "the microphone has no band code 0";
    EXPECT_EQ(dev->ResetStatus(), S_OK);

    sent = Wire("E1", '>').size();
    // The return value reports that no field belongs to band 6, although the bytes 0E 06 0A did go
    // out.
    EXPECT_EQ(dev->SetEqGain(6, 10), E_NOINTERFACE);
    EXPECT_EQ(After(Wire("E1", '>'), sent), (std::vector<std::string>{"0E 06 0A"}));
    DspParams expected = before;
    expected.EQ_1_BW_MODE = 0;
    EXPECT_EQ(dev->params, expected) << "band 6 stores nothing";
    EXPECT_EQ(dev->GetLastStatus(), E_FAIL);
    EXPECT_EQ(dev->ResetStatus(), S_OK);
    EXPECT_EQ(Wire("E1", '>').back(), "02 01 5A A5");
    // Index 0 of opcode 0F is the EQ power command, so band 0 must not pass as a band.
    EXPECT_EQ(dev->SetEqBandMode(0, 0x11), E_NOINTERFACE) << "band 0 is no band";
    Close(dev);

    const std::vector<LogRecord> records = LogRecords();
    size_t errors = 0;
    for (const LogRecord& r : records)
        if (r.text == "Command: GetLastStatus - ERROR !!!") {
            EXPECT_EQ(r.type, "Error");
            ++errors;
        }
    // One error comes from the band width and one from band 6. The call for band 0 is not followed
    // by GetLastStatus and adds none.
    EXPECT_EQ(errors, 2u);
    EXPECT_EQ(Count(Texts(records), "Command: Reset Status - 0x02 0x01 0x5a 0xa5"), 2u);
}

// Uses three different values, 3, 5 and 7, so a swapped position in the reply cannot go unnoticed.
// In 02 03 05 07 the first byte is the echo, followed by HPF_1, HPF_2 and LPF.
TEST_F(DeviceLink, EchoByteDecidesWhetherAReplyIsDecoded) {
    StartSim({"H1:Q110"});
    auto dev = Open("H1", 3);
    ASSERT_EQ(dev->SetHPF1(3), S_OK);
    ASSERT_EQ(dev->GetLastStatus(), S_OK);
    ASSERT_EQ(dev->SetHPF2(5), S_OK);
    ASSERT_EQ(dev->GetLastStatus(), S_OK);
    ASSERT_EQ(dev->SetLPF(7), S_OK);
    ASSERT_EQ(dev->GetLastStatus(), S_OK);

    // 0xEE is none of the values set, so an output that was not written would stand out.
    uint8_t hpf1 = 0xEE, hpf2 = 0xEE, lpf = 0xEE;
    EXPECT_EQ(dev->GetStatusHPF_LPF(hpf1, hpf2, lpf), S_OK);
    EXPECT_EQ(Wire("H1", '<').back(), "02 03 05 07");
    EXPECT_EQ(hpf1, 3);
    EXPECT_EQ(hpf2, 5);
    EXPECT_EQ(lpf, 7);

    // A status byte left uncollected is discarded before the next request: the reply read
    // after a request is that request's own.
    ASSERT_EQ(Ctl({"fail", "H1", "1"}).exitCode, 0);
    // The refused command returns S_OK and its status byte stays on the line, because
    // GetLastStatus is deliberately not called. The block read that follows has to discard that
    // one byte, or it would take it for the echo.
    ASSERT_EQ(dev->SetLPF(1), S_OK);
    hpf1 = hpf2 = lpf = 0xEE;
    EXPECT_EQ(dev->GetStatusHPF_LPF(hpf1, hpf2, lpf), S_OK);
    EXPECT_EQ(lpf, 7) << "the refused value was not taken";
    Close(dev);
    const std::vector<std::string> log = Texts(LogRecords());
    EXPECT_EQ(Count(log, "GetStatusHPF_LPF HPF_1=0x3, HPF_2=0x5, LPF=0x7"), 2u);
    EXPECT_EQ(Count(log, "Command: 1 stale byte(s) discarded before the request"), 1u);
}

TEST_F(DeviceLink, TheStatusOfAResetNeverPassesForTheStatusOfTheNextCommand) {
    // The microphone answers a status reset with a status byte that nobody reads. Were it
    // left on the line, the next command's status read would find it and report success
    // for a command the microphone refused.
    StartSim({"R1:Q110"});
    // The order matters: reset, then a command that is made to fail, with no status read between
    // them. The reset's 00 is then the byte that could be mistaken for the answer to SetLPF.
    auto dev = Open("R1", 3);
    ASSERT_EQ(dev->ResetStatus(), S_OK);
    ASSERT_EQ(Ctl({"fail", "R1", "1"}).exitCode, 0);
    ASSERT_EQ(dev->SetLPF(2), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), E_FAIL);
    ASSERT_EQ(dev->ResetStatus(), S_OK);
    ASSERT_EQ(dev->SetLPF(2), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), S_OK);
    Close(dev);
    const std::vector<std::string> replies = Wire("R1", '<');
    // Stops the test before end() - 4 could reach back beyond the first reply.
    ASSERT_GE(replies.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(replies.end() - 4, replies.end()),
              (std::vector<std::string>{"00", "05", "00", "00"}))
        << "reset, refused set, reset, set";
}

// A reply that is cut off or absent must fail and leave the caller's variables and the link's
// stored values alone. Each Ctl call disturbs one reply, so it is repeated before each case.
TEST_F(DeviceLink, ShortOrMissingRepliesAreFailures) {
    StartSim({"R1:Q3100"});
    auto dev = Open("R1", 2);
    const DspParams before = dev->params;

    ASSERT_EQ(Ctl({"short", "R1", "1"}).exitCode, 0);
    uint8_t volume = 0xEE;
    EXPECT_EQ(dev->GetStatusDSP(volume), E_NOINTERFACE);
    EXPECT_EQ(volume, 0xEE);
    // The wire shows that something did arrive: one byte, with the right echo. Length is checked
    // as well as the echo, so this is not decoded as a volume.
    EXPECT_EQ(Wire("R1", '<').back(), "00") << "the echo byte came, the value did not";

    ASSERT_EQ(Ctl({"short", "R1", "1"}).exitCode, 0);
    uint8_t v = 0xEE, z = 0xEE, b = 0xEE;
    EXPECT_EQ(dev->GetDirection(v, z, b), E_NOINTERFACE) << "not even the unchecked direction reply decodes";
    EXPECT_EQ(b, 0xEE);

    ASSERT_EQ(Ctl({"silent", "R1", "1"}).exitCode, 0);
    // Sending succeeds because the microphone's silence concerns the reply alone. An absent status
    // byte then counts as an error, not as 00.
    EXPECT_EQ(dev->SetDspVolume(120), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), E_FAIL) << "no status byte at all";

    ASSERT_EQ(Ctl({"short", "R1", "1"}).exitCode, 0);
    const uint8_t api = dev->apiVersion;
    // The version reply is not checked for its echo, but its length still is, so the API version
    // read at start-up remains.
    EXPECT_EQ(dev->InitDeviceVersion(), E_NOINTERFACE);
    EXPECT_EQ(dev->apiVersion, api);
    EXPECT_EQ(dev->params.DirZoom, before.DirZoom);
    Close(dev);
}

// SetDirVolume does two things: it sends the value and records it in the registry under the serial
// number. The second half makes the recording fail and shows what each side holds afterwards.
TEST_F(DeviceLink, SetDirVolumeKeepsARecordAndFailsOnAnUnwritableRegistry) {
    StartSim({"D1:Q3000"});
    auto dev = Open("D1", 1);
    EXPECT_EQ(dev->SetDirVolume(20), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), S_OK);
    EXPECT_EQ(dev->params.DirVolume, 20);
    EXPECT_EQ(RegistryMachineDword(L"SOFTWARE\\KELMARINE\\kmCore\\Devices\\D1", L"DirVolume"), 20);

    // The registry's folder lies below a plain file: nothing can be opened or created.
    const std::string blocker = Root() + "/not-a-folder";
    { std::ofstream(blocker) << "x"; }
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The
    // variable has to be set at this point, and it is restored before the registry is read again
    // below.
    const std::string saved = std::getenv("KM_REGISTRY_ROOT");
    ::setenv("KM_REGISTRY_ROOT", (blocker + "/registry").c_str(), 1);
    // The return value speaks of the record here: the request 05 1E, which is 30, went out and the
    // microphone reported success, while params and the registry both keep 20.
    EXPECT_EQ(dev->SetDirVolume(30), E_INVALIDARG);
    ::setenv("KM_REGISTRY_ROOT", saved.c_str(), 1);
    EXPECT_EQ(Wire("D1", '>').back(), "05 1E") << "the command was sent";
    EXPECT_EQ(dev->params.DirVolume, 20) << "kept as it was";
    EXPECT_EQ(dev->GetLastStatus(), S_OK);
    EXPECT_EQ(RegistryMachineDword(L"SOFTWARE\\KELMARINE\\kmCore\\Devices\\D1", L"DirVolume"), 20);
    Close(dev);

    const std::vector<std::string> log = Texts(LogRecords());
    const auto request = std::find(log.begin(), log.end(), "Command: Set DIR Volume -  0x05 0x1e");
    ASSERT_NE(request, log.end());
    // The success line is written even in the failing case, since it describes the send, which
    // comes before the registry write.
    EXPECT_EQ(*(request + 1), "Command: Set DIR Volume - HID_UART_SUCCESS");
}

// Uses the last of three microphones of one product, so a reopen that fell back to index 0 would
// end on a different one.
TEST_F(DeviceLink, ResetDefaultOnDeviceNumber2) {
    StartSim({"A0:Q110", "A1:Q110", "A2:Q110"});
    auto dev = Open("A2", 3);
    ASSERT_EQ(dev->deviceIndex, 2);
    EXPECT_EQ(dev->ResetDefault(), S_OK);
    EXPECT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->deviceIndex, 2);
    const std::vector<std::string> wire = Wire("A2", '>');
    // Searches the whole list, because the restart after the reset sends its start-up reads behind
    // this request.
    EXPECT_NE(std::find(wire.begin(), wire.end(), "02 00 5A A5"), wire.end());
    Close(dev);

    const std::vector<std::string> log = Texts(LogRecords());
    const auto request = std::find(log.begin(), log.end(), "Command: Reset Default - 0x02 0x00 0x5a 0xa5");
    ASSERT_NE(request, log.end());
    // Makes sure four lines exist from the request onward before the range is copied.
    ASSERT_GE(log.end() - request, 4);
    EXPECT_EQ(
        std::vector<std::string>(request, request + 4),
        (std::vector<std::string>{"Command: Reset Default - 0x02 0x00 0x5a 0xa5",
                                  "Starting device after Command: Reset Default ... ",
                                  ">>>> StopDevice - Device closed\n", "StartDevice - HidUart_Open - OK"}));
}

// Here the reply arrives after its read has given up. It has five bytes, the echo 01 and four ALC
// values, and the next request must discard them all; otherwise GetLastStatus would read the 01 as
// an error for a volume that was accepted.
TEST_F(DeviceLink, AReplyThatComesAfterItsReadIsNotTakenForTheNext) {
    StartSim({"T1:Q110"});
    auto dev = Open("T1", 3);
    ASSERT_EQ(Ctl({"late", "T1", "1"}).exitCode, 0);
    uint8_t recovery = 0, mode = 0, ref = 0, volume = 0;
    EXPECT_EQ(dev->GetStatusALC(recovery, mode, ref, volume), E_NOINTERFACE); // its reply is late
    // The late reply begins with its echo 01: read as a status it would be an error.
    ASSERT_EQ(dev->SetDspVolume(100), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), S_OK);
    EXPECT_EQ(dev->GetStatusALC(recovery, mode, ref, volume), S_OK);
    Close(dev);
    EXPECT_EQ(State("T1").at("DspVolume"), 100);
    EXPECT_EQ(Count(Texts(LogRecords()), "Command: 5 stale byte(s) discarded before the request"), 1u);
}

// A device number is a position in a list that shrinks when a bridge is unplugged. Reopening
// therefore has to compare the serial number found at the remembered position with its own and
// search again if they differ.
TEST_F(DeviceLink, AReopenFindsItsOwnMicrophoneWhenTheListHasChanged) {
    StartSim({"M0:Q110", "M1:Q110", "M2:Q110"});
    auto dev = Open("M1", 3);
    ASSERT_EQ(dev->deviceIndex, 1);
    // M0 goes: M2 is now the bridge at position 1, M1 at position 0.
    ASSERT_EQ(Ctl({"unplug", "M0"}).exitCode, 0);
    // The link still remembers index 1, which is now M2. It notices the other serial number,
    // searches, and ends at index 0.
    EXPECT_EQ(dev->ResetDefault(), S_OK); // reopens by number
    ASSERT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->deviceIndex, 0);
    ASSERT_EQ(dev->SetDspVolume(100), S_OK);
    EXPECT_EQ(dev->GetLastStatus(), S_OK);
    EXPECT_EQ(State("M1").at("DspVolume"), 100);
    EXPECT_NE(State("M2").at("DspVolume"), 100) << "the command went to another microphone";

    // Gone altogether: the link stays closed and says so.
    ASSERT_EQ(Ctl({"unplug", "M1"}).exitCode, 0);
    // Index 0 exists and belongs to M2 now. The link must refuse it and stay closed rather than
    // attach itself to a different microphone.
    dev->StartDevice(0);
    EXPECT_FALSE(dev->IsOpen());
    EXPECT_EQ(dev->SetDspVolume(90), E_NOINTERFACE);
    Close(dev);
    const std::vector<std::string> log = Texts(LogRecords());
    EXPECT_EQ(Count(log, "StartDevice - device 1 is not the microphone M1 any more; searching again"), 1u);
    EXPECT_EQ(Count(log, "StartDevice - the microphone M1 cannot be opened: it is no longer attached"), 1u);
}

// Covers three closed states: before the first start, after a start on an index that does not
// exist, and after StopDevice. Commands fail with E_NOINTERFACE and params keep their defaults.
TEST_F(DeviceLink, WithoutAConnectionNothingIsSent) {
    StartSim({"N1:P420"});
    CMicDevice dev;
    uint8_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(dev.SetDspVolume(100), E_NOINTERFACE);
    EXPECT_EQ(dev.SetDirVolume(10), E_NOINTERFACE);
    EXPECT_EQ(dev.GetLastStatus(), E_NOINTERFACE);
    EXPECT_EQ(dev.GetStatusALC(a, b, c, d), E_NOINTERFACE);
    EXPECT_EQ(dev.ResetDefault(), E_NOINTERFACE);
    EXPECT_EQ(dev.ResetStatus(), E_NOINTERFACE);
    EXPECT_EQ(dev.InitDeviceVersion(), E_NOINTERFACE);
    EXPECT_EQ(dev.params, DspParams{});

    dev.StartDevice(5); // no such device
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.deviceIndex, -1);
    dev.StartDevice(0);
    ASSERT_TRUE(dev.IsOpen());
    dev.StopDevice();
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.SetLPF(1), E_NOINTERFACE);
    // Six is the version request plus the five common blocks, as for an unknown model, since no
    // model was set. The count also proves that none of the refused calls reached the wire.
    EXPECT_EQ(Wire("N1", '>').size(), 6u) << "only the start-up reads of the common settings";
}

// Adds nothing to the fixture; it gives the tests of the apply and reset flows a suite name of
// their own.
class ApplyOnSim : public DeviceLink {};

TEST_F(ApplyOnSim, AProfileReachesTheMicrophoneStepByStep) {
    StartSim({"Q1:Q110"});
    auto dev = Open("Q1", 3);
    CProfile profile;
    // Starts from the settings just read, so the fields not changed below already hold values this
    // microphone uses.
    profile.Fill(dev->params, 3);
    profile.values[DspVolume] = L"100";
    profile.values[HPF_2] = L"4";
    profile.values[EQ_3_GAIN] = L"33";
    profile.values[OUT_VOLUME] = L"40";
    profile.values[ALC_MODE] = L"45"; // 0x2D
    const size_t sent = Wire("Q1", '>').size();

    // All waits are zero: the simulator needs no pause between steps, and the test would otherwise
    // spend its time waiting.
    const kmApplySettings fast{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                               std::chrono::milliseconds(0)};
    CProfileApplyFlow flow(*dev, 3, fast);
    const kmApplyResult r = flow.Apply(profile, nullptr);
    EXPECT_TRUE(r.ok);
    // Model 3 has 21 fields, but ALC_VOLUME is not sent, which leaves 20 steps with one request
    // each. The comparison of states below leaves that field out for the same reason.
    EXPECT_EQ(r.stepsDone, 20);
    const std::vector<std::string> requests = After(Wire("Q1", '>'), sent);
    ASSERT_EQ(requests.size(), 20u);
    // The order is fixed at both ends: DspVolume goes first, 100 as 64 in hex, and OUT_VOLUME
    // last, 40 as 28.
    EXPECT_EQ(requests.front(), "09 64");
    EXPECT_EQ(requests.back(), "15 28");
    const std::map<std::string, int> state = State("Q1");
    for (int f = 0; f < FieldCount; ++f) {
        if (f != ALC_VOLUME && ModelHasField(3, static_cast<Field>(f))) {
            EXPECT_EQ(state.at(kFieldNames[f].data()), profile.Value(static_cast<Field>(f)))
                << kFieldNames[f];
        }
    }

    // The restart opens the link again and repeats the start-up reads, so the volume in params is
    // what the microphone reports.
    flow.Restart(0);
    EXPECT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->params.DspVolume, 100) << "read again after the restart";
    Close(dev);
}

// The first step is refused each time, so the flow gives up on it after nine attempts and sends
// none of the later settings. Each attempt is a set command followed by a status reset, 18
// requests in all.
TEST_F(ApplyOnSim, AMicrophoneThatAlwaysFailsGetsNineAttempts) {
    StartSim({"F1:CP2114 USB-Audio Bridge"});
    auto dev = Open("F1", 0);
    // 1000 is far more than the flow can use up, so no attempt succeeds by chance.
    ASSERT_EQ(Ctl({"fail", "F1", "1000"}).exitCode, 0);
    CProfile profile;
    profile.Fill(dev->params, 0);
    const size_t sent = Wire("F1", '>').size();
    const kmApplySettings fast{std::chrono::milliseconds(0), std::chrono::milliseconds(10),
                               std::chrono::milliseconds(0)};
    const kmApplyResult r = CProfileApplyFlow(*dev, 0, fast).Apply(profile, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stepsDone, 0);
    std::vector<std::string> expected;
    for (int i = 0; i < 9; ++i)
        expected.insert(expected.end(), {"09 91", "02 01 5A A5"});
    EXPECT_EQ(After(Wire("F1", '>'), sent), expected);
    Close(dev);
}

// The flow has to bring back a volume other than the 60 set here, so the starting value is noted
// before the change and the change is confirmed before the reset.
TEST_F(ApplyOnSim, ResetRestoresFactorySettingsAndReconnects) {
    StartSim({"Z1:P420"});
    auto dev = Open("Z1", 4);
    const int factoryVolume = State("Z1").at("DspVolume");
    ASSERT_EQ(dev->SetDspVolume(60), S_OK);
    ASSERT_EQ(dev->GetLastStatus(), S_OK);
    ASSERT_EQ(State("Z1").at("DspVolume"), 60);

    // Enough time for the simulated microphone's restart, far less than a real one needs.
    const kmResetSettings quick{std::chrono::milliseconds(100), 101, std::chrono::milliseconds(10),
                                std::chrono::milliseconds(0)};
    EXPECT_EQ(CDeviceResetFlow(*dev, quick).Run(0, nullptr), S_OK);
    EXPECT_TRUE(dev->IsOpen());
    EXPECT_EQ(dev->startupReadFailures, 0);
    EXPECT_EQ(State("Z1").at("DspVolume"), factoryVolume);
    // Agreement with the simulator shows that the link read its settings again after the
    // reconnect; params would otherwise still say 60.
    EXPECT_EQ(dev->params.DspVolume, factoryVolume);
    Close(dev);
}

TEST_F(DeviceLink, LogGoesToTheDefaultFolderWithoutASetting) {
    StartSim({"L1:Q110"});
    // Takes away the setting that directs the log elsewhere. It has to happen before Open, which
    // creates the log.
    std::filesystem::remove_all(Root() + "/registry");
    auto dev = Open("L1", 3);
    Close(dev);
    // LogRecords finds nothing because the file went to the default folder, which is examined
    // directly below.
    EXPECT_TRUE(LogRecords().empty());
    const std::string folder = Root() + "/state/kelmarine/KMLog/kmVoxBench2";
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(e.path().filename().string().rfind("L1 -  [", 0), 0u) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// The serial number becomes part of a registry path and of a file name. Each backslash is written
// as %5C, so W\..\X stays one key and one file instead of leading to another place.
TEST_F(DeviceLink, ASerialNumberNamesOneFileAndOneKeyWhateverItHolds) {
    StartSim({"W\\..\\X:Q3000"}); // backslashes would nest registry keys
    std::filesystem::remove_all(Root() + "/registry");
    auto dev = Open("W\\..\\X", 1);
    EXPECT_EQ(dev->SetDirVolume(20), S_OK);
    Close(dev);
    EXPECT_EQ(RegistryMachineDword(L"SOFTWARE\\KELMARINE\\kmCore\\Devices\\W%5C..%5CX", L"DirVolume"), 20);
    // -1 stands for a value that is not there: the unescaped path must not have been created.
    EXPECT_EQ(RegistryMachineDword(L"SOFTWARE\\KELMARINE\\kmCore\\Devices\\W\\..\\X", L"DirVolume"), -1);
    const std::string folder = Root() + "/state/kelmarine/KMLog/kmVoxBench2";
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(e.path().filename().string().rfind("W%5C..%5CX -  [", 0), 0u) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

} // namespace

namespace {

// The log keeps a message whole or not at all. Lengths 2000 and 2002 are kept and 2048 is dropped,
// as is an empty message, and calls before CreateLog or after FinalRelease leave no record.
TEST_F(DeviceLink, LogDropsAMessageThatWouldBeCut) {
    StartSim({"L2:Q110"});
    CMicDevice dev;
    dev.serialNumber = L"L2";
    dev.LogInfo(L"before the log is open");
    dev.CreateLog();
    const std::wstring half(1000, L'a');
    dev.LogInfo(L"%ls%ls", half.c_str(), half.c_str());            // 2000 characters: kept
    // 1000 + 1001 + 1 characters make 2002. The temporary string lives until the end of the
    // statement, so its pointer stays valid during the call.
    dev.LogError(L"%ls%ls!", half.c_str(), (half + L"b").c_str()); // 2002: kept
    dev.LogInfo(L"%ls%ls%ls", half.c_str(), half.c_str(), std::wstring(48, L'c').c_str()); // 2048: dropped
    dev.LogInfo(L"%ls", L"");                                                              // empty: dropped
    dev.FinalRelease();
    dev.LogInfo(L"after the log is closed");

    const std::vector<LogRecord> records = LogRecords();
    ASSERT_EQ(records.size(), 5u); // the two messages and the three lines of FinalRelease
    EXPECT_EQ(records[0].text, std::string(2000, 'a'));
    EXPECT_EQ(records[0].type, "Info");
    EXPECT_EQ(records[1].type, "Error");
    EXPECT_EQ(records[1].text.size(), 2002u);
    EXPECT_EQ(records[2].text, ">>>> FinalRelase ...");
}

} // namespace

namespace {

// A removal notice carries a container id, and the link must decide whether it concerns its own
// microphone. The id has to belong to the bridge with the link's serial number; case is ignored,
// so r1 matches R1.
TEST_F(DeviceLink, RemovalCheckMatchesContainerIdAndSerialNumber) {
    StartSim({"R1:Q110", "R2:Q110"});
    const GUID first = Str2Guid(SimContainerId(1));
    const GUID second = Str2Guid(SimContainerId(2));
    // If the id were null, the check against an empty GUID below would no longer be a separate
    // case.
    ASSERT_FALSE(first.IsNull());
    CMicDevice dev;
    dev.serialNumber = L"r1";
    EXPECT_TRUE(dev.CheckDeviceRemoved(first));
    EXPECT_FALSE(dev.CheckDeviceRemoved(second)) << "another microphone";
    EXPECT_FALSE(dev.CheckDeviceRemoved(GUID{}));
    dev.serialNumber = L"R2";
    EXPECT_TRUE(dev.CheckDeviceRemoved(second));
    EXPECT_FALSE(dev.CheckDeviceRemoved(first)) << "same container id under another serial number";

    // Once unplugged the bridge has no key: only a link that started on it still knows its container id.
    auto started = Open("R2", 3);
    ASSERT_EQ(Ctl({"unplug", "R2"}).exitCode, 0);
    EXPECT_FALSE(dev.CheckDeviceRemoved(second));
    EXPECT_TRUE(started->CheckDeviceRemoved(second));
    EXPECT_FALSE(started->CheckDeviceRemoved(first));
    Close(started);
}

} // namespace
