/*
 * Gives tests scratch folders, small file helpers and a way to change environment variables for
 * one scope. A temporary folder lives as long as its object: the constructor makes it and the
 * destructor removes it with its contents. The file helpers report no errors, so a failed read
 * looks like empty text. The environment guard saves the old value first and puts it back when it
 * goes.
 */
#include "kmTestKit/kmTestFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace kmtest {

CTempDir::CTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    // mkdtemp replaces the six X in place, so pattern names a real folder only after it succeeds;
    // on failure m_path stays empty and the destructor has nothing to remove.
    if (::mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

CTempDir::~CTempDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    // A test may have taken write rights away; give them back so that everything goes.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::wstring CTempDir::WFolder() const {
    const std::string folder = Folder();
    return std::wstring(folder.begin(), folder.end());
}

void CTempDir::Write(const std::string& relative, const std::string& text) const {
    WriteText(*this / relative, text);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFilesIn(const std::string& folder, const std::string& extension) {
    // Directory order is unspecified; the sorted set keeps the joined text in path order.
    std::set<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && it->path().string().ends_with(extension))
            files.insert(it->path());
    std::string all;
    for (const fs::path& file : files)
        all += ReadFile(file.string());
    return all;
}

CEnvGuard::CEnvGuard(const char* name) : m_name(name) {
    if (const char* v = std::getenv(name))
        m_old = v;
}

// The delegated constructor has to save the old value before Set replaces it.
CEnvGuard::CEnvGuard(const char* name, const std::string& value) : CEnvGuard(name) {
    Set(value.c_str());
}

CEnvGuard::~CEnvGuard() {
    // A variable that was not set before is removed again, not left empty.
    Set(m_old ? m_old->c_str() : nullptr);
}

void CEnvGuard::Set(const char* value) {
    if (value != nullptr)
        ::setenv(m_name, value, 1);
    else
        ::unsetenv(m_name);
}

} // namespace kmtest
