/*
 * Holds each setting in memory, as a number or a text, and mirrors it to the registry store.
 * Getters read memory only; setters change memory first and then queue a write. Whatever reads the
 * store waits for the queue first, so it sees the last value posted. Queued jobs carry copies of
 * their values, so the writer thread does not touch m_values. Language, splitter and window
 * placement bypass memory and go straight to the store.
 */
#include "CStudioSettings.h"

#include <cstring>
#include <vector>

#include "kmSupport/kmFolders.h"

namespace {

using T = kmSettingType;

size_t Index(kmSetting id) {
    // The enumerator's value is the slot in m_values, so it must stay within that container's
    // size.
    return static_cast<size_t>(id);
}

} // namespace

CStudioSettings::CStudioSettings() : CStudioSettings(CRegistryStore()) {}

CStudioSettings::CStudioSettings(CRegistryStore store)
    : m_store(std::move(store)), m_writer(std::make_unique<CSettingsWriter>()) {
    // Defaults go in first, so the getters give usable values before any Load.
    Reset();
}

void CStudioSettings::SetFailureHandler(CSettingsWriter::FailureHandler handler) {
    m_writer->SetFailureHandler(std::move(handler));
}

bool CStudioSettings::Flush() {
    return m_writer->Flush();
}

void CStudioSettings::WaitForWrites() const {
    m_writer->Wait();
}

// Section and name together identify the write, so a newer value replaces a waiting one only in
// the same section. The job opens its key anew each time and creates a missing section.
void CStudioSettings::Post(const std::wstring& section, const wchar_t* name,
                           std::function<kmRegStatus(const CRegistryKey&)> set) const {
    const std::wstring path = std::wstring(KM_STUDIO_KEY) + L"\\" + section;
    m_writer->Post(
        section + L"\\" + name, [store = m_store, path, set = std::move(set)](std::string& reason) {
            CRegistryKey key;
            kmRegStatus status = store.CreateKey(kmRegHive::CurrentUser, path, KEY_ALL_ACCESS, key);
            if (status.ok())
                status = set(key);
            // An empty message falls back to the number: code 5 gives "error 5".
            if (!status.ok())
                reason = status.message.empty() ? "error " + std::to_string(status.code) : status.message;
            return status.ok();
        });
}

// Changes memory only; stored values stay and come back with the next Load.
void CStudioSettings::Reset() {
    for (const kmSettingDef& def : kmSettingTable()) {
        Value& value = m_values[Index(def.id)];
        value.number = def.numberDefault;
        // Text stays empty for the other types. Among the strings, FolderLog gets the log folder
        // and the rest get the profile folder.
        value.text.clear();
        if (def.type == T::String)
            value.text = def.id == kmSetting::FolderLog ? kmDefaultLogFolder() : kmDefaultProfileFolder();
    }
}

// With create false the key is opened for reading only and a missing section gives false, so a
// read adds nothing to the store.
bool CStudioSettings::OpenSection(const wchar_t* section, bool create, CRegistryKey& key) const {
    const std::wstring path = std::wstring(KM_STUDIO_KEY) + L"\\" + section;
    const kmRegStatus status = create ? m_store.CreateKey(kmRegHive::CurrentUser, path, KEY_ALL_ACCESS, key)
                                      : m_store.OpenKey(kmRegHive::CurrentUser, path, KEY_READ, key);
    return status.ok();
}

std::optional<double> CStudioSettings::ReadDouble(const CRegistryKey& key, const wchar_t* name) {
    std::vector<uint8_t> bytes;
    // Any size but 8 bytes counts as no value, and the caller keeps its default.
    if (!key.QueryBinary(name, bytes).ok() || bytes.size() != sizeof(double))
        return std::nullopt;
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof bits; ++i)
        bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

kmRegStatus CStudioSettings::WriteDouble(const CRegistryKey& key, const wchar_t* name, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::vector<uint8_t> bytes(sizeof bits);
    // Lowest byte first, whatever the machine's own order: 1.0 has the bits 0x3FF0000000000000 and
    // is stored as six zero bytes, then F0, 3F. ReadDouble puts them together the same way.
    for (size_t i = 0; i < sizeof bits; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return key.SetBinary(name, bytes);
}

void CStudioSettings::Load(int phase) {
    // Without the wait, an older stored value could overwrite one just set in memory whose write
    // is still queued.
    WaitForWrites();
    CRegistryKey key;
    if (!OpenSection(L"Settings", false, key))
        return; // nothing stored yet: the defaults stand
    for (const kmSettingDef& def : kmSettingTable()) {
        // Rows of other phases keep what they hold, so each phase needs its own call.
        if (def.phase != phase)
            continue;
        Value& value = m_values[Index(def.id)];
        switch (def.type) {
        case T::Integer:
        case T::Color: {
            DWORD number = 0;
            // An Integer is read as signed, so 0xFFFFFFFF becomes -1; a Color keeps its low 24
            // bits, so 0xFF102030 becomes 0x102030.
            if (key.QueryDword(def.name, number).ok())
                value.number = def.type == T::Integer ? static_cast<double>(static_cast<int32_t>(number))
                                                      : static_cast<double>(number & 0xFFFFFFu);
            break;
        }
        case T::Double:
            if (const std::optional<double> number = ReadDouble(key, def.name))
                value.number = *number;
            break;
        case T::String: {
            std::wstring text;
            // An empty stored text counts as absent, and the value in memory stands.
            if (key.QueryString(def.name, text).ok() && !text.empty())
                value.text = text;
            break;
        }
        }
    }
    // Monitoring is audible only for exactly 1.
    Value& preview = m_values[Index(kmSetting::Preview)];
    // A stored 2 becomes 0, for example.
    if (phase == 1 && preview.number != 1)
        preview.number = 0;
}

int CStudioSettings::Int(kmSetting id) const {
    // A double holds every 32-bit integer exactly, so nothing is lost on the way through number.
    return static_cast<int>(m_values[Index(id)].number);
}

unsigned long CStudioSettings::Color(kmSetting id) const {
    return static_cast<unsigned long>(m_values[Index(id)].number);
}

float CStudioSettings::Float(kmSetting id) const {
    return static_cast<float>(m_values[Index(id)].number);
}

const std::wstring& CStudioSettings::Text(kmSetting id) const {
    return m_values[Index(id)].text;
}

void CStudioSettings::SetInt(kmSetting id, int value) {
    m_values[Index(id)].number = value;
    Write(id);
}

void CStudioSettings::SetColor(kmSetting id, unsigned long color) {
    // Masked as in Load, so memory holds what a later start would read back.
    m_values[Index(id)].number = static_cast<double>(color & 0xFFFFFFu);
    Write(id);
}

void CStudioSettings::SetFloat(kmSetting id, float value) {
    m_values[Index(id)].number = static_cast<double>(value);
    Write(id);
}

void CStudioSettings::SetText(kmSetting id, const std::wstring& value) {
    m_values[Index(id)].text = value;
    Write(id);
}

void CStudioSettings::Write(kmSetting id) const {
    const kmSettingDef& def = kmSettingDefOf(id); // a row of the static table
    // Copied here, on the caller's thread, so a later setter cannot change the value while the job
    // reads it.
    const Value value = m_values[Index(id)];
    Post(L"Settings", def.name, [&def, value](const CRegistryKey& key) {
        switch (def.type) {
        case T::Integer:
            // Goes through int32_t because converting a negative double straight to an unsigned
            // type is undefined; -1 is stored as 0xFFFFFFFF.
            return key.SetDword(def.name, static_cast<DWORD>(static_cast<int32_t>(value.number)));
        case T::Color:
            return key.SetDword(def.name, static_cast<DWORD>(value.number));
        case T::Double:
            return WriteDouble(key, def.name, value.number);
        case T::String:
            return key.SetString(def.name, value.text);
        }
        return kmRegStatus::Error(ERROR_INVALID_PARAMETER, "unknown setting type");
    });
}

std::optional<DWORD> CStudioSettings::ReadLanguage() const {
    WaitForWrites();
    CRegistryKey key;
    DWORD value = 0;
    if (!OpenSection(L"Settings", false, key) || !key.QueryDword(L"UILanguage", value).ok())
        return std::nullopt;
    return value;
}

double CStudioSettings::ReadSplitter() const {
    WaitForWrites();
    CRegistryKey key;
    if (!OpenSection(L"Splitter", false, key))
        return 0.5;
    // A missing or wrongly sized value gives the middle, 0.5, as a missing section does.
    return ReadDouble(key, L"LayoutMainV").value_or(0.5);
}

void CStudioSettings::WriteSplitter(double ratio) const {
    Post(L"Splitter", L"LayoutMainV",
         [ratio](const CRegistryKey& key) { return WriteDouble(key, L"LayoutMainV", ratio); });
}

std::optional<QByteArray> CStudioSettings::ReadPlacement(const wchar_t* what) const {
    WaitForWrites();
    CRegistryKey key;
    std::vector<uint8_t> bytes;
    if (!OpenSection(L"WindowPlacement\\kmVoxBench2", false, key) || !key.QueryBinary(what, bytes).ok())
        return std::nullopt;
    // The size is passed because the data may contain zero bytes. QByteArray makes its own copy,
    // so the result outlives the local vector.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void CStudioSettings::WritePlacement(const wchar_t* what, const QByteArray& data) const {
    // Name and data are copied into the job, since the caller's pointer and array may be gone when
    // it runs.
    Post(L"WindowPlacement\\kmVoxBench2", what,
         [name = std::wstring(what), bytes = std::vector<uint8_t>(data.begin(), data.end())](
             const CRegistryKey& key) { return key.SetBinary(name, bytes); });
}
