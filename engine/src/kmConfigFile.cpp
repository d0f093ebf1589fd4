#include "kmConfigFile.h"

#include <pugixml.hpp>

#include "kmSupport/kmConvert.h"

namespace {

std::wstring Text(const pugi::xml_node& node, const char* name) {
    return ConvertUTF8ToUnicode(node.attribute(name).as_string());
}

// pugixml's integer notation (decimal, or hexadecimal after "0x", optional
// sign); only the low 8 bits count, so 258 reads as 2.
uint8_t Byte(const pugi::xml_node& node, const char* name) {
    return static_cast<uint8_t>(static_cast<unsigned>(node.attribute(name).as_int()) & 0xFFu);
}

} // namespace

bool kmReadConfigFile(const std::string& path, std::vector<_KM_CONFIG>& entries) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto))
        return false;
    const pugi::xml_node config = doc.child("config");
    if (!config)
        return false;
    // Text standing directly inside "config" is a node too: it gives an entry
    // with default values, like an element without attributes.
    for (const pugi::xml_node& child : config.children()) {
        _KM_CONFIG entry;
        entry.device_name = Text(child, "device_name");
        entry.friendly_name = Text(child, "friendly_name");
        entry.api = Byte(child, "api");
        entry.fw = Byte(child, "fw");
        entry.editor = Text(child, "editor");
        entries.push_back(std::move(entry));
    }
    return true;
}
