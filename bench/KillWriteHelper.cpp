// kmKillWriteHelper: one write or one read of a profile file or a registry
// value, for bench/kill-writes.sh, which kills the writes with SIGKILL at a
// random moment and reads back what is left.
//
//   kmKillWriteHelper profile-write PATH N   every setting of a P4207 profile = N
//   kmKillWriteHelper profile-read PATH      prints N, "torn", or fails (exit 1)
//   kmKillWriteHelper registry-write N       HKCU\Software\KELMARINE\KillTest "Blob":
//                                            N as 4 bytes, then 32 KiB of byte N
//   kmKillWriteHelper registry-read          prints N, "torn", or fails (exit 1)
// The registry lies in KM_REGISTRY_ROOT. A write prints "w" just before it starts
// and "d" when it is done, straight to the descriptor (no buffering).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kmEditorCore/CProfile.h"
#include "kmPlatform/kmRegistry.h"
#include "kmSupport/kmConvert.h"

namespace {

constexpr int kModel = 5; // P4207: the most settings
constexpr size_t kBlobBytes = 32 * 1024;
const wchar_t* const kKey = L"Software\\KELMARINE\\KillTest";

void Mark(const char* text) {
    if (::write(STDOUT_FILENO, text, std::strlen(text)) < 0)
        std::perror("write");
}

int ProfileWrite(const std::string& path, unsigned n) {
    CProfile profile;
    profile.path = ConvertUTF8ToUnicode(path);
    for (auto& value : profile.values)
        value = std::to_wstring(n);
    Mark("w\n");
    if (kmProfileResult r = profile.Write(kModel); !r) {
        std::fprintf(stderr, "%s\n", ConvertUnicodeToUTF8(r.message).c_str());
        return 1;
    }
    Mark("d\n");
    return 0;
}

int ProfileRead(const std::string& path) {
    CProfile profile;
    if (kmProfileResult r = profile.Load(ConvertUTF8ToUnicode(path), kModel); !r) {
        std::fprintf(stderr, "%s\n", ConvertUnicodeToUTF8(r.message).c_str());
        return 1;
    }
    std::wstring common;
    bool first = true;
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        if (!kmMic::ModelHasField(kModel, static_cast<kmMic::Field>(f)))
            continue;
        const std::wstring& v = profile.values[static_cast<size_t>(f)];
        if (first)
            common = v;
        else if (v != common) {
            std::puts("torn");
            return 0;
        }
        first = false;
    }
    std::printf("%s\n", ConvertUnicodeToUTF8(common).c_str());
    return 0;
}

int RegistryWrite(unsigned n) {
    HKEY key = nullptr;
    if (LONG rc =
            RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "RegCreateKeyEx: %ld\n", static_cast<long>(rc));
        return 1;
    }
    std::vector<BYTE> blob(4 + kBlobBytes, static_cast<BYTE>(n));
    std::memcpy(blob.data(), &n, 4);
    Mark("w\n");
    const LONG rc = RegSetValueEx(key, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "RegSetValueEx: %ld\n", static_cast<long>(rc));
        return 1;
    }
    Mark("d\n");
    return 0;
}

int RegistryRead() {
    HKEY key = nullptr;
    if (LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key); rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "RegOpenKeyEx: %ld\n", static_cast<long>(rc));
        return 1;
    }
    std::vector<BYTE> blob(4 + kBlobBytes + 1);
    DWORD size = static_cast<DWORD>(blob.size());
    DWORD type = 0;
    const LONG rc = RegQueryValueEx(key, L"Blob", nullptr, &type, blob.data(), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "RegQueryValueEx: %ld\n", static_cast<long>(rc));
        return 1;
    }
    unsigned n = 0;
    std::memcpy(&n, blob.data(), 4);
    bool whole = type == REG_BINARY && size == 4 + kBlobBytes;
    for (size_t i = 4; whole && i < size; ++i)
        whole = blob[i] == static_cast<BYTE>(n);
    if (whole)
        std::printf("%u\n", n);
    else
        std::puts("torn");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "profile-write" && argc == 4)
        return ProfileWrite(argv[2], static_cast<unsigned>(std::stoul(argv[3])));
    if (mode == "profile-read" && argc == 3)
        return ProfileRead(argv[2]);
    if (mode == "registry-write" && argc == 3)
        return RegistryWrite(static_cast<unsigned>(std::stoul(argv[2])));
    if (mode == "registry-read" && argc == 2)
        return RegistryRead();
    std::fprintf(stderr, "usage: kmKillWriteHelper profile-write PATH N | profile-read PATH | "
                         "registry-write N | registry-read\n");
    return 2;
}
