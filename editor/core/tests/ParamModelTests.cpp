/*
 * Pins down how raw parameter bytes are translated for the editor and back: decibel texts, band
 * codes, packed switches, model names and field names. Most expectations are literal values, so a
 * changed conversion fails at the row it affects. Where a conversion works both ways, the tests
 * also run it forth and back. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "kmEditorCore/DspParams.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

TEST(LevelText, ScalesAsTables) {
    struct Case {
        std::wstring (*scale)(uint8_t);
        const char* name;
        uint8_t v;
        const wchar_t* text;
    } cases[] = {
        {kmLevelTextA, "A", 145, L"0 dB"},      {kmLevelTextA, "A", 146, L"+ 0.4 dB"},
        {kmLevelTextA, "A", 144, L"- 0.4 dB"},  {kmLevelTextA, "A", 241, L"+ 36.0 dB"},
        {kmLevelTextA, "A", 5, L"- 52.5 dB"},   {kmLevelTextA, "A", 4, L"- 52.9 dB"},
        {kmLevelTextA, "A", 255, L"+ 41.2 dB"}, {kmLevelTextA, "A", 0, L"- 54.4 dB"},
        {kmLevelTextD, "D", 16, L"0 dB"},       {kmLevelTextD, "D", 17, L"- 1.0 dB"},
        {kmLevelTextD, "D", 41, L"- 25.0 dB"},  {kmLevelTextD, "D", 0, L"+ 16.0 dB"},
        {kmLevelTextO, "O", 24, L"0 dB"},       {kmLevelTextO, "O", 25, L"- 0.5 dB"},
        {kmLevelTextO, "O", 23, L"+ 0.5 dB"},   {kmLevelTextO, "O", 203, L"- 89.5 dB"},
        {kmLevelTextO, "O", 204, L"- 90.0 dB"}, {kmLevelTextO, "O", 0, L"+ 12.0 dB"},
    };
    // The row for 255 on scale A fixes the rounding of a tie: 110 steps are 41.25 dB, shown as
    // 41.2.
    for (const Case& c : cases)
        EXPECT_EQ(c.scale(c.v), c.text) << "scale " << c.name << " value " << int(c.v);
}

TEST(BandCode, EveryValidFrequencyAndWidthBothWays) {
    const int frequencies[] = {500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};
    for (int w = 100; w <= 300; w += 100) {
        for (int i = 0; i < 9; ++i) {
            // The high four bits hold the width in hundreds of Hz and the low four the position of
            // the frequency, counted from 1. For 1750 Hz and width 200 that is 32 + 5 + 1 = 38, or
            // 0x26.
            const uint8_t expected = static_cast<uint8_t>(16 * (w / 100) + i + 1);
            EXPECT_EQ(kmBandCode(frequencies[i], w), expected) << frequencies[i] << " Hz, width " << w;
            int f = 0, width = 0;
            ASSERT_TRUE(kmBandFromCode(expected, f, width));
            EXPECT_EQ(f, frequencies[i]);
            EXPECT_EQ(width, w);
        }
    }
}

TEST(BandCode, OutsideTheTablesGivesZeroAndNoFrequency) {
    // Frequencies must match an entry exactly and are not rounded to the nearest one; the same
    // goes for widths such as 150. The result 0 can't be confused with a valid code, since the
    // lowest of those is 0x11.
    struct Case {
        int f, w;
    } invalid[] = {{600, 100},  {250, 100},  {2750, 200}, {0, 0},
                   {1750, 150}, {1750, 400}, {1750, 0},   {-250, 100}};
    for (const Case& c : invalid)
        EXPECT_EQ(kmBandCode(c.f, c.w), 0) << c.f << " " << c.w;

    // A valid code has 1 to 3 in its high digit and 1 to 9 in its low one. 0x1A fails by its low
    // digit, 0x41 by its high one.
    for (uint8_t code : {0x00, 0x10, 0x1A, 0x1F, 0x20, 0x3A, 0x40, 0x41, 0xFF, 0x01}) {
        // Starting from -1 shows that a rejected code leaves both outputs untouched.
        int f = -1, w = -1;
        EXPECT_FALSE(kmBandFromCode(code, f, w)) << int(code);
        EXPECT_EQ(f, -1);
        EXPECT_EQ(w, -1);
    }
    EXPECT_EQ(kmBandCode(1750, 200), 0x26);
}

TEST(BandCode, Code37Is2000HzWidth300WithGainLimit157) {
    int f = 0, w = 0;
    ASSERT_TRUE(kmBandFromCode(0x37, f, w));
    EXPECT_EQ(f, 2000);
    EXPECT_EQ(w, 300);
    // The limit is looked up by the width in hundreds, so 300 is passed as 3; 0 stands for no
    // width and gives 0.
    EXPECT_EQ(kmBandGainLimit(w / 100), 157);
    EXPECT_EQ(kmBandGainLimit(1), 53);
    EXPECT_EQ(kmBandGainLimit(2), 103);
    EXPECT_EQ(kmBandGainLimit(0), 0);
}

TEST(BitFields, EveryByteSurvivesTheRoundTrip) {
    // All 256 values are tried so that bits without a member of their own must survive as well.
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<uint8_t>(v);
        EXPECT_EQ(kmAlcRecovery::FromByte(b).ToByte(), b);
        EXPECT_EQ(kmAlcMode::FromByte(b).ToByte(), b);
        EXPECT_EQ(kmTpa::FromByte(b).ToByte(), b);
    }
}

TEST(BitFields, EditingKeepsTheBitsTheEditorDoesNotUse) {
    // Bits 7 to 5 have no member and stay set. The switch is bit 4, waiting takes bits 3 and 2,
    // speed bits 1 and 0, so the edits turn 0xFF into 0xE6.
    kmAlcRecovery r = kmAlcRecovery::FromByte(0xFF);
    r.on = false;
    r.waiting = 1;
    r.speed = 2;
    EXPECT_EQ(r.ToByte(), 0xE0 | 0x04 | 0x02);

    // The switch is bit 5 and the gain takes bits 4 to 2, so 7 becomes 0x1C; bit 7 is carried
    // through unchanged.
    kmAlcMode m = kmAlcMode::FromByte(0x80);
    m.on = true;
    m.recoveryGain = 7;
    EXPECT_EQ(m.ToByte(), 0x80 | 0x20 | 0x1C);

    // Here the switch is bit 5 and the filter sits in bits 7 and 6, so filter 2 gives the 0x80.
    // The low five bits are the ones to be preserved.
    kmTpa t = kmTpa::FromByte(0x1F);
    t.on = true;
    t.loopFilter = 2;
    EXPECT_EQ(t.ToByte(), 0x80 | 0x20 | 0x1F);
}

TEST(BitFields, AlcMode6DAndChangingTheLimiterRange) {
    // 0x6D is 0110 1101 in binary: bit 6 selects level 2, bit 5 is the switch, bits 4 to 2 give
    // gain 3 and the last two bits give threshold 1.
    kmAlcMode m = kmAlcMode::FromByte(0x6D);
    EXPECT_TRUE(m.on);
    EXPECT_TRUE(m.limiterLevel2);
    EXPECT_EQ(m.recoveryGain, 3);
    EXPECT_STREQ(kAlcRecoveryGainLabels[m.recoveryGain], L"41.6 us (by step 0.00106 dB)");
    EXPECT_EQ(m.threshold, 1);
    EXPECT_STREQ(kAlcLimiterThresholdLabels[1][m.threshold], L"-6.0 dBFS > ... >= -7.2 dBFS");
    EXPECT_EQ(kmFieldText(ALC_MODE, 0x6D), L"ALC Mode on, ALC Recovery Gain 41.6 us (by step 0.00106 dB), "
                                           L"Limiter detection level 2, -6.0 dBFS > ... >= -7.2 dBFS");
    // Clearing bit 6 alone would leave 0x2D. The expected 0x2C shows that changing the range also
    // puts the threshold back to 0, as the same index has another meaning in the other range's
    // label table.
    m.SetLimiterLevel2(false);
    EXPECT_EQ(m.ToByte(), 0x2C);
}

TEST(ModelTable, NamesWithoutRegardToCase) {
    // The whole name has to match apart from letter case: a prefix such as "P42" or a trailing
    // blank gives model -1 with no pages.
    struct Case {
        const wchar_t* name;
        int model;
        uint32_t pages;
    } cases[] = {
        {L"CP2114 USB-Audio Bridge", 0, 15},
        {L"cp2114 usb-audio bridge", 0, 15},
        {L"Q3000", 1, 15},
        {L"q3100", 2, 31},
        {L"Q110", 3, 23},
        {L"p420", 4, 55},
        {L"P4207", 5, 55},
        {L"P42", -1, 0},
        {L"", -1, 0},
        {L"Q3100 ", -1, 0},
    };
    for (const Case& c : cases) {
        const kmModelInfo info = kmModelFromProduct(c.name);
        EXPECT_EQ(info.modelIndex, c.model) << c.name;
        EXPECT_EQ(info.pageMask, c.pages) << c.name;
    }
}

TEST(FieldText, SpecialValuesAndLabels) {
    // The text depends on the field and not just on the byte: 145 is "Normal, 0 dB" for DspVolume
    // but "0 dB" for ALC_VOLUME. Values beyond a label table fall back to the plain number, as LPF
    // 11 does, while an invalid band code reads "undetermined". In EQ_POWER bit 0 is band 1, so
    // 0x15 names bands 1, 3 and 5.
    struct Case {
        Field f;
        uint8_t v;
        const wchar_t* text;
    } cases[] = {
        {DspVolume, 145, L"Normal, 0 dB"},
        {DspVolume, 4, L"Mute"},
        {DspVolume, 241, L"+ 36.0 dB"},
        {ALC_REF_VALUE, 145, L"Normal, 0dB"},
        {ALC_REF_VALUE, 4, L"Mute"},
        {ALC_VOLUME, 145, L"0 dB"},
        {DirVolume, 16, L"Normal, 0 dB"},
        {DirVolume, 41, L"- 25.0 dB"},
        {OUT_VOLUME, 24, L"Normal, 0 dB"},
        {OUT_VOLUME, 204, L"Mute"},
        {OUT_VOLUME, 203, L"- 89.5 dB"},
        {DirZoom, 200, L"200"},
        {DirBeam, 0, L"All direction"},
        {DirBeam, 6, L"Right bidirection"},
        {DirBeam, 7, L"7"},
        {LPF, 0, L"Off"},
        {LPF, 1, L"7000 Hz"},
        {LPF, 10, L"2500 Hz"},
        {LPF, 11, L"11"},
        {HPF_1, 3, L"118,11 Hz"},
        {HPF_1, 5, L"5"},
        {HPF_2, 10, L"500 Hz"},
        {EQ_3_BW_MODE, 0x26, L"1750 Hz, Width, 200 Hz"},
        {EQ_1_BW_MODE, 0x11, L"500 Hz, Width. 100 Hz"},
        {EQ_1_BW_MODE, 0x1A, L"undetermined"},
        {EQ_POWER, 0x15, L"active band 1, band 3, band 5"},
        {EQ_NOTCH, 0xE0, L"notch on none"},
        {ALC_RECOVERY, 0x1D, L"ALC Recovery on, ALC Recovery Waiting 21,3 ms, ALC Recovery Speed 0,0042 dB"},
        {TPA, 0x60, L"Power Out Loop on, 6500 Hz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kmFieldText(c.f, c.v), c.text) << kFieldNames[c.f] << " " << int(c.v);
}

TEST(DspParams, IndexFollowsRecordOrderAndKeyNames) {
    DspParams p;
    // Values are written by index and read back by member name, so a member out of step with the
    // enumeration shows a wrong number. The + 1 keeps the first field distinct from an untouched
    // 0.
    for (int f = 0; f < FieldCount; ++f)
        p[static_cast<Field>(f)] = static_cast<uint8_t>(f + 1);
    EXPECT_EQ(p.DirVolume, 1);
    EXPECT_EQ(p.LPF, 4);
    EXPECT_EQ(p.DspVolume, 7);
    EXPECT_EQ(p.EQ_3_GAIN, 11);
    EXPECT_EQ(p.EQ_1_BW_MODE, 15);
    EXPECT_EQ(p.ALC_RECOVERY, 20);
    EXPECT_EQ(p.ALC_VOLUME, 23);
    EXPECT_EQ(p.TPA, 25);
    EXPECT_EQ(DspParams{}.TPA, 0);

    // Every field's name must lead back to the same field, which also rules out two fields sharing
    // a name.
    for (int f = 0; f < FieldCount; ++f) {
        Field found{};
        const std::wstring name = kmFieldName(static_cast<Field>(f));
        ASSERT_TRUE(kmFieldFromName(name, found)) << f;
        EXPECT_EQ(found, f);
    }
    Field found{};
    EXPECT_TRUE(kmFieldFromName(L"eq_3_gain", found));
    EXPECT_EQ(found, EQ_3_GAIN);
    EXPECT_FALSE(kmFieldFromName(L"EQ_6_GAIN", found));
    EXPECT_FALSE(kmFieldFromName(L"", found));
}

} // namespace
