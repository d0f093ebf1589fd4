// A temporary folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "km_system_XXXXXX").string();
        // mkdtemp writes the unique name into pattern itself. On failure path stays empty, and the
        // destructor then removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~CTempFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    // Not copyable: the first copy destroyed would delete the folder under the other.
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};
