/*
 * Wraps dlopen, dlsym and dlclose around one handle that has a single owner. Open replaces the
 * library held before, and addresses obtained from Symbol must not be used after Close, a new Open
 * or destruction.
 */
#include "kmPlatform/CSharedLibrary.h"

#include <dlfcn.h>
#include <utility>

namespace {
// Returns a copy, as a later loader call may overwrite the text.
std::string LoaderError(const char* fallback) {
    const char* text = dlerror();
    return text ? text : fallback;
}
} // namespace

CSharedLibrary::~CSharedLibrary() {
    Close();
}

CSharedLibrary::CSharedLibrary(CSharedLibrary&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), path(std::move(other.path)),
      error(std::move(other.error)) {}

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        // The source is left with a null handle, so its destructor does not unload the library.
        handle = std::exchange(other.handle, nullptr);
        path = std::move(other.path);
        error = std::move(other.error);
    }
    return *this;
}

bool CSharedLibrary::Open(const std::string& fullPath) {
    // Comes before the path check, so a refused path also unloads the old library.
    Close();
    if (fullPath.empty() || fullPath[0] != '/') {
        error = "not an absolute path: " + fullPath;
        return false;
    }
    dlerror();
    handle = dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = LoaderError("cannot load the library");
        return false;
    }
    path = fullPath;
    error.clear();
    return true;
}

void CSharedLibrary::Close() {
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
    path.clear();
}

void* CSharedLibrary::Symbol(const char* name) {
    if (handle == nullptr) {
        error = "no library is loaded";
        return nullptr;
    }
    // Clears any older error, so that what dlerror reports next comes from this dlsym.
    dlerror();
    void* const address = dlsym(handle, name);
    // A symbol may legitimately have the address 0; only dlerror tells a failure.
    const char* const failure = dlerror();
    if (failure != nullptr) {
        error = failure;
        return nullptr;
    }
    error.clear();
    return address;
}
