// Files and folders of a test: a temporary folder removed with everything in
// it, whole files read and written, an environment variable set for a while.
// Any thread; each object belongs to the test that made it.
#pragma once

#include <optional>
#include <string>

namespace kmtest {

// A fresh folder under $TMPDIR (or /tmp, short enough for socket paths),
// removed with everything in it, also what a test took the write rights of.
class CTempDir {
public:
    explicit CTempDir(const std::string& prefix = "km_test");
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    bool Valid() const { return !m_path.empty(); }
    // Without a trailing '/'; empty when no folder could be made.
    const std::string& Path() const { return m_path; }
    // With a trailing '/', as the programs take a folder.
    std::string Folder() const { return m_path + "/"; }
    std::wstring WFolder() const;
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }
    // Writes a file of the folder (its parent folders made).
    void Write(const std::string& relative, const std::string& text) const;

private:
    std::string m_path;
};

// A whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes a whole file, its parent folders made first.
void WriteText(const std::string& path, const std::string& text);
// Every file below `folder` (recursive) whose name ends in `extension`, one
// after the other in name order (a log folder's records).
std::string ReadFilesIn(const std::string& folder, const std::string& extension = ".log");

// Sets an environment variable for the object's life and restores it after.
class CEnvGuard {
public:
    explicit CEnvGuard(const char* name);
    CEnvGuard(const char* name, const std::string& value);
    ~CEnvGuard();
    CEnvGuard(const CEnvGuard&) = delete;
    CEnvGuard& operator=(const CEnvGuard&) = delete;
    // Null unsets it.
    void Set(const char* value);

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace kmtest
