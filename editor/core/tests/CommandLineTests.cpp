/*
 * Checks how the editor's command line is turned into a state and a set of values, and how text
 * becomes a byte. In these tables state 0 means something usable was given, 2 an option without a
 * value, 3 an unknown option and 4 nothing given. The tests start from a fresh result object for
 * each row, so no value carries over.
 */
#include <gtest/gtest.h>

#include "kmEditorCore/kmEditorCommandLine.h"

namespace {

// Members a row leaves out are expected to be empty or 0, so each row also checks that nothing
// else was set.
struct Case {
    std::vector<std::wstring> args; // without the program name
    int state;
    std::wstring sn = {}, dn = {}, fn = {};
    int api = 0, fw = 0;
};

TEST(EditorCommandLine, ParseTable) {
    // Versions are kept as bytes, hence 300 becomes 44 and -1 becomes 255. Values read before an
    // error stay in the result, as the rows ending in state 2 or 3 after a valid option show, and
    // a repeated option overwrites the earlier one.
    const Case cases[] = {
        // what the studio sends
        {{L"/SN:AB12", L"/API:3", L"/FW:17", L"/DN:Q3100", L"/FN:Desk mic"},
         0,
         L"AB12",
         L"Q3100",
         L"Desk mic",
         3,
         17},
        {{}, 4},
        {{L"/SN"}, 2},
        {{L"/SN:"}, 2},
        {{L"/XY:1"}, 3},
        {{L"/SN:A", L"/XY:1", L"/DN:Q110"}, 3, L"A"}, // parsing stops at the unknown option
        {{L"/SN:A1"}, 0, L"A1"},
        {{L"/DN:P420"}, 0, L"", L"P420"},
        {{L"/API:abc"}, 4}, // read as 0: nothing was given
        {{L"/SN:x", L"/API:abc"}, 0, L"x"},
        {{L"/SN:x", L"/API:300", L"/FW:-1"}, 0, L"x", L"", L"", 44, 255},
        {{L"/SN:x", L"/API:12abc"}, 0, L"x", L"", L"", 12},
        {{L"/sn:low", L"/api:5"}, 0, L"low", L"", L"", 5},                 // names without regard to case
        {{L"SN:x", L"-SN:y", L"/S", L"", L"/DN:Q3000"}, 0, L"", L"Q3000"}, // skipped arguments
        {{L"/X:1"}, 3},                                                    // ':' at position 2: name "X"
        {{L"/SERIAL:x"}, 3}, // ':' too far: the name is "SERIAL:x"
        {{L"/SNX:1"}, 3},
        {{L"/DN:\"Q3100\""}, 0, L"", L"\"Q3100\""}, // quotes are the splitter's business
        {{L"/SN:a:b"}, 0, L"a:b"},
        {{L"/SN:first", L"/SN:second"}, 0, L"second"},
        {{L"/FN:x", L"/FW"}, 2, L"", L"", L"x"},
    };
    for (const Case& c : cases) {
        // The parser skips the first element as the program name; without this filler the first
        // option of each row would be lost.
        std::vector<std::wstring> args = {L"DspTuner1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        kmEditorCommandLine cl;
        std::wstring joined;
        for (const auto& a : c.args)
            joined += a + L" ";
        SCOPED_TRACE(std::string(joined.begin(), joined.end()));
        EXPECT_EQ(kmParseEditorCommandLine(args, cl), c.state);
        // The state is both returned and stored, and the two must agree.
        EXPECT_EQ(cl.state, c.state);
        EXPECT_EQ(cl.serialNumber, c.sn);
        EXPECT_EQ(cl.productName, c.dn);
        EXPECT_EQ(cl.friendlyName, c.fn);
        EXPECT_EQ(cl.apiVersion, c.api);
        EXPECT_EQ(cl.fwVersion, c.fw);
    }
}

TEST(EditorCommandLine, ProgramNameIsNeverAnOption) {
    kmEditorCommandLine cl;
    // A valid option in first position is ignored, which leaves nothing given, the same result as
    // for an empty list.
    EXPECT_EQ(kmParseEditorCommandLine({L"/SN:prog"}, cl), 4);
    EXPECT_EQ(kmParseEditorCommandLine({}, cl), 4);
}

// Leading blanks and a sign are accepted and reading stops at the first non-digit, so "+9x" gives
// 9. The twenty-digit number gives 255, the low byte of the largest long, where the C library's
// conversion stops on overflow.
TEST(TextToByte, LikeTheCLibrary) {
    struct {
        const wchar_t* text;
        int value;
    } cases[] = {{L"0", 0}, {L"145", 145}, {L"256", 0}, {L"300", 44}, {L"-1", 255},
                 {L"", 0},  {L"abc", 0},   {L"  7", 7}, {L"+9x", 9},  {L"99999999999999999999", 255}};
    for (const auto& c : cases)
        EXPECT_EQ(kmTextToByte(c.text), c.value) << std::wstring(c.text).size();
}

} // namespace
