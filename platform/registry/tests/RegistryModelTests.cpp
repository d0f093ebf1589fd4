// The store's model through its C++ interface: values, names, keys, rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryTestEnv.h"
#include "kmPlatform/CRegistryStore.h"
#include "kmSupport/kmConvert.h"

namespace {

using kmtest::RegistryTest;

// Four components deep, so the first CreateKey on an empty registry also makes three parent keys.
// NamesCompareWithoutCaseAndKeepTheirSpelling opens the same path in other letter case.
const std::wstring kSettings = L"Software\\KELMARINE\\kmVoxBench2\\Settings";

// One value to write and later to expect. The same list drives the writing, the reading back and
// the order check.
struct NamedValue {
    std::wstring name;
    kmRegValue value;
};

// All 256 byte values in order, 0 to 255. The counter is an int because a uint8_t would wrap from
// 255 to 0 and the loop would not end.
std::vector<uint8_t> AllBytes() {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

// Names and data that the text form has to escape, or that sit at the edges of a type.
std::vector<NamedValue> Samples() {
    // Built in pieces because a wstring made from a plain literal stops at the first NUL. The
    // result has 6 + 1 + 5 = 12 units, and a store that treats text as NUL-terminated would return
    // only the first 6.
    std::wstring withNul = L"before";
    withNul += L'\0';
    withNul += L"after";
    // Added by number, since a literal cannot name a surrogate or a code point past 0x10FFFF.
    // Keeping 0x110000 needs a wchar_t wider than 16 bits, as on Linux.
    std::wstring oddUnits;
    oddUnits += static_cast<wchar_t>(0xD800);   // a lone surrogate
    oddUnits += static_cast<wchar_t>(0x110000); // beyond Unicode
    // DEL, NEL and the code 1 are control characters with no printable form, so the text file has
    // to carry them some other way.
    oddUnits += static_cast<wchar_t>(0x7F);
    oddUnits += static_cast<wchar_t>(0x85);
    oddUnits += static_cast<wchar_t>(1);
    // The order matters: ValuesRoundTripExactlyWithTheirTypes expects sample i at enumeration
    // index i. Names must also differ by more than case, or a later sample would replace an
    // earlier one and shift the rest. The length 8 given for "Multi" is 3 + 1 + 3 + 1, so both
    // inner NULs are counted and the literal's own closing NUL is left out.
    return {
        {L"", kmRegValue::String(L"the default value")},
        {L"FolderLog", kmRegValue::String(L"/home/ann/.local/state/kelmarine/KMLog")},
        {L"Empty", kmRegValue::String(L"")},
        {L"quote\" back\\slash ] = [key] # hash", kmRegValue::String(L"say \"hi\" \\ \\u{41} \\n")},
        {L"new\nline\ttab\rreturn", kmRegValue::String(L"line one\nline two\r\n\tend")},
        {L"ünïcødé 日本語 Ωμέγα 🎤", kmRegValue::String(L"Grüße, 世界 🎙")},
        {L"odd units", kmRegValue::String(oddUnits)},
        {L"with NUL", kmRegValue::String(withNul)},
        {L"Expand", kmRegValue::String(L"%HOME%/x", REG_EXPAND_SZ)},
        {L"Multi", kmRegValue::String(std::wstring(L"one\0two\0", 8), REG_MULTI_SZ)},
        {L"Zero", kmRegValue::Dword(0)},
        {L"Max", kmRegValue::Dword(0xFFFFFFFFu)},
        {L"ColorBkg", kmRegValue::Dword(0x00363636)},
        {L"NoBytes", kmRegValue::Binary({})},
        {L"Nuls", kmRegValue::Binary({0, 0, 1, 0, 0xFF, 0})},
        {L"AllBytes", kmRegValue::Binary(AllBytes())},
        {L"Qword", kmRegValue::Binary({1, 2, 3, 4, 5, 6, 7, 8}, REG_QWORD)},
        {L"None", kmRegValue::Binary({9}, REG_NONE)},
        {L"Odd type", kmRegValue::Binary({1, 2}, 0x12345678)},
    };
}

TEST_F(RegistryTest, ValuesRoundTripExactlyWithTheirTypes) {
    const auto samples = Samples();
    {
        // The inner scope ends this handle before the reading starts, so the second half relies on
        // nothing but what was stored.
        CRegistryKey key;
        ASSERT_TRUE(Store().CreateKey(kmRegHive::CurrentUser, kSettings, KEY_ALL_ACCESS, key).ok());
        for (const auto& s : samples)
            ASSERT_TRUE(key.SetValue(s.name, s.value).ok()) << ConvertUnicodeToUTF8(s.name);
    }
    // A new store reads everything back from the file.
    CRegistryKey key;
    // KEY_READ covers both reading by name and enumerating, the two ways the values are checked
    // below.
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, kSettings, KEY_READ, key).ok());
    for (const auto& s : samples) {
        kmRegValue v;
        ASSERT_TRUE(key.QueryValue(s.name, v).ok()) << ConvertUnicodeToUTF8(s.name);
        // The type is compared on its own first, so that a failure prints both numbers; the
        // comparison of whole values can only report false.
        EXPECT_EQ(v.type, s.value.type) << ConvertUnicodeToUTF8(s.name);
        EXPECT_TRUE(v == s.value) << ConvertUnicodeToUTF8(s.name);
    }
    // Values enumerate in the order they were first set, with their names as written.
    for (size_t i = 0; i < samples.size(); ++i) {
        // The name is compared exactly, so a change of case or a lost escape shows here even
        // though the lookup by name would forgive the case.
        std::wstring name;
        kmRegValue v;
        ASSERT_TRUE(key.EnumValue(static_cast<DWORD>(i), name, v).ok());
        EXPECT_EQ(name, samples[i].name);
    }
    std::wstring name;
    kmRegValue v;
    // Indexes start at 0, so with 19 samples the last valid one is 18 and index 19 is the first
    // past the end.
    EXPECT_EQ(key.EnumValue(static_cast<DWORD>(samples.size()), name, v).code, ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, TypedReadsCheckTheType) {
    CRegistryKey key;
    ASSERT_TRUE(Store().CreateKey(kmRegHive::CurrentUser, kSettings, KEY_ALL_ACCESS, key).ok());
    ASSERT_TRUE(key.SetString(L"Text", L"abc").ok());
    ASSERT_TRUE(key.SetDword(L"Number", 480).ok());
    ASSERT_TRUE(key.SetBinary(L"Bytes", {1, 0, 2}).ok());

    // The outputs start with values that are not stored, so a call that reports success without
    // writing its output fails the next check.
    std::wstring text = L"unchanged";
    DWORD number = 7;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(key.QueryString(L"Text", text).ok());
    EXPECT_EQ(text, L"abc");
    EXPECT_TRUE(key.QueryDword(L"Number", number).ok());
    EXPECT_EQ(number, 480u);
    EXPECT_TRUE(key.QueryBinary(L"Bytes", bytes).ok());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2}));

    // Set again to known values, because a read of the wrong type must leave the caller's variable
    // as it was. A caller can then preset a default and ignore the failure.
    text = L"unchanged";
    number = 7;
    // A value of another type and a missing value give different codes: ERROR_INVALID_PARAMETER
    // here, ERROR_FILE_NOT_FOUND for "Missing" below. No conversion is tried, so 480 is not turned
    // into text.
    EXPECT_EQ(key.QueryString(L"Number", text).code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.QueryDword(L"Text", number).code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(text, L"unchanged");
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(key.QueryDword(L"Missing", number).code, ERROR_FILE_NOT_FOUND);

    // Malformed values are refused.
    EXPECT_EQ(key.SetValue(L"Bad", kmRegValue::Binary({1, 2, 3}, REG_DWORD)).code, ERROR_INVALID_PARAMETER);
    // SetString takes a type so that text can be stored as REG_EXPAND_SZ, for example, but a type
    // that is not text is refused.
    EXPECT_EQ(key.SetString(L"Bad", L"x", REG_BINARY).code, ERROR_INVALID_PARAMETER);
    // Both refused calls used the name "Bad", so this one query shows that neither left a value
    // behind.
    kmRegValue none;
    EXPECT_EQ(key.QueryValue(L"Bad", none).code, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
    CRegistryKey key;
    ASSERT_TRUE(Store().CreateKey(kmRegHive::CurrentUser, kSettings, KEY_ALL_ACCESS, key).ok());
    ASSERT_TRUE(key.SetString(L"FolderLog", L"/a").ok());
    // Differs from the name above in case only, so it replaces the data of that value and adds no
    // second one: the data becomes "/b" and the name stays "FolderLog".
    ASSERT_TRUE(key.SetString(L"folderLOG", L"/b").ok());

    CRegistryKey again;
    // All four components are spelled in another case than when they were created, so the folding
    // has to work at each level of the path.
    ASSERT_TRUE(
        Store()
            .OpenKey(kmRegHive::CurrentUser, L"SOFTWARE\\kelmarine\\KMVOXBENCH2\\settings", KEY_READ, again)
            .ok());
    std::wstring text, name;
    kmRegValue v;
    EXPECT_TRUE(again.QueryString(L"FOLDERLOG", text).ok());
    EXPECT_EQ(text, L"/b");
    ASSERT_TRUE(again.EnumValue(0, name, v).ok());
    EXPECT_EQ(name, L"FolderLog") << "the first spelling stays";
    // Index 1 is already past the end, which shows that the two sets above share one entry.
    EXPECT_EQ(again.EnumValue(1, name, v).code, ERROR_NO_MORE_ITEMS);

    // Letters beyond ASCII fold too; other characters compare exactly.
    const struct {
        // Each row creates a key under the first spelling, looks it up under the second, and says
        // whether the two should meet.
        const wchar_t* created;
        const wchar_t* opened;
        bool same;
    } names[] = {
        {L"Ärger-Ÿ", L"äRGER-ÿ", true}, {L"ŁÓDŹ", L"łódź", true}, {L"ΣΟΦΙΑ", L"σοφια", true},
        {L"МИР", L"мир", true},         {L"日本", L"日本", true}, {L"a-b", L"a_b", false},
        {L"straße", L"STRASSE", false},
    };
    // In the last row "straße" has 6 characters and "STRASSE" has 7. They count as different
    // names: ß is not expanded to two letters when names are compared.
    for (const auto& n : names) {
        CRegistryKey created, opened;
        ASSERT_TRUE(key.CreateSubKey(n.created, KEY_READ, created).ok());
        // The lookup in the store and the free comparison function have to give the same answer,
        // so both are held to the same expected flag.
        EXPECT_EQ(key.OpenSubKey(n.opened, KEY_READ, opened).ok(), n.same) << ConvertUnicodeToUTF8(n.opened);
        EXPECT_EQ(kmRegNamesEqual(n.created, n.opened), n.same);
    }
}

TEST_F(RegistryTest, SubKeysEnumerateInCreationOrder) {
    CRegistryKey parent;
    bool created = false;
    ASSERT_TRUE(Store()
                    .CreateKey(kmRegHive::LocalMachine, L"SOFTWARE\\KELMARINE\\kmCore\\Devices",
                               KEY_ALL_ACCESS, parent, &created)
                    .ok());
    EXPECT_TRUE(created);
    // The serials are deliberately out of alphabetical order, so a store that sorts its keys would
    // fail the comparison below.
    for (const wchar_t* serial : {L"SN300", L"SN100", L"SN200"}) {
        CRegistryKey k;
        ASSERT_TRUE(parent.CreateSubKey(serial, KEY_ALL_ACCESS, k, &created).ok());
        EXPECT_TRUE(created);
    }
    std::vector<std::wstring> names;
    ASSERT_TRUE(parent.SubKeyNames(names).ok());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"SN300", L"SN100", L"SN200"}));

    // The delete finds SN100 through another case. Creating it again puts it at the end, not in
    // its old place: 300, 100, 200 becomes 300, 200, 100.
    ASSERT_TRUE(parent.DeleteSubKey(L"sn100").ok());
    CRegistryKey k;
    ASSERT_TRUE(parent.CreateSubKey(L"SN100", KEY_ALL_ACCESS, k).ok());
    // SN300 still exists, so this call opens it, sets the flag to false and leaves its place in
    // the order alone.
    ASSERT_TRUE(parent.CreateSubKey(L"SN300", KEY_ALL_ACCESS, k, &created).ok());
    EXPECT_FALSE(created) << "an existing key is opened";
    std::wstring name;
    const std::wstring expected[] = {L"SN300", L"SN200", L"SN100"};
    for (DWORD i = 0; i < 3; ++i) {
        ASSERT_TRUE(parent.EnumKey(i, name).ok());
        EXPECT_EQ(name, expected[i]);
    }
    // Three keys occupy indexes 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(parent.EnumKey(3, name).code, ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, CreateMakesMissingParentsAndPathsSkipEmptyComponents) {
    CRegistryKey key;
    bool created = false;
    // The path has a leading, a doubled and a trailing separator. Dropping the empty components
    // leaves A, B and C, and Path() gives them back joined by single separators.
    ASSERT_TRUE(
        Store().CreateKey(kmRegHive::CurrentUser, L"\\A\\\\B\\C\\", KEY_ALL_ACCESS, key, &created).ok());
    EXPECT_TRUE(created);
    EXPECT_EQ(key.Path(), L"A\\B\\C");
    CRegistryKey b;
    // B was never asked for by itself; it exists only because it is a parent of C.
    EXPECT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, L"A\\B", KEY_READ, b).ok());
    std::vector<std::wstring> names;
    ASSERT_TRUE(b.SubKeyNames(names).ok());
    EXPECT_EQ(names, std::vector<std::wstring>{L"C"});
    CRegistryKey self;
    // An empty sub-key path has no components left, so it opens the key itself under a second
    // handle with its own rights.
    EXPECT_TRUE(b.OpenSubKey(L"", KEY_READ, self).ok());
    EXPECT_EQ(self.Path(), L"A\\B");
    // An open does not create what is missing, in contrast to CreateKey above.
    EXPECT_EQ(Store().OpenKey(kmRegHive::CurrentUser, L"A\\X", KEY_READ, b).code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Store().OpenKey(kmRegHive::LocalMachine, L"A", KEY_READ, b).code, ERROR_FILE_NOT_FOUND)
        << "each hive has its own keys";
}

TEST_F(RegistryTest, RightsOfTheHandleAreChecked) {
    // The rights belong to the handle and not to the key: three of these handles refer to the same
    // key with different rights, and the fourth is never opened.
    CRegistryKey writable, readOnly, writeOnly, closed;
    ASSERT_TRUE(Store().CreateKey(kmRegHive::CurrentUser, kSettings, KEY_ALL_ACCESS, writable).ok());
    ASSERT_TRUE(writable.SetDword(L"OutputID", 1).ok());
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, kSettings, KEY_READ, readOnly).ok());
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, kSettings, KEY_WRITE, writeOnly).ok());

    DWORD v = 0;
    CRegistryKey sub;
    std::vector<std::wstring> names;
    // Setting, deleting and creating all need a write right, which KEY_READ does not include.
    EXPECT_EQ(readOnly.SetDword(L"OutputID", 2).code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(readOnly.DeleteValue(L"OutputID").code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(readOnly.CreateSubKey(L"Sub", KEY_ALL_ACCESS, sub).code, ERROR_ACCESS_DENIED);
    // KEY_WRITE does not imply reading, neither of values nor of sub-key names.
    EXPECT_EQ(writeOnly.QueryDword(L"OutputID", v).code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(writeOnly.SubKeyNames(names).code, ERROR_ACCESS_DENIED);
    // The two handles come from separately built stores, yet the 3 written through one is read
    // through the other. A handle therefore has to look at the current data and not at a copy
    // taken when it was opened.
    EXPECT_TRUE(writeOnly.SetDword(L"OutputID", 3).ok());
    EXPECT_TRUE(readOnly.QueryDword(L"OutputID", v).ok());
    EXPECT_EQ(v, 3u);
    // A handle that was never opened reports ERROR_INVALID_HANDLE, which keeps it apart from one
    // that is open but lacks the right.
    EXPECT_EQ(closed.QueryDword(L"OutputID", v).code, ERROR_INVALID_HANDLE);
    // After Close() the handle behaves like one that was never opened, whatever rights it had.
    writable.Close();
    EXPECT_EQ(writable.SetDword(L"OutputID", 4).code, ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    CRegistryKey devices, record, deep;
    ASSERT_TRUE(Store()
                    .CreateKey(kmRegHive::LocalMachine, L"SOFTWARE\\KELMARINE\\kmCore\\Devices",
                               KEY_ALL_ACCESS, devices)
                    .ok());
    ASSERT_TRUE(devices.CreateSubKey(L"SN001", KEY_ALL_ACCESS, record).ok());
    ASSERT_TRUE(record.SetString(L"ContainerID", L"{00000000-0000-0000-0000-000000000001}").ok());
    ASSERT_TRUE(record.SetDword(L"DirVolume", 5).ok());
    // Makes two levels in one call, so SN001 now has a sub-key and "deep" refers to a key two
    // levels below it.
    ASSERT_TRUE(record.CreateSubKey(L"Deep\\Deeper", KEY_ALL_ACCESS, deep).ok());

    // Deleting ignores case as well. The second delete uses the original spelling and finds
    // nothing, so the first one did remove the value.
    EXPECT_TRUE(record.DeleteValue(L"dirvolume").ok());
    EXPECT_EQ(record.DeleteValue(L"DirVolume").code, ERROR_FILE_NOT_FOUND);
    // DeleteSubKey takes only a key without sub-keys; DeleteSubTree below is the call that removes
    // the whole branch.
    EXPECT_EQ(devices.DeleteSubKey(L"SN001").code, ERROR_ACCESS_DENIED) << "it has sub-keys";
    EXPECT_EQ(devices.DeleteSubKey(L"SN999").code, ERROR_FILE_NOT_FOUND);
    // An empty path means the key itself, here the root of the hive, and deleting that is refused.
    EXPECT_EQ(Store().Root(kmRegHive::LocalMachine).DeleteSubKey(L"").code, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(devices.DeleteSubTree(L"SN001").ok());

    // Handles of deleted keys say so, and nothing brings the key back through them.
    std::wstring text;
    std::vector<std::wstring> names;
    CRegistryKey sub;
    // "record" and "deep" were opened before the delete. They report ERROR_KEY_DELETED, while a
    // new lookup by path gives ERROR_FILE_NOT_FOUND as for a key that never existed.
    EXPECT_EQ(record.QueryString(L"ContainerID", text).code, ERROR_KEY_DELETED);
    EXPECT_EQ(record.SetDword(L"DirVolume", 1).code, ERROR_KEY_DELETED);
    EXPECT_EQ(deep.SubKeyNames(names).code, ERROR_KEY_DELETED);
    // Creating normally makes missing parents, but here that would bring SN001 back, so a deleted
    // key refuses new children.
    EXPECT_EQ(record.CreateSubKey(L"New", KEY_ALL_ACCESS, sub).code, ERROR_KEY_DELETED);
    EXPECT_EQ(devices.OpenSubKey(L"SN001", KEY_READ, sub).code, ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(devices.SubKeyNames(names).ok());
    EXPECT_TRUE(names.empty());
}

// The text form is a contract with other tools (the simulator, people reading
// their settings): this pins it.
TEST_F(RegistryTest, HiveFileHasTheDocumentedTextForm) {
    // The root has no "key" line of its own in the file: its values come straight after the
    // header, before the first key.
    CRegistryKey root = Store().Root(kmRegHive::CurrentUser);
    CRegistryKey key;
    ASSERT_TRUE(root.SetString(L"Top", L"root value").ok());
    // One call, but four "key" lines in the file, because each level is written with its full path
    // from the root.
    ASSERT_TRUE(root.CreateSubKey(L"Software\\KELMARINE\\kmVoxBench2\\Settings", KEY_ALL_ACCESS, key).ok());
    ASSERT_TRUE(key.SetString(L"FolderLog", L"/home/ann/log \"x\"\\y\n").ok());
    ASSERT_TRUE(key.SetDword(L"ColorBkg", 0x363636).ok());
    // The bytes are written in storage order, two digits each. Read as a little-endian double they
    // are 0x3FE0000000000000, which is 0.5.
    ASSERT_TRUE(key.SetBinary(L"VolumeOutput", {0, 0, 0, 0, 0, 0, 0xe0, 0x3f}).ok());
    // Empty data is written as "-", so the line still has its third field.
    ASSERT_TRUE(key.SetBinary(L"Nothing", {}).ok());
    // REG_QWORD is type number 11. It has no word of its own in the file, so the number is written
    // inside hex( ).
    ASSERT_TRUE(key.SetValue(L"Q", kmRegValue::Binary({1, 0, 0, 0, 0, 0, 0, 0}, REG_QWORD)).ok());
    ASSERT_TRUE(key.SetString(L"Ctl\x01", std::wstring(L"\xD800") + L"é", REG_EXPAND_SZ).ok());
    ASSERT_TRUE(root.CreateSubKey(L"Software\\Other", KEY_ALL_ACCESS, key).ok());

    // The whole file is compared byte for byte, so the order of lines, the padding of the dword to
    // eight digits, the lower-case hex and the final newline are all fixed by this test.
    EXPECT_EQ(ReadFile(HiveFile(kmRegHive::CurrentUser)),
              "kelmarine-registry-hive 1\n"
              "sz \"Top\" \"root value\"\n"
              "key \"Software\"\n"
              "key \"Software\" \"KELMARINE\"\n"
              "key \"Software\" \"KELMARINE\" \"kmVoxBench2\"\n"
              "key \"Software\" \"KELMARINE\" \"kmVoxBench2\" \"Settings\"\n"
              "sz \"FolderLog\" \"/home/ann/log \\\"x\\\"\\\\y\\n\"\n"
              "dword \"ColorBkg\" 0x00363636\n"
              "binary \"VolumeOutput\" 000000000000e03f\n"
              "binary \"Nothing\" -\n"
              "hex(11) \"Q\" 0100000000000000\n"
              "expand_sz \"Ctl\\u{1}\" \"\\u{d800}\xC3\xA9\"\n"
              "key \"Software\" \"Other\"\n");
}

TEST_F(RegistryTest, HandWrittenHiveIsRead) {
    // The fixture only names this folder; it must exist before a file can be placed in it ahead of
    // the store.
    std::filesystem::create_directories(registryDir);
    // Differs from what the store writes in ways a person or an editor would cause: CRLF line
    // ends, a comment, an empty line, extra spaces, mixed-case hex and no newline at the end. All
    // of them must be accepted.
    kmtest::WriteText(HiveFile(kmRegHive::CurrentUser), "kelmarine-registry-hive 1\r\n"
                                                        "# written by hand\r\n"
                                                        "\r\n"
                                                        "key \"Software\"\r\n"
                                                        "key  \"Software\"   \"App\"\r\n"
                                                        "dword \"N\" 0x0000ABcd\r\n"
                                                        "sz \"T\" \"tab\\there \\u{1F3A4}\"\r\n"
                                                        "binary \"B\" 00FF\r\n"
                                                        "key \"Software\" \"App\" \"Sub\"");
    CRegistryKey key;
    ASSERT_TRUE(Store().OpenKey(kmRegHive::CurrentUser, L"Software\\App", KEY_READ, key).ok());
    DWORD n = 0;
    std::wstring t;
    std::vector<uint8_t> b;
    std::vector<std::wstring> names;
    EXPECT_TRUE(key.QueryDword(L"N", n).ok());
    EXPECT_EQ(n, 0xABCDu);
    EXPECT_TRUE(key.QueryString(L"T", t).ok());
    EXPECT_EQ(t, L"tab\there \U0001F3A4");
    EXPECT_TRUE(key.QueryBinary(L"B", b).ok());
    EXPECT_EQ(b, (std::vector<uint8_t>{0, 0xFF}));
    EXPECT_TRUE(key.SubKeyNames(names).ok());
    // "Sub" stands on the last line, which has no line end, so this also shows that the final line
    // is not dropped.
    EXPECT_EQ(names, std::vector<std::wstring>{L"Sub"});
}

} // namespace
