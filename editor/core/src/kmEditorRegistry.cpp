// Placeholder until the platform registry layer joins the build: every read
// finds nothing and every write fails. Replaced by the registry-backed version.
#include "kmEditorRegistry.h"

bool kmRegReadMachineString(const std::wstring&, const wchar_t*, std::wstring&) {
    return false;
}

kmRegWriteResult kmRegWriteMachineString(const std::wstring&, const wchar_t*, const std::wstring&) {
    return kmRegWriteResult::NoKey;
}

kmRegWriteResult kmRegWriteMachineDword(const std::wstring&, const wchar_t*, uint32_t) {
    return kmRegWriteResult::NoKey;
}

bool kmRegReadUserString(const std::wstring&, const wchar_t*, std::wstring&) {
    return false;
}
