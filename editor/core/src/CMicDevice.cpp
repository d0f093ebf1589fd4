/*
 * Talks to one microphone through its HID-to-UART bridge and keeps a copy of its settings in
 * `params`. StartDevice closes whatever is open, takes the lock shared with other programs, opens
 * and checks the bridge, sets up the UART and fills `params` by the startup reads. After that,
 * reads go through ReadBlock and Get, driven by a table of status blocks, and writes through
 * SendSet or SetBand and Set, driven by a table of commands. Requests fail with E_NOINTERFACE
 * while `handle` is null. Close gives back both the bridge and the lock.
 */
#include "kmEditorCore/CMicDevice.h"

#include <cstdarg>
#include <cwctype>

#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmEditorRegistry.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmSupport/kmPath.h"

using namespace kmMic;

namespace {

// How long a start waits for another program of the suite to let go of the microphone.
constexpr std::chrono::milliseconds kMicLockWait{2000};

// A device string of an unopened bridge; the text only counts when the status is 0.
HID_UART_STATUS DeviceString(uint32_t number, uint32_t option, std::wstring& text) {
    char buffer[HID_UART_DEVICE_STRLEN] = {};
    const HID_UART_STATUS status = HidUart_GetString(number, 0, 0, buffer, option);
    // Callers can rely on the text being empty whenever the status is not success, and
    // FindDeviceNumber does.
    text = status == HID_UART_SUCCESS ? ConvertUTF8ToUnicode(buffer) : std::wstring();
    return status;
}

// The serial number comes from the device or the command line: it names one key, never a path.
std::wstring DeviceKey(const std::wstring& serial) {
    return std::wstring(KM_DEVICES_KEY) + L"\\" + kmNameFromText(serial);
}

} // namespace

CMicDevice::~CMicDevice() {
    Close();
}

// ---- logging --------------------------------------------------------------------

void CMicDevice::LogInfo(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, kmLogEventInfo, format, args);
    va_end(args);
}

void CMicDevice::LogError(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, kmLogEventError, format, args);
    va_end(args);
}

void CMicDevice::Log(kmLogEventType type, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    kmLogV(&log, type, format, args);
    va_end(args);
}

void CMicDevice::CreateLog() {
    // Lets the method be called again, for instance once the serial number has changed: the
    // running file is closed before a new one is created.
    if (log.IsRunning())
        log.Close();
    std::wstring folder = kmReadEditorFolders().log;
    if (!folder.empty() && folder.back() == L'/')
        folder.pop_back();
    // The serial number names one file in the log folder, whatever characters it holds.
    log.CreateLogFile(folder + L"/kmVoxBench2", kmNameFromText(serialNumber) + L" - ");
}

// ---- connection -----------------------------------------------------------------

int CMicDevice::FindDeviceNumber(const std::wstring& wantedSerial) {
    // Returns the position of the first bridge with this serial number, or -1 when there is none
    // or the library cannot count them. The number holds only until a bridge is plugged in or out,
    // which is why OpenOwnMicrophone checks it again.
    KM_ASSERT_SERIAL(m_serial);
    LogInfo(L"FindDeviceNumber");
    uint32_t count = 0;
    // The same 0, 0 filter is used by DeviceString and by the open call. With different filters
    // one number could mean different bridges.
    if (HidUart_GetNumDevices(&count, 0, 0) != HID_UART_SUCCESS)
        return -1;
    LogInfo(L"HidUart_GetNumDevices: %d", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const int n = static_cast<int>(i);
        std::wstring manufacturer, serial, product;
        const HID_UART_STATUS s1 = DeviceString(i, HID_UART_GET_MANUFACTURER_STR, manufacturer);
        // The text is compared only after a successful read. A bridge of this maker is skipped
        // before its serial number and product are asked for.
        if (s1 == HID_UART_SUCCESS) {
            LogInfo(L"HID_UART_GET_MANUFACTURER_STR [%i]: %ls", n, manufacturer.c_str());
            if (kmEqualNoCase(manufacturer, L"Logitech"))
                continue;
        }
        const HID_UART_STATUS s2 = DeviceString(i, HID_UART_GET_SERIAL_STR, serial);
        if (s2 == HID_UART_SUCCESS)
            LogInfo(L"HID_UART_GET_SERIAL_STR [%i]: %ls", n, serial.c_str());
        const HID_UART_STATUS s3 = DeviceString(i, HID_UART_GET_PRODUCT_STR, product);
        if (s3 == HID_UART_SUCCESS)
            LogInfo(L"HID_UART_GET_PRODUCT_STR [%i]: %ls", n, product.c_str());
        // This test looks at the statuses alone. A string that was not read with success is empty
        // here, and the match below turns an empty one down.
        if (!kmMicReadStatusUsable(s1) || !kmMicReadStatusUsable(s2) || !kmMicReadStatusUsable(s3))
            continue;
        const bool maker =
            kmEqualNoCase(manufacturer, L"KELMARINE") || kmEqualNoCase(manufacturer, L"Silicon Laboratories");
        if (maker && !serial.empty() && !product.empty() && kmEqualNoCase(serial, wantedSerial)) {
            LogInfo(L"Found a matching device by Manufacturer");
            LogInfo(L"Mic HID [%i]: Manufacturer: %ls, Product: %ls, SN: %ls", n, manufacturer.c_str(),
                    product.c_str(), serial.c_str());
            return n;
        }
    }
    return -1;
}

// Can be called at any time and more than once, even when nothing was ever opened. The lock goes
// last, so no other program gets in while this one still has the bridge open.
void CMicDevice::Close() {
    if (handle != nullptr) {
        // A handle that the library no longer reports open is released all the same.
        HidUart_Close(handle);
        handle = nullptr;
    }
    m_micLock.Release();
}

void CMicDevice::StartDevice(int deviceNumber) {
    KM_ASSERT_SERIAL(m_serial);
    // -1 means that the startup reads have not run. StartupReads sets it to 0 and counts up from
    // there, so 0 stands for a start with every read good.
    startupReadFailures = -1;
    // This also gives up the lock, so a restart has to take it again and can lose the microphone
    // to another program.
    Close();
    // ResetDefault passes this very member as the argument. That works because `deviceNumber` is a
    // copy, taken before the member is cleared.
    deviceIndex = -1;
    LogInfo(L">>>> StopDevice - Device closed\n");

    // On failure `handle` is null, `deviceIndex` is -1 and `startupReadFailures` stays -1.
    if (!OpenOwnMicrophone(deviceNumber))
        return;
    LogInfo(L"StartDevice - HidUart_Open - OK");

    // After a failure here the bridge stays open and the lock stays held. A caller can tell the
    // case by a `handle` that is not null while `startupReadFailures` is still -1.
    if (HidUart_SetUartConfig(handle, KM_MIC_BAUD_RATE, HID_UART_EIGHT_DATA_BITS, HID_UART_NO_PARITY,
                              HID_UART_SHORT_STOP_BIT, HID_UART_NO_FLOW_CONTROL) != HID_UART_SUCCESS)
        return; // open but not configured
    LogInfo(L"StartDevice - HidUart_SetUartConfig - OK");

    char buffer[HID_UART_DEVICE_STRLEN] = {};
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_VID_STR) == HID_UART_SUCCESS)
        vidString = ConvertUTF8ToUnicode(buffer);
    LogInfo(L"StartDevice - HidUart_GetOpenedString - HID_UART_GET_VID_STR: %ls", vidString.c_str());
    // Emptied so that nothing of the first string is left. If a read fails, the member keeps the
    // value from an earlier start.
    buffer[0] = '\0';
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_PID_STR) == HID_UART_SUCCESS)
        pidString = ConvertUTF8ToUnicode(buffer);
    LogInfo(L"StartDevice - HidUart_GetOpenedString - HID_UART_GET_PID_STR: %ls", pidString.c_str());

    // Read once and then kept over restarts, because CheckDeviceRemoved needs it at a time when
    // the bridge's registry key may be gone.
    if (containerId.empty() && !serialNumber.empty() && !vidString.empty() && !pidString.empty())
        ReadContainerId();

    // The old timeouts are read only for the log. Neither a failure here nor one in setting the
    // new ones stops the start.
    uint32_t readTimeout = 0, writeTimeout = 0;
    if (HidUart_GetTimeouts(handle, &readTimeout, &writeTimeout) == HID_UART_SUCCESS)
        LogInfo(L"StartDevice - ReadTimeout = %d msec;  WriteTimeout = %d msec",
                static_cast<int>(readTimeout), static_cast<int>(writeTimeout));
    else
        LogError(L"StartDevice - ReadTimeout = %d msec;  WriteTimeout = %d msec",
                 static_cast<int>(readTimeout), static_cast<int>(writeTimeout));
    const int t = static_cast<int>(KM_MIC_TIMEOUT_MS);
    if (HidUart_SetTimeouts(handle, KM_MIC_TIMEOUT_MS, KM_MIC_TIMEOUT_MS) == HID_UART_SUCCESS)
        LogInfo(L"StartDevice - HidUart_SetTimeouts set user data Read = %d msec; Write = %d msec", t, t);
    else
        LogError(L"StartDevice - HidUart_SetTimeouts set user data Read = %d msec; Write = %d msec", t, t);

    StartupReads();
}

bool CMicDevice::OpenedSerialIsOurs() {
    if (serialNumber.empty())
        return true; // nothing to compare with: the caller chose the bridge by number alone
    char buffer[HID_UART_DEVICE_STRLEN] = {};
    // A serial number that cannot be read counts as a mismatch: refusing the bridge costs another
    // search, while accepting it could send settings to the wrong microphone.
    if (HidUart_GetOpenedString(handle, buffer, HID_UART_GET_SERIAL_STR) != HID_UART_SUCCESS)
        return false;
    return kmEqualNoCase(ConvertUTF8ToUnicode(buffer), serialNumber);
}

bool CMicDevice::OpenOwnMicrophone(int deviceNumber) {
    // Lets the caller tell a microphone held by another program from one that is missing; it is
    // set only when the lock was refused because it is busy.
    inUseElsewhere = false;
    // Another program of the suite talking to the same microphone would mix its requests
    // with ours, and every open purges the bridge's buffers: wait briefly for it, then fail.
    if (!serialNumber.empty()) {
        std::string error;
        if (!m_micLock.Acquire(serialNumber, kMicLockWait, error)) {
            inUseElsewhere = m_micLock.Busy();
            LogError(L"StartDevice - %ls", ConvertUTF8ToUnicode(error).c_str());
            return false;
        }
    }
    // Device numbers are positions in the list of attached bridges: a microphone plugged
    // in or out since the number was found shifts them. Every open is checked against
    // the serial number, and on a mismatch the microphone is looked for again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A negative number comes from a search without a match. That, like an open that fails,
        // ends the loop with no further search.
        if (deviceNumber < 0 ||
            HidUart_Open(&handle, static_cast<uint32_t>(deviceNumber), 0, 0) != HID_UART_SUCCESS) {
            // The other methods take a non-null handle as an open bridge, so it is reset whatever
            // the failed call left in it.
            handle = nullptr;
            break;
        }
        if (OpenedSerialIsOurs()) {
            deviceIndex = deviceNumber;
            return true;
        }
        HidUart_Close(handle);
        handle = nullptr;
        LogError(L"StartDevice - device %d is not the microphone %ls any more; searching again", deviceNumber,
                 serialNumber.c_str());
        deviceNumber = FindDeviceNumber(serialNumber);
    }
    if (!serialNumber.empty())
        LogError(L"StartDevice - the microphone %ls cannot be opened: it is no longer attached",
                 serialNumber.c_str());
    // With no bridge open there is nothing to guard. On success the lock is kept until Close.
    m_micLock.Release();
    return false;
}

void CMicDevice::ReadContainerId() {
    // The key is named by the strings just read from the bridge, in the form VID_xxxx&PID_xxxx,
    // with the serial number as the subkey.
    const std::wstring enumKey = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_" + vidString + L"&PID_" +
                                 pidString + L"\\" + serialNumber;
    std::wstring value;
    // If the value is not there, `containerId` stays empty and the next StartDevice tries again.
    // The copy in the microphone's own key is a side effect: whether it could be written is not
    // looked at.
    if (kmRegReadMachineString(enumKey, L"ContainerID", value)) {
        containerId = value;
        kmRegWriteMachineString(DeviceKey(serialNumber), L"ContainerID", containerId);
    }
    LogInfo(L"StartDevice - ContainerID: %ls", containerId.c_str());
}

void CMicDevice::StartupReads() {
    startupReadFailures = 0;
    // A failed read is counted and the next one is still made, so one bad block does not leave the
    // others unread. Each block counts once, however many fields it has.
    auto count = [this](HRESULT hr) {
        if (hr != S_OK)
            ++startupReadFailures;
    };
    count(InitDeviceVersion());
    // Every block that every model has, and the model's own blocks (none for model -1).
    for (const StatusBlock& block : kStatusBlocks) {
        // The first field decides for the whole block, so the fields of a block must belong to the
        // same models.
        if (!EveryModelHasField(block.fields[0]) && !ModelHasField(modelIndex, block.fields[0]))
            continue;
        LogInfo(L"Init - %ls", block.name);
        // The pointers lead straight into `params`, so ReadBlock stores the values there itself.
        // Slots beyond the block's count stay null and are not touched; a block can have at most
        // six fields.
        std::array<uint8_t*, 6> out = {};
        for (size_t i = 0; i < block.count; ++i)
            out[i] = &params[block.fields[i]];
        count(ReadBlock(block, out));
    }
}

bool CMicDevice::CheckDeviceRemoved(const GUID& endpointContainerId) {
    // A null id names no device. Without this test it could match a container id that did not
    // parse.
    if (endpointContainerId.IsNull())
        return false;
    // Here a bridge's key lives only while the bridge is attached, and the
    // endpoint's state changes once it is gone: the container id that StartDevice
    // read from this microphone's own key answers for it then.
    if (!containerId.empty() && Str2Guid(containerId) == endpointContainerId)
        return true;
    const std::wstring bridges = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_10C4&PID_EAB0";
    // The second way, for when the stored id does not match: the subkeys are named by serial
    // number, and both the container id and the serial number must agree, so another attached
    // bridge is not taken for this one.
    for (const std::wstring& name : kmRegMachineSubKeys(bridges)) {
        std::wstring text;
        if (!kmRegReadMachineString(bridges + L"\\" + name, L"ContainerID", text))
            continue;
        if (Str2Guid(text) == endpointContainerId && kmEqualNoCase(name, serialNumber))
            return true;
    }
    return false;
}

void CMicDevice::StopDevice() {
    KM_ASSERT_SERIAL(m_serial);
    Close();
    deviceIndex = -1;
    LogInfo(L">>>> StopDevice - Device closed\n");
}

// The log is closed last because the lines before it still go there. Unlike StopDevice, this ends
// logging too, and `deviceIndex` is left as it was.
void CMicDevice::FinalRelease() {
    KM_ASSERT_SERIAL(m_serial);
    Log(kmLogEventInfo, L">>>> FinalRelase ...");
    Close();
    Log(kmLogEventInfo, L">>>> FinalRelase - Close HID UART Device");
    Log(kmLogEventInfo, L">>>> FinalRelase - Close LOG file \n");
    log.Close();
}

// ---- requests and replies (their rules are CMicExchange's) ----------------------

HRESULT CMicDevice::Get(const std::vector<uint8_t>& request, bool pause, int echo, size_t fields,
                        kmMicReply& reply) {
    // `fields` is the number of values expected in the reply, and `echo` the echo byte to check
    // for, or KM_ECHO_NOT_CHECKED. `pause` puts the exchange's pause before the request, for
    // blocks that ask for it.
    KM_ASSERT_SERIAL(m_serial);
    if (handle == nullptr)
        return E_NOINTERFACE;
    if (pause)
        CMicExchange::Pause();
    return m_exchange.Get(request, echo, fields, reply);
}

HRESULT CMicDevice::GetLastStatus() {
    KM_ASSERT_SERIAL(m_serial);
    if (handle == nullptr)
        return E_NOINTERFACE;
    kmMicReply reply;
    // Whatever the exchange reports, the caller sees only E_FAIL. The status byte itself goes to
    // the log and is not returned.
    if (m_exchange.CollectStatus(reply) != S_OK) {
        LogError(L"Command: GetLastStatus - ERROR !!!");
        return E_FAIL;
    }
    LogInfo(L"Command: GetLastStatus - 0x%02hhx", reply.bytes[0]);
    return S_OK;
}

// ---- get commands -----------------------------------------------------------------

HRESULT CMicDevice::InitDeviceVersion() {
    kmMicReply r;
    // Neither the read status nor the echo byte is looked at.
    const HRESULT hr = Get({OP_GET_VERSION}, false, KM_ECHO_NOT_CHECKED, 2, r);
    if (hr != S_OK)
        return hr;
    // The two values start at byte 1, as in ReadBlock. On a failed read both versions keep what
    // they had.
    apiVersion = r.bytes[1];
    fwVersion = r.bytes[2];
    LogInfo(L"InitDeviceVersion API=0x%x, FW=0x%x", apiVersion, fwVersion);
    return S_OK;
}

// The outputs are written only after the whole reply has been accepted, so on an error the
// caller's variables, or `params` during the startup reads, keep their old values.
HRESULT CMicDevice::ReadBlock(const StatusBlock& block, const std::array<uint8_t*, 6>& out) {
    kmMicReply r;
    const int echo = block.echoChecked ? block.echo : KM_ECHO_NOT_CHECKED;
    const HRESULT hr = Get({block.opcode, block.block}, block.pauseFirst, echo, block.count, r);
    if (hr != S_OK)
        return hr;
    // Starts as zeros, so the log call below always has six defined values to pass, even for a
    // block with one field.
    uint8_t v[6] = {};
    for (size_t i = 0; i < block.count; ++i) {
        // Byte 0 comes before the values: for a block of three fields, bytes 1, 2 and 3 go to
        // out[0], out[1] and out[2].
        v[i] = r.bytes[i + 1];
        *out[i] = v[i];
    }
    // The line takes as many values as the block has; surplus arguments are ignored.
    LogInfo(block.log, v[0], v[1], v[2], v[3], v[4], v[5]);
    return S_OK;
}

// The pair must be in the status table, since the search result is used without a test. Use it
// with constants that the table holds, as the getters below do.
HRESULT CMicDevice::ReadBlock(uint8_t opcode, uint8_t block, const std::array<uint8_t*, 6>& out) {
    return ReadBlock(*FindStatusBlock(opcode, block), out);
}

// This getter and those after it hand the values to the caller and leave `params` alone. The
// pointers must stand in the order of the block's fields and be as many as its count, because
// ReadBlock fills them by position.
HRESULT CMicDevice::GetDirection(uint8_t& volume, uint8_t& zoom, uint8_t& beam) {
    return ReadBlock(OP_GET_DIRECTION, 0x00, {&volume, &zoom, &beam});
}

HRESULT CMicDevice::GetStatusDSP(uint8_t& volume) {
    return ReadBlock(OP_GET_STATUS, BLOCK_DSP, {&volume});
}

HRESULT CMicDevice::GetStatusALC(uint8_t& recovery, uint8_t& mode, uint8_t& refValue, uint8_t& volume) {
    return ReadBlock(OP_GET_STATUS, BLOCK_ALC, {&recovery, &mode, &refValue, &volume});
}

HRESULT CMicDevice::GetStatusHPF_LPF(uint8_t& hpf1, uint8_t& hpf2, uint8_t& lpf) {
    return ReadBlock(OP_GET_STATUS, BLOCK_HPF_LPF, {&hpf1, &hpf2, &lpf});
}

HRESULT CMicDevice::GetStatusEQ_NOTCH_GAIN(uint8_t& notch, uint8_t& gain1, uint8_t& gain2, uint8_t& gain3,
                                           uint8_t& gain4, uint8_t& gain5) {
    return ReadBlock(OP_GET_STATUS, BLOCK_EQ_NOTCH_GAIN, {&notch, &gain1, &gain2, &gain3, &gain4, &gain5});
}

HRESULT CMicDevice::GetStatusEQ_POWER_BW_MODE(uint8_t& power, uint8_t& mode1, uint8_t& mode2, uint8_t& mode3,
                                              uint8_t& mode4, uint8_t& mode5) {
    return ReadBlock(OP_GET_STATUS, BLOCK_EQ_POWER_BW, {&power, &mode1, &mode2, &mode3, &mode4, &mode5});
}

HRESULT CMicDevice::Get_Ext_OutVolume(uint8_t& volume) {
    return ReadBlock(OP_GET_EXT, BLOCK_EXT_OUT_VOLUME, {&volume});
}

HRESULT CMicDevice::Get_Ext_TPA(uint8_t& tpa) {
    return ReadBlock(OP_GET_EXT, BLOCK_EXT_TPA, {&tpa});
}

// ---- set commands -----------------------------------------------------------------

HRESULT CMicDevice::Set(const std::vector<uint8_t>& request, const wchar_t* requestLine,
                        const wchar_t* successLine) {
    // E_NOINTERFACE stands for both a closed bridge and a write that failed. S_OK says that the
    // request was sent; no answer from the microphone is read here.
    KM_ASSERT_SERIAL(m_serial);
    if (handle == nullptr)
        return E_NOINTERFACE;
    // Every set command waits first, so a series of calls needs no pauses of its own.
    CMicExchange::Pause();
    if (requestLine) {
        // The line takes as many bytes as the request has; surplus arguments are ignored.
        uint8_t b[4] = {};
        // Copied into four bytes so that a shorter request is not read past its end: a request of
        // two bytes is logged as those two, followed by zeros.
        std::copy_n(request.begin(), std::min<size_t>(request.size(), 4), b);
        LogInfo(requestLine, b[0], b[1], b[2], b[3]);
    }
    if (!m_exchange.Send(request))
        return E_NOINTERFACE;
    LogInfo(successLine);
    return S_OK;
}

HRESULT CMicDevice::SendSet(const SetCommand& command, uint8_t value, const wchar_t* requestLine,
                            const wchar_t* successLine) {
    // A command without an index is sent as two bytes, opcode and value. With an index it is
    // three, and the index stands between them.
    const HRESULT hr =
        command.index == kNoIndex
            ? Set({command.opcode, value}, requestLine, successLine)
            : Set({command.opcode, static_cast<uint8_t>(command.index), value}, requestLine, successLine);
    if (hr != S_OK)
        return hr;
    // The direction volume is also kept in the microphone's own registry key.
    if (command.field == DirVolume &&
        kmRegWriteMachineDword(DeviceKey(serialNumber), L"DirVolume", value) != kmRegWriteResult::Ok)
        return E_INVALIDARG;
    // Stores what was sent, not what was read back, and only after the send went through.
    params[command.field] = value;
    return S_OK;
}

HRESULT CMicDevice::SetField(Field field, uint8_t v) {
    const SetCommand* command = FindSetCommand(field);
    if (command == nullptr)
        return E_INVALIDARG; // ALC_VOLUME is read-only
    return SendSet(*command, v, command->requestLog, command->successLog);
}

HRESULT CMicDevice::SetBand(Field first, uint8_t band, uint8_t v, const wchar_t* requestLine,
                            const wchar_t* successLine) {
    // Any band number is sent as asked, with band 1's command and, unless given, its log lines.
    const SetCommand& command = *FindSetCommand(first);
    const HRESULT hr = Set({command.opcode, band, v}, requestLine ? requestLine : command.requestLog,
                           successLine ? successLine : command.successLog);
    if (hr != S_OK)
        return hr;
    // The range is tested before BandField turns the band into a place in `params`. Bands 1 to
    // kBands are kept; band 0 or kBands + 1 has been sent by now, but returns E_NOINTERFACE and
    // changes nothing here.
    if (band < 1 || band > kBands)
        return E_NOINTERFACE; // sent, but there is no such band to keep
    params[BandField(first, band)] = v;
    return S_OK;
}

// clang-format off
HRESULT CMicDevice::SetDirVolume(uint8_t v) { return SetField(DirVolume, v); }
HRESULT CMicDevice::SetDirZoom(uint8_t v) { return SetField(DirZoom, v); }
HRESULT CMicDevice::SetDirBeam(uint8_t v) { return SetField(DirBeam, v); }
HRESULT CMicDevice::SetDspVolume(uint8_t v) { return SetField(DspVolume, v); }
HRESULT CMicDevice::SetAlcRecovery(uint8_t v) { return SetField(ALC_RECOVERY, v); }
HRESULT CMicDevice::SetAlcMode(uint8_t v) { return SetField(ALC_MODE, v); }
HRESULT CMicDevice::SetAlcRefVolume(uint8_t v) { return SetField(ALC_REF_VALUE, v); }
HRESULT CMicDevice::SetHPF1(uint8_t v) { return SetField(HPF_1, v); }
HRESULT CMicDevice::SetHPF2(uint8_t v) { return SetField(HPF_2, v); }
HRESULT CMicDevice::SetLPF(uint8_t v) { return SetField(LPF, v); }
HRESULT CMicDevice::SetEqNotch(uint8_t v) { return SetField(EQ_NOTCH, v); }
HRESULT CMicDevice::SetEqPower(uint8_t v) { return SetField(EQ_POWER, v); }
HRESULT CMicDevice::SetExtOutVolume(uint8_t v) { return SetField(OUT_VOLUME, v); }
HRESULT CMicDevice::SetExtTpa(uint8_t v) { return SetField(TPA, v); }
// The null lines make SetBand use the log texts of the command table.
HRESULT CMicDevice::SetEqGain(uint8_t band, uint8_t v) { return SetBand(EQ_1_GAIN, band, v, nullptr, nullptr); }
HRESULT CMicDevice::SetEqBandMode(uint8_t band, uint8_t mode) {
    return SetBand(EQ_1_BW_MODE, band, mode, nullptr, nullptr);
}
// clang-format on

HRESULT CMicDevice::SetVolumeNorm() {
    // An ordinary write of the DSP volume at a fixed level, so `params` follows as with
    // SetDspVolume. The null request line means that only the success is logged.
    return SendSet(*FindSetCommand(DspVolume), KM_LEVEL_A_NORMAL, nullptr,
                   L"Command: Set Volume Norm - HID_UART_SUCCESS");
}

HRESULT CMicDevice::SetVolumeMute() {
    // Mute is just another level of the same field and overwrites the volume in `params`. A caller
    // that wants the old volume back has to remember it beforehand.
    return SendSet(*FindSetCommand(DspVolume), KM_LEVEL_A_MUTE, nullptr,
                   L"Command: Set Volume Mute - HID_UART_SUCCESS");
}

HRESULT CMicDevice::SetEqBandWidth(uint8_t band, int frequencyHz, int widthHz) {
    // Frequency and width are packed into one byte and kept in the band's mode field, the same one
    // that SetEqBandMode writes, so the later of the two calls counts.
    return SetBand(EQ_1_BW_MODE, band, kmBandCode(frequencyHz, widthHz),
                   L"Command: Set EQ Band Width - 0x%02hhx 0x%02hhx 0x%02hhx",
                   L"Command: Set EQ Band Width - HID_UART_SUCCESS");
}

// S_OK means only that a bridge was open when the reset was asked for. Whether the microphone came
// back shows in `handle` and `startupReadFailures` after the call.
HRESULT CMicDevice::ResetDefault() {
    KM_ASSERT_SERIAL(m_serial);
    if (handle == nullptr)
        return E_NOINTERFACE;
    CMicExchange::Pause();
    const std::vector<uint8_t> request = {OP_RESET, RESET_DEFAULT, RESET_GUARD_1, RESET_GUARD_2};
    m_exchange.Send(request); // the status of this write is not looked at
    LogInfo(L"Command: Reset Default - 0x%02hhx 0x%02hhx 0x%02hhx 0x%02hhx", request[0], request[1],
            request[2], request[3]);
    CMicExchange::Pause();
    LogInfo(L"Starting device after Command: Reset Default ... ");
    // The restart closes and reopens the bridge and reads the blocks again, so `params` follows
    // what the microphone reports after the reset and not what was set before it.
    StartDevice(deviceIndex);
    return S_OK;
}

// Differs from ResetDefault in the second byte of the request and in leaving the connection and
// `params` as they are. S_OK does not depend on the write having worked.
HRESULT CMicDevice::ResetStatus() {
    KM_ASSERT_SERIAL(m_serial);
    if (handle == nullptr)
        return E_NOINTERFACE;
    CMicExchange::Pause();
    const std::vector<uint8_t> request = {OP_RESET, RESET_STATUS, RESET_GUARD_1, RESET_GUARD_2};
    m_exchange.Send(request);
    LogInfo(L"Command: Reset Status - 0x%02hhx 0x%02hhx 0x%02hhx 0x%02hhx", request[0], request[1],
            request[2], request[3]);
    return S_OK;
}
