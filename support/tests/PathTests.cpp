/*
 * Checks the text rules for folders, file paths, names and device paths, mostly as tables of input
 * and expected result. Those cases only compare strings; the last test instead changes the process
 * environment, so it saves the XDG variables first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include "kmSupport/kmFolders.h"
#include "kmSupport/kmPath.h"

#include <cstdlib>

namespace {

// The result holds at most 259 characters: 300 letters are cut to 258 to leave room for the '/',
// while 258 letters plus '/' already fit. Empty input stays empty, since a '/' would turn it into
// the root.
TEST(NormalizePath, Table) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"/tmp", L"/tmp/"},
        {L"/tmp/", L"/tmp/"},
        {L"", L""},
        {L"rel/dir", L"rel/dir/"},
        {L"C:\\Temp\\", L"C:\\Temp\\/"}, // only '/' separates folders here
        {std::wstring(300, L'a'), std::wstring(258, L'a') + L"/"},
        {std::wstring(257, L'a') + L"/", std::wstring(257, L'a') + L"/"},
        {std::wstring(258, L'a') + L"/", std::wstring(258, L'a') + L"/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmNormalizePath(c.in), c.out) << c.in.size();
}

// The folder may have 255 characters with its slashes (1 + 253 + 1); one more gives an empty
// result, not a cut one.
TEST(ExtractFilePath, Table) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"/data/a.txt", L"/data/"},
        {L"/a.txt", L"/"},
        {L"a.txt", L""},
        {L"", L""},
        {L"/data/sub/", L"/data/sub/"},
        {L"rel/x", L"rel/"},
        {L"/" + std::wstring(253, L'd') + L"/f", L"/" + std::wstring(253, L'd') + L"/"},
        {L"/" + std::wstring(254, L'd') + L"/f", L""}, // folder of 256 characters
        {L"/" + std::wstring(259, L'f'), L""},         // longer than 259
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmExtractFilePath(c.in.c_str()), c.out) << c.in.size();
    EXPECT_EQ(kmExtractFilePath(nullptr), L"");
}

// The '%' is escaped as well, so that a literal %2F in the text cannot be mistaken for an escaped
// '/'. Dots are escaped only when one or two of them are the whole name.
TEST(NameFromText, EscapesWhatCouldLeaveItsFolderOrNestAKey) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"SN-0042", L"SN-0042"},
        {L"../../x", L"..%2F..%2Fx"},
        {L"a\\b", L"a%5Cb"},
        {L"50%", L"50%25"},
        {L"..", L"%2E%2E"},
        {L".", L"%2E"},
        {L"...", L"..."},
        {L"tab\there\x1B", L"tab%09here%1B"},
        {L"\u00c4rger", L"\u00c4rger"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmNameFromText(c.in), c.out);
}

// Matching ignores case, and leading zeros count: 0x0403 matches VID_403 but not VID_0403.
TEST(CheckVidPid, Table) {
    struct Case {
        std::wstring path;
        uint16_t vid, pid;
        int expected;
    } cases[] = {
        {L"\\\\?\\hid#vid_10c4&pid_eab0#7&1", 0x10C4, 0xEAB0, 1},
        {L"USB\\VID_10C4&PID_EAB0\\0001", 0x10C4, 0xEAB0, 1},
        {L"USB\\VID_10C4&PID_EAB0\\0001", 0x10C4, 0xEAB1, 0},
        {L"VID_10C4&PID_EAB0", 0x10C4, 0xEAB0, 0},      // VID token at the very start
        {L"USB\\VID_0403&PID_6001", 0x0403, 0x6001, 0}, // tokens carry no leading zeros
        {L"USB\\VID_403&PID_6001", 0x0403, 0x6001, 1},
        {L"", 0x10C4, 0xEAB0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmCheckVidPid(c.path, c.vid, c.pid), c.expected) << c.path.size();
}

TEST(DefaultFolders, FollowXdgVariables) {
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    // The values are copied because setenv may invalidate what getenv returned; the old pointers
    // then only tell set from unset.
    std::string keepState = oldState ? oldState : "", keepData = oldData ? oldData : "";

    setenv("XDG_STATE_HOME", "/x/state", 1);
    setenv("XDG_DATA_HOME", "/x/data", 1);
    EXPECT_EQ(kmDefaultLogFolder(), L"/x/state/kelmarine/KMLog");
    EXPECT_EQ(kmDefaultProfileFolder(), L"/x/data/kelmarine/KMProfile");

    setenv("HOME", "/home/u", 1);
    setenv("XDG_STATE_HOME", "relative", 1); // not absolute: ignored
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(kmDefaultLogFolder(), L"/home/u/.local/state/kelmarine/KMLog");
    EXPECT_EQ(kmDefaultProfileFolder(), L"/home/u/.local/share/kelmarine/KMProfile");

    oldState ? setenv("XDG_STATE_HOME", keepState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    oldData ? setenv("XDG_DATA_HOME", keepData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

} // namespace
