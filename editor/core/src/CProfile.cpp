/*
 * Reads and writes microphone profiles as XML, with one attribute per DSP field on the
 * Profile/Device element, and builds and checks their paths. Which fields take part depends on the
 * model passed to each call. In memory the values stay as text, indexed by field number, and
 * become bytes only when Value is asked for one. Save and Write both end in WriteDocument, which
 * replaces the file atomically, but Save edits the existing document while Write builds a new one.
 */
#include "kmEditorCore/CProfile.h"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include <pugixml.hpp>

#include "kmEditorCore/kmEditorCommandLine.h"
#include "kmSupport/kmAtomicFile.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmPath.h"

namespace {

std::string Utf8(const std::wstring& s) {
    return ConvertUnicodeToUTF8(s);
}

std::wstring Wide(const std::string& s) {
    return ConvertUTF8ToUnicode(s);
}

bool FileExists(const std::wstring& path) {
    struct stat st {};
    return ::stat(Utf8(path).c_str(), &st) == 0;
}

kmProfileResult Unreadable(const std::wstring& path, const std::string& why) {
    return kmProfileResult::Fail(kmProfileStatus::Unreadable,
                                 L"not a profile file: " + path + L" (" + Wide(why) + L")");
}

// Parses the file and finds Profile/Device; a result that is not Ok leaves device null.
kmProfileResult Open(const std::wstring& path, unsigned options, pugi::xml_document& doc,
                     pugi::xml_node& device) {
    // Checked before parsing so that a missing file is reported as NotFound, while a file that
    // exists but does not parse gets Unreadable.
    if (!FileExists(path))
        return kmProfileResult::Fail(kmProfileStatus::NotFound, L"no such profile file: " + path);
    const pugi::xml_parse_result parsed = doc.load_file(Utf8(path).c_str(), options);
    if (!parsed)
        return Unreadable(path, parsed.description());
    device = doc.child("Profile").child("Device");
    if (!device)
        return Unreadable(path, "no Profile/Device element");
    return {};
}

kmProfileResult WriteDocument(const pugi::xml_document& doc, const std::wstring& path) {
    std::ostringstream out;
    doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    kmAtomicWriteFailure failure;
    // A saved profile keeps the permissions its owner gave it (a private 0600 stays private).
    kmAtomicWriteOptions options;
    options.keepMode = true;
    if (kmWriteFileAtomic(Utf8(path), out.str(), options, failure))
        return {};
    // The failed step picks the wording; a step other than "create" or "replace" is reported as a
    // write error.
    const std::string what = std::string(failure.step) == "create"    ? "cannot create "
                             : std::string(failure.step) == "replace" ? "cannot replace "
                                                                      : "cannot write ";
    return kmProfileResult::Fail(kmProfileStatus::WriteFailed,
                                 Wide(what + failure.file + ": " + std::strerror(failure.error)));
}

// Only the pointer is handed on, so each entry of kFieldNames must be null-terminated for pugixml
// to read it as an attribute name.
const char* Key(int field) {
    return kmMic::kFieldNames[static_cast<size_t>(field)].data();
}

} // namespace

kmProfileResult kmCheckProfileName(const std::wstring& name) {
    if (name.empty())
        return kmProfileResult::Fail(kmProfileStatus::BadName, L"the name is empty");
    // An embedded null would cut the path short once it goes to the system as a C string, so it is
    // refused like the separators. Dots inside a longer name are fine: "a..b" passes, ".." does
    // not.
    if (name == L"." || name == L".." || name.find_first_of(L"/\\") != std::wstring::npos ||
        name.find(L'\0') != std::wstring::npos)
        return kmProfileResult::Fail(kmProfileStatus::BadName,
                                     L"the name \"" + name +
                                         L"\" would leave its folder (no '/', '\\', '.' or '..')");
    return {};
}

kmProfileResult kmProfileFolder(const std::wstring& profileFolderSetting, const std::wstring& friendlyName,
                                std::wstring& folder) {
    // An empty friendlyName is accepted and skips the check, which would otherwise reject it.
    if (!friendlyName.empty())
        if (kmProfileResult r = kmCheckProfileName(friendlyName); !r)
            return r;
    folder = kmNormalizePath(profileFolderSetting) + kmNormalizePath(friendlyName);
    return {};
}

kmProfileResult kmProfilePath(const std::wstring& folder, const std::wstring& name, std::wstring& path) {
    if (kmProfileResult r = kmCheckProfileName(name); !r)
        return r;
    // No separator is inserted, so folder must already end with one: "/p/" and "Desk" give
    // "/p/Desk" plus the extension.
    path = folder + name + KM_PROFILE_EXTENSION;
    return {};
}

// Takes what follows the last '/' and drops the extension. A name that consists of nothing but the
// extension is kept whole, so the result does not become empty.
std::wstring kmProfileDisplayName(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::wstring ext = KM_PROFILE_EXTENSION;
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
        name.resize(name.size() - ext.size());
    return name;
}

// When Open fails, path and values keep what they held before, because nothing is assigned until
// the document has been parsed.
kmProfileResult CProfile::Load(const std::wstring& file, int model) {
    pugi::xml_document doc;
    pugi::xml_node device;
    if (kmProfileResult r = Open(file, pugi::parse_default, doc, device); !r)
        return r;
    path = file;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        // Cleared first, so a field the model lacks does not keep text from an earlier load. An
        // attribute absent from the file also reads as empty text.
        values[static_cast<size_t>(f)].clear();
        if (kmMic::ModelHasField(model, static_cast<kmMic::Field>(f)))
            values[static_cast<size_t>(f)] = Wide(device.attribute(Key(f)).value());
    }
    return {};
}

// Parses the file at path again and changes it in place, so elements and attributes that this
// class does not know survive. The file must therefore still exist and parse.
kmProfileResult CProfile::Save(int model) const {
    pugi::xml_document doc;
    pugi::xml_node device;
    // The declaration and comments are kept so that writing back changes only values.
    if (kmProfileResult r =
            Open(path, pugi::parse_default | pugi::parse_declaration | pugi::parse_comments, doc, device);
        !r)
        return r;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        if (!kmMic::ModelHasField(model, static_cast<kmMic::Field>(f)))
            continue;
        // Only attributes already in the file are updated; a field the file does not mention is
        // not added.
        if (pugi::xml_attribute a = device.attribute(Key(f)))
            a.set_value(Utf8(values[static_cast<size_t>(f)]).c_str());
    }
    return WriteDocument(doc, path);
}

// Builds the document from nothing and needs no existing file. Whatever a file at path held before
// is replaced entirely, including comments and unknown attributes.
kmProfileResult CProfile::Write(int model) const {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node device = doc.append_child("Profile").append_child("Device");
    for (int f = 0; f < kmMic::FieldCount; ++f)
        if (kmMic::ModelHasField(model, static_cast<kmMic::Field>(f)))
            device.append_attribute(Key(f)) = Utf8(values[static_cast<size_t>(f)]).c_str();
    return WriteDocument(doc, path);
}

void CProfile::Fill(const DspParams& params, int model) {
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const auto field = static_cast<kmMic::Field>(f);
        // Fields the model lacks keep their present text. The others become decimal text, so a
        // byte of 200 is stored as "200".
        if (kmMic::ModelHasField(model, field))
            values[static_cast<size_t>(f)] = std::to_wstring(params[field]);
    }
}

uint8_t CProfile::Value(kmMic::Field f) const {
    // at() throws std::out_of_range for a field number beyond the array instead of reading past
    // it.
    return kmTextToByte(values.at(static_cast<size_t>(f)));
}
