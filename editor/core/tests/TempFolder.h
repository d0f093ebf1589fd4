// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Owns the folder from construction to destruction. If it cannot be made, m_path stays empty and
// the destructor removes nothing.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kmEditorTest.XXXXXX";
        // mkdtemp replaces the six X characters in the buffer itself, so it needs the string's
        // writable data.
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~TempFolder() {
        // With an error code remove_all does not throw, which a destructor must not do.
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // With a trailing '/'.
    std::string Path() const { return m_path + "/"; }
    std::wstring WPath() const {
        const std::string p = Path();
        return std::wstring(p.begin(), p.end());
    }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
