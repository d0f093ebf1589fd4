// The firmware emulator against the microphone's command set: request bytes in,
// reply bytes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmMicSimCore/CMicFirmware.h"

using namespace kmMic;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

// Model numbers for the CMicFirmware constructor. What they differ in shows in the tables below:
// kQ3100 alone accepts opcode 0x15, kP420 alone accepts 0x16, and kQ110 and kP420 refuse the
// direction setting 0x05. kUnknown lies outside the model table and gets only what all models
// share.
constexpr int kCp2114 = 0, kQ3100 = 2, kQ110 = 3, kP420 = 4, kUnknown = -1;

// Turns bytes into text such as "03 01 10", so that a failed comparison prints readable replies.
// No bytes give an empty string, which is how the tests express "no reply".
std::string Hex(const Bytes& b) {
    std::string s;
    // Room for the separating space, two hex digits and the terminating zero.
    char t[4];
    for (uint8_t v : b) {
        // The separator depends on s being empty, so it goes between bytes and never before the
        // first one.
        std::snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", v);
        s += t;
    }
    return s;
}

// All reply bytes of one write, joined.
Bytes Send(CMicFirmware& fw, const Bytes& request,
           CMicFirmware::Clock::time_point now = CMicFirmware::Clock::now()) {
    // Joining loses the borders between replies. A test that must count replies or see their
    // borders calls Receive() directly instead.
    Bytes all;
    for (const auto& r : fw.Receive(request, now))
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Each row is one write to a microphone fresh from the constructor, so the rows are independent
// and their order does not matter. The limits are tested on both sides: direction volume 41 is
// accepted and 42 refused.
TEST(MicFirmware, RepliesOfAFreshMicrophone) {
    struct Case {
        int model;
        Bytes request, reply;
    } cases[] = {
        // get requests: echo byte, then the data (factory settings)
        {kCp2114, {0x03}, {0x03, 0x01, 0x10}},
        {kCp2114, {0x04, 0x00}, {0x04, 0x10, 0x00, 0x00}},
        {kCp2114, {0x08, 0x00}, {0x00, 0x91}},
        {kCp2114, {0x08, 0x01}, {0x01, 0x15, 0x28, 0x91, 0x91}},
        {kCp2114, {0x08, 0x02}, {0x02, 0x00, 0x00, 0x00}},
        {kCp2114, {0x08, 0x03}, {0x03, 0x00, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D}},
        {kCp2114, {0x08, 0x04}, {0x04, 0x00, 0x11, 0x13, 0x15, 0x17, 0x19}},
        {kQ3100, {0x10, 0x09}, {0x09, 0x18}},
        {kP420, {0x10, 0x0A}, {0x0A, 0x00}},
        // gets of blocks that do not exist or that the model lacks: no reply
        {kCp2114, {0x04, 0x01}, {}},
        {kCp2114, {0x08, 0x05}, {}},
        {kCp2114, {0x10, 0x09}, {}},
        {kQ3100, {0x10, 0x0A}, {}},
        {kQ3100, {0x10, 0x00}, {}},
        {kQ110, {0x04, 0x00}, {}},
        {kQ110, {0x10, 0x09}, {0x09, 0x18}},
        // set requests: one status byte
        {kCp2114, {0x05, 41}, {STATUS_OK}},
        {kCp2114, {0x05, 42}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x06, 255}, {STATUS_OK}},
        {kCp2114, {0x07, 6}, {STATUS_OK}},
        {kCp2114, {0x07, 7}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x09, 0x04}, {STATUS_OK}}, // mute
        {kCp2114, {0x09, 0x91}, {STATUS_OK}}, // norm
        {kCp2114, {0x09, 241}, {STATUS_OK}},
        {kCp2114, {0x09, 242}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x09, 3}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0A, 0x00, 0xFF}, {STATUS_OK}},
        {kCp2114, {0x0A, 0x01, 0x00}, {STATUS_OK}},
        {kCp2114, {0x0A, 0x02, 241}, {STATUS_OK}},
        {kCp2114, {0x0A, 0x02, 242}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0A, 0x03, 0x00}, {STATUS_BAD_INDEX}},
        {kCp2114, {0x0B, 4}, {STATUS_OK}},
        {kCp2114, {0x0B, 5}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0C, 10}, {STATUS_OK}},
        {kCp2114, {0x0C, 11}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0D, 10}, {STATUS_OK}},
        {kCp2114, {0x0D, 11}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0E, 0x00, 0x1F}, {STATUS_OK}},
        {kCp2114, {0x0E, 0x05, 157}, {STATUS_OK}},
        {kCp2114, {0x0E, 0x01, 158}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0E, 0x06, 0x00}, {STATUS_BAD_INDEX}},
        {kCp2114, {0x0F, 0x00, 0x1F}, {STATUS_OK}},
        {kCp2114, {0x0F, 0x01, 0x11}, {STATUS_OK}},
        {kCp2114, {0x0F, 0x03, 0x26}, {STATUS_OK}},
        {kCp2114, {0x0F, 0x05, 0x39}, {STATUS_OK}},
        {kCp2114, {0x0F, 0x01, 0x00}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0F, 0x01, 0x10}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0F, 0x01, 0x1A}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0F, 0x01, 0x41}, {STATUS_BAD_VALUE}},
        {kCp2114, {0x0F, 0x06, 0x11}, {STATUS_BAD_INDEX}},
        {kQ3100, {0x15, 204}, {STATUS_OK}},
        {kQ3100, {0x15, 205}, {STATUS_BAD_VALUE}},
        {kP420, {0x16, 0xFF}, {STATUS_OK}},
        // settings the model lacks
        {kCp2114, {0x15, 0x00}, {STATUS_UNSUPPORTED}},
        {kQ3100, {0x16, 0x00}, {STATUS_UNSUPPORTED}},
        {kQ110, {0x05, 16}, {STATUS_UNSUPPORTED}},
        {kQ110, {0x06, 0}, {STATUS_UNSUPPORTED}},
        {kQ110, {0x07, 0}, {STATUS_UNSUPPORTED}},
        {kP420, {0x05, 16}, {STATUS_UNSUPPORTED}},
        // a product outside the model table has what every model has
        {kUnknown, {0x08, 0x00}, {0x00, 0x91}},
        {kUnknown, {0x03}, {0x03, 0x01, 0x10}},
        {kUnknown, {0x05, 16}, {STATUS_UNSUPPORTED}},
        {kUnknown, {0x15, 24}, {STATUS_UNSUPPORTED}},
        {kUnknown, {0x10, 0x09}, {}},
        // resets: a status byte like any set command, STATUS_BAD_GUARD without the guard pair
        {kCp2114, {0x02, 0x00, RESET_GUARD_1, RESET_GUARD_2}, {STATUS_OK}},
        {kCp2114, {0x02, 0x01, RESET_GUARD_1, RESET_GUARD_2}, {STATUS_OK}},
        {kCp2114, {0x02, 0x00, 0x00, 0x00}, {STATUS_BAD_GUARD}},
        {kCp2114, {0x02, 0x01, RESET_GUARD_1, 0x00}, {STATUS_BAD_GUARD}},
        {kCp2114, {0x02, 0x00, RESET_GUARD_2, RESET_GUARD_1}, {STATUS_BAD_GUARD}},
        {kCp2114, {0x02, 0x07, RESET_GUARD_1, RESET_GUARD_2}, {STATUS_BAD_INDEX}},
        // unknown opcodes are dropped one byte at a time
        {kCp2114, {0x01}, {}},
        {kCp2114, {0x11}, {}},
        {kCp2114, {0x01, 0x03}, {0x03, 0x01, 0x10}},
        {kCp2114, {0xFF, 0x08, 0x00}, {0x00, 0x91}},
    };
    for (const Case& c : cases) {
        // The second and third arguments are the version that opcode 0x03 reports: 1 and 16 come
        // back as 01 10. The last is the restart time after a factory reset.
        CMicFirmware fw(c.model, 1, 16, 0ms);
        EXPECT_EQ(Hex(Send(fw, c.request)), Hex(c.reply))
            << "model " << c.model << ", request " << Hex(c.request);
    }
}

// Compares the complete settings, not just the field of the row, so a command that also touched a
// neighbouring field would fail. In rows with a refused value the expected value is the factory
// one: direction volume 42 leaves 16.
TEST(MicFirmware, SetCommandsChangeOnlyTheirFieldAndOnlyOnSuccess) {
    struct Case {
        int model;
        Bytes request;
        Field field;
        uint8_t value; // the field afterwards
    } cases[] = {
        {kCp2114, {0x05, 41}, DirVolume, 41},
        {kCp2114, {0x05, 42}, DirVolume, 16},
        {kCp2114, {0x06, 200}, DirZoom, 200},
        {kCp2114, {0x07, 3}, DirBeam, 3},
        {kCp2114, {0x09, 0x04}, DspVolume, 4},
        {kCp2114, {0x09, 242}, DspVolume, 145},
        {kCp2114, {0x0A, 0x00, 0xE7}, ALC_RECOVERY, 0xE7},
        {kCp2114, {0x0A, 0x01, 0x6D}, ALC_MODE, 0x6D},
        {kCp2114, {0x0A, 0x02, 100}, ALC_REF_VALUE, 100},
        {kCp2114, {0x0B, 2}, HPF_1, 2},
        {kCp2114, {0x0C, 7}, HPF_2, 7},
        {kCp2114, {0x0D, 9}, LPF, 9},
        {kCp2114, {0x0E, 0x00, 0x05}, EQ_NOTCH, 5},
        {kCp2114, {0x0E, 0x03, 150}, EQ_3_GAIN, 150},
        {kCp2114, {0x0E, 0x03, 158}, EQ_3_GAIN, 29},
        {kCp2114, {0x0F, 0x00, 0x1F}, EQ_POWER, 0x1F},
        {kCp2114, {0x0F, 0x05, 0x37}, EQ_5_BW_MODE, 0x37},
        {kCp2114, {0x0F, 0x05, 0x00}, EQ_5_BW_MODE, 0x19},
        {kQ3100, {0x15, 204}, OUT_VOLUME, 204},
        {kP420, {0x16, 0xA0}, TPA, 0xA0},
        {kQ110, {0x05, 20}, DirVolume, 16},
    };
    for (const Case& c : cases) {
        CMicFirmware fw(c.model, 1, 16, 0ms);
        CMicFirmware::Settings expected = CMicFirmware::FactoryDefaults();
        expected[c.field] = c.value;
        // Setting the ALC mode or reference can also move ALC_VOLUME. That field is therefore
        // taken out of the comparison by giving both sides the value it had before the command was
        // sent.
        if (c.field == ALC_MODE || c.field == ALC_REF_VALUE)
            expected[ALC_VOLUME] = fw.Dsp()[ALC_VOLUME]; // checked in its own test below
        // The reply is ignored here; the table of replies above covers it.
        Send(fw, c.request);
        CMicFirmware::Settings actual = fw.Dsp();
        if (c.field == ALC_MODE || c.field == ALC_REF_VALUE)
            actual[ALC_VOLUME] = expected[ALC_VOLUME];
        EXPECT_EQ(actual, expected) << "request " << Hex(c.request);
    }
}

TEST(MicFirmware, ReadsBackWhatWasSet) {
    // Version 7 and 42, unlike the other tests, so that the version reply 07 2A must come from the
    // constructor arguments and not from fixed bytes.
    CMicFirmware fw(kQ3100, 7, 42, 0ms);
    // Several complete set requests may share one write. They are carried out in order, each
    // leaving its own status byte, which this test does not look at.
    Send(fw, {0x05, 0x20, 0x06, 0x30, 0x07, 0x02});
    Send(fw, {0x0B, 0x03, 0x0C, 0x05, 0x0D, 0x07});
    Send(fw, {0x0E, 0x00, 0x02, 0x0E, 0x02, 0x40, 0x0F, 0x00, 0x03, 0x0F, 0x02, 0x26});
    Send(fw, {0x15, 0x30});
    EXPECT_EQ(Hex(Send(fw, {0x03})), "03 07 2A");
    EXPECT_EQ(Hex(Send(fw, {0x04, 0x00})), "04 20 30 02");
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x02})), "02 03 05 07");
    // After the echo byte come the notch and then the gains of bands 1 to 5. Only band 2 was set,
    // so 40 stands between the factory values 1D.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x03})), "03 02 1D 40 1D 1D 1D");
    // Laid out like the gains: the power byte 03, then bands 1 to 5. Band 2 shows the 26 just set
    // and the others keep their different factory values, so a shifted index would show.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x04})), "04 03 11 26 15 17 19");
    EXPECT_EQ(Hex(Send(fw, {0x10, 0x09})), "09 30");
}

TEST(MicFirmware, AlcVolumeFollowsTheReferenceWhileTheAlcIsOn) {
    CMicFirmware fw(kCp2114, 1, 16, 0ms);
    // The ALC is on with the factory mode 0x28, so the new reference reaches ALC_VOLUME at once.
    Send(fw, {0x0A, 0x02, 100});
    EXPECT_EQ(fw.Dsp()[ALC_VOLUME], 100);
    Send(fw, {0x0A, 0x01, 0x08}); // ALC off
    EXPECT_EQ(fw.Dsp()[ALC_VOLUME], 145);
    // With the ALC off the reference is still stored, but ALC_VOLUME stays at 145. The stored 120
    // takes effect only when the mode turns the ALC on again.
    Send(fw, {0x0A, 0x02, 120});
    EXPECT_EQ(fw.Dsp()[ALC_VOLUME], 145);
    Send(fw, {0x0A, 0x01, 0x6D}); // ALC on again
    // 0x78 is 120: the last two bytes, reference and ALC volume, agree again without the reference
    // being sent a second time.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x01})), "01 15 6D 78 78");
}

TEST(MicFirmware, RequestsSplitAcrossWritesOrMergedInOne) {
    // One instance is used throughout, because the unfinished request it holds between writes is
    // what is tested.
    CMicFirmware fw(kCp2114, 1, 16, 0ms);
    // split: the reply comes with the request's last byte
    EXPECT_TRUE(fw.Receive(Bytes{0x0A}).empty());
    EXPECT_TRUE(fw.Receive(Bytes{0x02}).empty());
    EXPECT_EQ(Hex(Send(fw, {0x64})), "00");
    EXPECT_EQ(fw.Dsp()[ALC_REF_VALUE], 0x64);

    // merged: one reply per request, in order
    const auto replies = fw.Receive(Bytes{0x03, 0x08, 0x00, 0x09, 0xF2, 0x02, 0x01});
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(Hex(replies[0]), "03 01 10");
    EXPECT_EQ(Hex(replies[1]), "00 91");
    EXPECT_EQ(Hex(replies[2]), "01");
    // ... and the reset begun at the end completes with the next write
    EXPECT_EQ(fw.ErrorStatus(), STATUS_BAD_VALUE);
    // The guard pair alone completes the status reset begun in the previous write, which is why
    // the error status of the refused volume is gone afterwards.
    EXPECT_EQ(Hex(Send(fw, {RESET_GUARD_1, RESET_GUARD_2})), "00");
    EXPECT_EQ(fw.ErrorStatus(), 0);

    // byte by byte gives the same replies as all at once
    const Bytes stream = {0x04, 0x00, 0x08, 0x01, 0x0E, 0x02, 0x30, 0x0F, 0x02, 0x23,
                          0x08, 0x03, 0x08, 0x04, 0x10, 0x09, 0x7E, 0x05, 0x11, 0x03};
    // Two instances of equal model and version, so that the way the bytes are cut into writes is
    // the only difference between them.
    CMicFirmware whole(kCp2114, 1, 16, 0ms), single(kCp2114, 1, 16, 0ms);
    Bytes one;
    for (uint8_t b : stream) {
        const Bytes r = Send(single, {b});
        one.insert(one.end(), r.begin(), r.end());
    }
    // Near the end of the stream, 10 09 is a get this model lacks and 7E is an unknown opcode.
    // Neither gives a byte, and the parser must still find 05 11 and 03 behind them.
    EXPECT_EQ(Hex(one), Hex(Send(whole, stream)));
    EXPECT_EQ(Hex(one),
              "04 10 00 00 01 15 28 91 91 00 00 03 00 1D 30 1D 1D 1D 04 00 11 23 15 17 19 00 03 01 10");
}

TEST(MicFirmware, FactoryResetRestoresDefaultsAndRestarts) {
    CMicFirmware fw(kQ3100, 1, 16, 500ms);
    // Times are passed in relative to this one instant, so the 500 ms restart is tested to the
    // millisecond without sleeping.
    const auto t0 = CMicFirmware::Clock::now();
    // Four valid settings, then DSP volume 0xFF, which is refused and sets the error status. The
    // two asserts below make sure that there is something for the reset to undo.
    Send(fw, {0x09, 0x20, 0x05, 0x00, 0x15, 0x30, 0x0F, 0x01, 0x39, 0x09, 0xFF}, t0);
    ASSERT_NE(fw.Dsp(), CMicFirmware::FactoryDefaults());
    ASSERT_NE(fw.ErrorStatus(), 0);

    EXPECT_EQ(Hex(Send(fw, {0x02, 0x00, RESET_GUARD_1, RESET_GUARD_2}, t0)), "00"); // then it restarts
    EXPECT_EQ(fw.Dsp(), CMicFirmware::FactoryDefaults());
    EXPECT_EQ(fw.ErrorStatus(), 0);
    // restarting: every byte is dropped, also the start of a request
    EXPECT_TRUE(fw.Restarting(t0 + 499ms));
    // The trailing 0x09 is the start of a set request. If it were kept, it would take the 0x08 of
    // the next write as its value, and the get after the restart would not answer 00 91.
    EXPECT_TRUE(fw.Receive(Bytes{0x08, 0x00, 0x09}, t0 + 499ms).empty());
    // The restart ends exactly when its time has passed: 499 ms is still inside, 500 ms is not.
    EXPECT_FALSE(fw.Restarting(t0 + 500ms));
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x00}, t0 + 500ms)), "00 91");

    // a wrong guard neither resets nor restarts
    Send(fw, {0x09, 0x20}, t0 + 600ms);
    EXPECT_EQ(Hex(Send(fw, {0x02, 0x00, RESET_GUARD_1, 0x00}, t0 + 600ms)), "04");
    // Asked 1 ms later, well within the restart time, so the answer proves that no restart began,
    // and the 20 that no setting was reset.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x00}, t0 + 601ms)), "00 20");
}

TEST(MicFirmware, StatusResetClearsTheErrorStatusOnly) {
    CMicFirmware fw(kCp2114, 1, 16, 0ms);
    // One valid volume, then a value out of range, then a band that does not exist. The later
    // STATUS_BAD_INDEX must not replace the STATUS_BAD_VALUE before it.
    Send(fw, {0x09, 0x20, 0x0B, 0x09, 0x0E, 0x07, 0x00});
    EXPECT_EQ(fw.ErrorStatus(), STATUS_BAD_VALUE); // the first error is kept
    // The second guard byte is wrong, so the reset is refused, and that refusal does not overwrite
    // the first error either.
    Send(fw, {0x02, 0x01, RESET_GUARD_1, 0x01});
    EXPECT_EQ(fw.ErrorStatus(), STATUS_BAD_VALUE);
    EXPECT_EQ(Hex(Send(fw, {0x02, 0x01, RESET_GUARD_1, RESET_GUARD_2})), "00");
    EXPECT_EQ(fw.ErrorStatus(), 0);
    EXPECT_FALSE(fw.Restarting());
    EXPECT_EQ(fw.Dsp()[DspVolume], 0x20);
}

TEST(MicFirmware, TestControls) {
    // The three controls follow each other on one instance, so each part also shows that the count
    // of the one before is used up.
    CMicFirmware fw(kCp2114, 1, 16, 0ms);
    // fail: set commands answer STATUS_FAILED and change nothing; gets are not counted
    fw.FailNext(2);
    EXPECT_EQ(Hex(Send(fw, {0x09, 0x20})), "05");
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x00})), "00 91");
    EXPECT_EQ(Hex(Send(fw, {0x0B, 0x01})), "05");
    // The same command as the first failed one. It now succeeds, as the two failures went to 09 20
    // and 0B 01 and the get between them used none.
    EXPECT_EQ(Hex(Send(fw, {0x09, 0x20})), "00");
    EXPECT_EQ(fw.Dsp()[HPF_1], 0);
    // A forced failure is recorded like a real one, and the successful command after it does not
    // clear it.
    EXPECT_EQ(fw.ErrorStatus(), STATUS_FAILED);

    // short: replies lose their last byte; a status byte then vanishes
    fw.ShortNext(2);
    EXPECT_EQ(Hex(Send(fw, {0x03})), "03 01");
    EXPECT_EQ(Hex(Send(fw, {0x0C, 0x02})), "");
    EXPECT_EQ(fw.Dsp()[HPF_2], 2);
    EXPECT_EQ(Hex(Send(fw, {0x03})), "03 01 10");

    // silent: requests are carried out, their replies not sent
    fw.SilentNext(2);
    // Two requests in one write use up both counts: the count goes by replies, not by writes.
    EXPECT_EQ(Hex(Send(fw, {0x0D, 0x04, 0x08, 0x02})), "");
    EXPECT_EQ(fw.Dsp()[LPF], 4);
    // The last bytes are HPF_1, HPF_2 and LPF: 0 because its set was failed, 2 and 4 because those
    // sets were carried out although their replies were lost.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x02})), "02 00 02 04");
}

TEST(MicFirmware, PowerUpForgetsAHalfRequest) {
    CMicFirmware fw(kCp2114, 1, 16, 0ms);
    Send(fw, {0x09, 0x20});
    EXPECT_TRUE(fw.Receive(Bytes{0x09}).empty());
    fw.PowerUp();
    // A surviving 0x09 would have taken 0x08 as a new volume. The answer 00 20 shows that the half
    // request is gone and that the setting made before the power-up is kept.
    EXPECT_EQ(Hex(Send(fw, {0x08, 0x00})), "00 20");
}

} // namespace
