/*
 * Pins down the text conversions: GUIDs to and from text, UTF-8 to and from wide strings, code
 * pages, and printable text. Most tests run a table of inputs with exact results, and failure
 * messages show the input or page concerned. Malformed input matters as much as good input here:
 * it must give a zero GUID, a replacement character or an empty string.
 */
#include <gtest/gtest.h>

#include "kmSupport/kmConvert.h"
#include "kmSupport/kmGuid.h"

namespace {

// The last eight bytes include 0x00, 0x01 and 0x06, so a formatter that dropped leading zeros
// would fail.
const GUID kSample = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

TEST(Guid, TextForms) {
    EXPECT_EQ(Guid2Str(kSample), L"6b29fc40-ca47-1067-b31d-00dd010662da");
    EXPECT_EQ(Guid2Str_(kSample), L"6b29fc40_ca47_1067_b31d_00dd010662da");
    EXPECT_EQ(Guid2Str(GUID{}), L"00000000-0000-0000-0000-000000000000");
}

TEST(Guid, ParseAcceptsBracesAndEitherCase) {
    // The last entry mixes upper and lower case within one text, so case is judged digit by digit.
    const wchar_t* accepted[] = {
        L"6b29fc40-ca47-1067-b31d-00dd010662da",
        L"6B29FC40-CA47-1067-B31D-00DD010662DA",
        L"{6b29fc40-ca47-1067-b31d-00dd010662da}",
        L"{6B29FC40-ca47-1067-B31D-00dd010662DA}",
    };
    for (const wchar_t* text : accepted)
        EXPECT_EQ(Str2Guid(text), kSample) << text;
}

// Str2Guid has no separate error result, so a rejected text looks the same as a parsed all-zero
// GUID.
TEST(Guid, ParseFailuresGiveZero) {
    const wchar_t* rejected[] = {
        L"",
        L"{}",
        L"6b29fc40-ca47-1067-b31d-00dd010662d",   // one digit short
        L"6b29fc40-ca47-1067-b31d-00dd010662da0", // one digit more
        L"6b29fc40ca47-1067-b31d-00dd010662da-",  // hyphen misplaced
        L"6b29fc40-ca47-1067-b31d-00dd010662dz",  // not hexadecimal
        L"{{6b29fc40-ca47-1067-b31d-00dd010662da}}",
    };
    for (const wchar_t* text : rejected)
        EXPECT_TRUE(Str2Guid(text).IsNull()) << text;
}

TEST(Guid, RoundTrip) {
    // The leading zero of Data1 and the single-digit bytes survive only if Guid2Str pads them to
    // full width.
    GUID g = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 0xFF}};
    EXPECT_EQ(Str2Guid(Guid2Str(g)), g);
}

TEST(Utf8, RoundTripAcrossPlanes) {
    const std::wstring text = L"a\u00e9\u20ac\U0001F3A4z"; // 1, 2, 3 and 4 byte forms
    const std::string utf8 = ConvertUnicodeToUTF8(text);
    EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4z");
    EXPECT_EQ(ConvertUTF8ToUnicode(utf8), text);
    EXPECT_EQ(ConvertUTF8ToUnicode(""), L"");
    EXPECT_EQ(ConvertUnicodeToUTF8(L""), "");
}

// One replacement character stands for a whole bad sequence here, not for a byte: the two bytes C0
// AF and the three bytes ED A0 80 each give a single U+FFFD.
TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"a\xFFz", L"a\xFFFDz"},       // never a lead byte
        {"a\xC3", L"a\xFFFD"},         // cut sequence at the end
        {"\xC0\xAF", L"\xFFFD"},       // overlong '/'
        {"\xED\xA0\x80x", L"\xFFFDx"}, // encoded surrogate
        {"\xE2\x82z", L"\xFFFDz"},     // cut sequence in the middle
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertUTF8ToUnicode(c.in), c.out) << c.in;
    EXPECT_EQ(ConvertUnicodeToUTF8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(CodePages, SingleBytePagesBothWays) {
    struct Case {
        uint32_t page;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {1252, "caf\xE9 \x80", L"caf\u00e9 \u20ac"},
        {1251, "\xCF\xF0\xE8", L"\u041f\u0440\u0438"},
        {1250, "\x8A\xE8", L"\u0160\u010d"},
        {65001, "\xE2\x82\xAC", L"\u20ac"},
        {0, "\xC3\xA9", L"\u00e9"}, // the system default is UTF-8
    };
    // The same row is checked in both directions, so a row may hold only text that its page can
    // represent.
    for (const auto& c : cases) {
        EXPECT_EQ(kmA2W(c.bytes, c.page), c.text) << c.page;
        EXPECT_EQ(kmW2A(c.text, c.page), c.bytes) << c.page;
    }
}

TEST(CodePages, StopsAtNulAndReplacesWhatThePageLacks) {
    // The explicit length 5 keeps the NUL and "cd" in the input; built from the literal alone, the
    // string would already end at "ab".
    EXPECT_EQ(kmA2W(std::string("ab\0cd", 5), 1252), L"ab");
    EXPECT_EQ(kmW2A(L"a\u4e2db", 1252), "a?b");
    EXPECT_EQ(kmA2W("abc", 99999), L""); // no such page
}

TEST(Utf8, PrintableTextHasNoControlCharacters) {
    // Some literals are split because a hex escape takes in as many hex digits as follow: unsplit,
    // \x9B would swallow the "31" and \xFF the "e" of "end". The two bytes C2 9B are one character
    // and so give one '?'.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Q3000 Mic", "Q3000 Mic"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"}, // letters of any script stay
        {"SN\x1B[2J\x1B]0;title\x07", "SN?[2J?]0;title?"},        // escape sequences lose their ESC
        {"a\rb\nc\td\x7F", "a?b?c?d?"},
        {"x\xC2\x9B"
         "31m",
         "x?31m"}, // the one-character control sequence introducer
        {"bad\xFF"
         "end",
         "bad?end"},
        {std::string("nul\0in", 6), "nul?in"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kmPrintableUtf8(c.in), c.out) << c.in;
}

} // namespace
