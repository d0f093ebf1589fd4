// A shared library loaded at run time (plugins): loaded with all symbols bound at
// once and kept private to its users, unloaded when the object goes.
#pragma once

#include <string>

// The file-name extension of shared libraries here.
inline constexpr const char* kmSharedLibraryExtension = ".so";

class CSharedLibrary {
public:
    CSharedLibrary() = default;
    ~CSharedLibrary();
    CSharedLibrary(CSharedLibrary&& other) noexcept;
    CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // Loads the library at this absolute path (a bare or relative name would be
    // searched for elsewhere, so it is refused). Closes a library held before.
    bool Open(const std::string& fullPath);
    void Close();
    bool IsOpen() const { return handle != nullptr; }
    const std::string& Path() const { return path; }

    // The address of an exported symbol, or null (see Error).
    void* Symbol(const char* name);
    template <class F> F Function(const char* name) { return reinterpret_cast<F>(Symbol(name)); }

    // The loader's text for the last failure of Open or Symbol; empty after a success.
    const std::string& Error() const { return error; }

private:
    void* handle = nullptr;
    std::string path;
    std::string error;
};
