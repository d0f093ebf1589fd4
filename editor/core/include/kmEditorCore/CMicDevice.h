// The editor's device link to its one microphone over the HID-to-UART channel:
// finds it by serial number, opens and initialises the connection, keeps the
// log and the device record (container id, registry key), and sends the
// microphone's DSP commands while keeping `params` in step. The request/reply
// rules under the commands (discarding what came unasked, late replies, short
// replies) are CMicExchange's; the link owns one over its open connection.
//
// Results are HRESULT values: S_OK; E_NOINTERFACE for no connection, a failed
// write or an unusable reply; E_FAIL for an error status of the microphone;
// E_INVALIDARG for a failed registry write. The link has no lock: its callers
// never overlap commands (checked with KM_THREAD_CHECKS; CheckDeviceRemoved,
// which reads only the serial number and the container id, is the exception).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kmEditorCore/CMicExchange.h"
#include "kmEditorCore/DspParams.h"
#include "kmEditorCore/IMicLink.h"
#include "kmEditorCore/kmMicReply.h"
#include "kmPlatform/CMicLock.h"
#include "kmPlatform/HidUart.h"
#include "kmSupport/CKmLog.h"
#include "kmSupport/kmThreadCheck.h"

inline constexpr uint32_t KM_MIC_BAUD_RATE = 57600;

class CMicDevice : public IMicLink {
public:
    CMicDevice() = default;
    ~CMicDevice() override;
    CMicDevice(const CMicDevice&) = delete;
    CMicDevice& operator=(const CMicDevice&) = delete;

    // ---- device link ------------------------------------------------------------
    // The number of the first attached bridge that is this microphone (manufacturer
    // "KELMARINE" or "Silicon Laboratories", never "Logitech"; serial number equal
    // without regard to case; non-empty product), or -1.
    int FindDeviceNumber(const std::wstring& wantedSerial);
    // Opens the log "<FolderLog>/kmVoxBench2/<serial> - " (FolderLog from the
    // settings store, else the default log folder).
    void CreateLog();
    // (Re)opens and initialises the connection; success shows as IsOpen().
    void StartDevice(int deviceNumber) override;
    void StopDevice();
    HRESULT GetLastStatus() override;
    void FinalRelease();
    bool IsOpen() override { return handle != nullptr; }

    // The registry half of the removal check: true when an audio endpoint whose
    // container id is given belongs to this microphone, that is, a bridge key
    // "SYSTEM\CurrentControlSet\Enum\USB\VID_10C4&PID_EAB0\<serial>" holds that
    // container id and its serial equals serialNumber (without regard to case).
    // Also true when it equals the containerId that StartDevice recorded, since a
    // bridge's key disappears with the bridge. The caller reads the endpoint's
    // container id and tells the user.
    bool CheckDeviceRemoved(const GUID& endpointContainerId);

    void LogInfo(const wchar_t* format, ...);
    void LogError(const wchar_t* format, ...);
    void Log(kmLogEventType type, const wchar_t* format, ...);

    // ---- get commands (outputs untouched unless S_OK) ----------------------------
    HRESULT InitDeviceVersion(); // into apiVersion, fwVersion
    HRESULT GetDirection(uint8_t& volume, uint8_t& zoom, uint8_t& beam);
    HRESULT GetStatusDSP(uint8_t& volume);
    HRESULT GetStatusALC(uint8_t& recovery, uint8_t& mode, uint8_t& refValue, uint8_t& volume);
    HRESULT GetStatusHPF_LPF(uint8_t& hpf1, uint8_t& hpf2, uint8_t& lpf);
    HRESULT GetStatusEQ_NOTCH_GAIN(uint8_t& notch, uint8_t& gain1, uint8_t& gain2, uint8_t& gain3,
                                   uint8_t& gain4, uint8_t& gain5);
    HRESULT GetStatusEQ_POWER_BW_MODE(uint8_t& power, uint8_t& mode1, uint8_t& mode2, uint8_t& mode3,
                                      uint8_t& mode4, uint8_t& mode5);
    HRESULT Get_Ext_OutVolume(uint8_t& volume);
    HRESULT Get_Ext_TPA(uint8_t& tpa);

    // ---- set commands (the status reply is collected by GetLastStatus) -----------
    HRESULT SetDirVolume(uint8_t v); // also records DirVolume in the per-device registry key
    HRESULT SetDirZoom(uint8_t v);
    HRESULT SetDirBeam(uint8_t v);
    HRESULT SetDspVolume(uint8_t v);
    HRESULT SetVolumeNorm();
    HRESULT SetVolumeMute();
    HRESULT SetAlcRecovery(uint8_t v);
    HRESULT SetAlcMode(uint8_t v);
    HRESULT SetAlcRefVolume(uint8_t v);
    HRESULT SetHPF1(uint8_t v);
    HRESULT SetHPF2(uint8_t v);
    HRESULT SetLPF(uint8_t v);
    HRESULT SetEqNotch(uint8_t v);
    HRESULT SetEqGain(uint8_t band, uint8_t v);
    HRESULT SetEqPower(uint8_t v);
    HRESULT SetEqBandMode(uint8_t band, uint8_t mode);
    HRESULT SetEqBandWidth(uint8_t band, int frequencyHz, int widthHz);
    HRESULT SetExtOutVolume(uint8_t v);
    HRESULT SetExtTpa(uint8_t v);
    HRESULT ResetDefault() override;
    HRESULT ResetStatus() override;
    // The set command of a setting, by field (bands by their field).
    HRESULT SetField(kmMic::Field field, uint8_t value) override;

    // ---- state, in the order of the original record ------------------------------
    int deviceIndex = -1;      // device number of the open connection; -1 while closed
    std::wstring name;         // product name; nothing in the editor fills it
    std::wstring containerId;  // braced GUID text, found by the first StartDevice that can
    std::wstring serialNumber; // set before the first StartDevice
    CKmLog log;
    std::wstring friendlyName;
    std::wstring description;
    HID_UART_DEVICE handle = nullptr; // the open connection, null while none
    std::wstring vidString;
    std::wstring pidString;
    uint8_t apiVersion = 0;
    uint8_t fwVersion = 0;
    DspParams params; // last values read or successfully set
    // The model number that decides which model-specific settings the start-up
    // reads fetch (direction for 0-2, output volume for 2-5, power out loop for
    // 4-5); set it before StartDevice. With -1 only the common settings are read.
    int modelIndex = -1;
    // Start-up reads of the last StartDevice that did not succeed (they leave their
    // fields as they were): 0 after a full read, -1 when the reads did not run.
    int startupReadFailures = 0;
    // The last StartDevice found the microphone in use by another program of the suite.
    bool inUseElsewhere = false;

private:
    void Close();
    // Opens the bridge at deviceNumber when it is this microphone (by serial number),
    // else the bridge that is; false when it is attached nowhere.
    bool OpenOwnMicrophone(int deviceNumber);
    // Callers take turns: no two threads inside a command at once.
    CKmSerialCheck m_serial;
    // The exchange over `handle` (whichever connection is open), telling into `log`.
    CHidUartPort m_port{handle};
    CMicExchange m_exchange{m_port, &log};
    // Held while the connection is open, so that no other program of the suite talks
    // to this microphone meanwhile.
    CMicLock m_micLock;
    bool OpenedSerialIsOurs();
    // A get command: optional pause, request, reply. S_OK when the reply holds at
    // least `fields` bytes after the echo byte and, when checked, the read status
    // is usable and the echo byte matches.
    HRESULT Get(const std::vector<uint8_t>& request, bool pause, int echo, size_t fields, kmMicReply& reply);
    // A set command: pause, request line, write, success line. Returns S_OK when the write succeeded.
    HRESULT Set(const std::vector<uint8_t>& request, const wchar_t* requestLine, const wchar_t* successLine);
    // A status block of the protocol table read into `out` (one output per field, in
    // the block's order), with the block's log line.
    HRESULT ReadBlock(const kmMic::StatusBlock& block, const std::array<uint8_t*, 6>& out);
    HRESULT ReadBlock(uint8_t opcode, uint8_t block, const std::array<uint8_t*, 6>& out);
    // A set command of the protocol table with these log lines; on success `params`
    // (and for DirVolume the registry record) keeps the value.
    HRESULT SendSet(const kmMic::SetCommand& command, uint8_t value, const wchar_t* requestLine,
                    const wchar_t* successLine);
    // A per-band set command (first: EQ_1_GAIN or EQ_1_BW_MODE) for any band number,
    // with the first band's log lines unless others are given; E_NOINTERFACE after
    // sending to a band outside 1 .. 5.
    HRESULT SetBand(kmMic::Field first, uint8_t band, uint8_t v, const wchar_t* requestLine,
                    const wchar_t* successLine);
    void ReadContainerId();
    void StartupReads();
};
