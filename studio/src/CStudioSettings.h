// The studio's per-user settings: every value of "Settings" with its type,
// default and reading order, the split ratio of "Splitter" and the window
// placement, all under the current user's "Software\KELMARINE\kmVoxBench2" of
// the settings store. Values are read once at start (an absent or mistyped one
// yields its default; nothing is written then) and written one by one when
// they change: the value in memory at once, the store's synced file write on
// the settings' writer thread (CSettingsWriter), so that no change holds the
// window. Flush (at exit, and the destructor) waits for the writes still
// queued; a write that fails goes to the failure handler.
//
// Encodings: integers and colours REG_DWORD; doubles REG_BINARY of the 8 bytes
// of the IEEE double, little-endian (so 0.5 and every float come back bit for
// bit); folders REG_SZ.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CSettingsWriter.h"

#include "kmPlatform/CRegistryStore.h"
#include "kmStudioLook/kmSettingTable.h"

inline constexpr const wchar_t* KM_STUDIO_KEY = L"Software\\KELMARINE\\kmVoxBench2";

class CStudioSettings {
public:
    // The store of the environment (KM_REGISTRY_ROOT etc.).
    CStudioSettings();
    explicit CStudioSettings(CRegistryStore store);

    // Sets every value to its default.
    void Reset();
    // Reads the values of one phase from "Settings", in table order.
    void Load(int phase);

    int Int(kmSetting id) const;
    unsigned long Color(kmSetting id) const;
    float Float(kmSetting id) const; // VolumeOutput, held as a 32-bit float
    const std::wstring& Text(kmSetting id) const;

    // Stores a value in memory and queues its write under "Settings" (the
    // value is kept in memory whether the write succeeds or not).
    void SetInt(kmSetting id, int value);
    void SetColor(kmSetting id, unsigned long color);
    void SetFloat(kmSetting id, float value);
    void SetText(kmSetting id, const std::wstring& value);
    // Queues the write of the value held in memory.
    void Write(kmSetting id) const;

    // Called on the writer thread with the value's name ("Settings\OutputID")
    // and the reason when a write fails.
    void SetFailureHandler(CSettingsWriter::FailureHandler handler);
    // Waits until every write queued so far is in the store; false when one
    // since the previous Flush failed.
    bool Flush();

    // "Settings" / "UILanguage": the language id chosen on the options page;
    // none while unset.
    std::optional<DWORD> ReadLanguage() const;

    // "Splitter" / "LayoutMainV", default 0.5.
    double ReadSplitter() const;
    void WriteSplitter(double ratio) const;

    // The window-position store "kmVoxBench2": Qt's geometry and dock state.
    std::optional<QByteArray> ReadPlacement(const wchar_t* what) const;
    void WritePlacement(const wchar_t* what, const QByteArray& data) const;

    const CRegistryStore& Store() const { return m_store; }

private:
    struct Value {
        double number = 0;
        std::wstring text;
    };
    bool OpenSection(const wchar_t* section, bool create, CRegistryKey& key) const;
    static std::optional<double> ReadDouble(const CRegistryKey& key, const wchar_t* name);
    static kmRegStatus WriteDouble(const CRegistryKey& key, const wchar_t* name, double value);
    // Queues a write of the value name under section (created when missing).
    void Post(const std::wstring& section, const wchar_t* name,
              std::function<kmRegStatus(const CRegistryKey&)> set) const;
    // Waits for the queued writes, before a read of the store.
    void WaitForWrites() const;

    CRegistryStore m_store;
    std::array<Value, static_cast<size_t>(kmSetting::Count)> m_values;
    std::unique_ptr<CSettingsWriter> m_writer; // last: its thread ends (and writes) before the rest goes
};
