/*
 * Sets up simulated microphones, writes profile files from one table of test values and reads back
 * what the simulator holds. The start methods record the microphone list in m_mics, which a
 * restart serves again, so one of them has to run first. A test then writes a profile, passes its
 * path to kmdsp, and compares the simulator's state with the same file by its name. The text
 * helpers split kmdsp's output so that a test can look up the line of one serial number.
 */
#include "FleetSupport.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/CProfileApplyFlow.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmPlatform/kmProgram.h"
#include "kmSupport/kmConvert.h"

namespace {

// Values apart from the factory settings and accepted by every model.
const std::map<std::string, int> kValues = {
    {"DirVolume", 20},      {"DirZoom", 7},         {"DirBeam", 3},         {"LPF", 4},
    {"HPF_1", 2},           {"HPF_2", 5},           {"DspVolume", 120},     {"EQ_NOTCH", 3},
    {"EQ_1_GAIN", 40},      {"EQ_2_GAIN", 41},      {"EQ_3_GAIN", 42},      {"EQ_4_GAIN", 43},
    {"EQ_5_GAIN", 44},      {"EQ_POWER", 31},       {"EQ_1_BW_MODE", 0x21}, {"EQ_2_BW_MODE", 0x22},
    {"EQ_3_BW_MODE", 0x35}, {"EQ_4_BW_MODE", 0x27}, {"EQ_5_BW_MODE", 0x18}, {"ALC_RECOVERY", 0x16},
    {"ALC_MODE", 0x29},     {"ALC_REF_VALUE", 150}, {"ALC_VOLUME", 150},    {"OUT_VOLUME", 30},
    {"TPA", 0x20},
};

} // namespace

namespace {

std::vector<std::string> Dozen() {
    std::vector<std::string> mics;
    for (int i = 1; i <= 8; ++i)
        mics.push_back("Q0" + std::to_string(i) + ":Q3100");
    for (int i = 1; i <= 4; ++i)
        mics.push_back("P0" + std::to_string(i) + ":P420");
    return mics;
}

} // namespace

void FleetTest::StartDozen() {
    m_mics = Dozen();
    StartSim(m_mics);
}

void FleetTest::StartFew() {
    m_mics = {"Q01:Q3100", "Q02:Q3100", "Q03:Q3100", "P01:P420"};
    StartSim(m_mics);
}

void FleetTest::RestartSim() {
    ServeSim(m_mics);
    // Polls until the simulator answers a list control. A timeout ends only this function, so the
    // calling test runs on with the failure recorded.
    ASSERT_TRUE(WaitFor([&] { return Ctl({"list"}).exitCode == 0; })) << "kmMicSim did not come back";
}

kmtest::RunResult FleetTest::Run(const std::vector<std::string>& args) {
    return RunProgram("kmdsp", args);
}

int FleetTest::ProfileValue(int /*model*/, const std::string& key, int shift) {
    // The shift is added to the table value as is: DspVolume with shift 1 gives 121. A key outside
    // the table throws std::out_of_range.
    return kValues.at(key) + shift;
}

std::string FleetTest::WriteProfile(const std::string& name, int model, const std::vector<std::string>& omit,
                                    int shift) {
    const std::string path = Root() + "/" + name + ".profile";
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Profile>\n\t<Device";
    for (int f = 0; f < kmMic::FieldCount; ++f) {
        const std::string key(kmMic::kFieldNames[static_cast<size_t>(f)]);
        if (kmMic::ModelHasField(model, static_cast<kmMic::Field>(f)) &&
            std::find(omit.begin(), omit.end(), key) == omit.end())
            xml << " " << key << "=\"" << ProfileValue(model, key, shift) << "\"";
    }
    xml << " />\n</Profile>\n";
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before another process opens the path.
    std::ofstream(path) << xml.str();
    return path;
}

std::string FleetTest::Differences(const std::string& serial, int model, const std::string& name) const {
    CProfile profile;
    // The text returned here is not empty, so a test that expects no differences fails on an
    // unreadable file too.
    if (!profile.Load(ConvertUTF8ToUnicode(Root() + "/" + name + ".profile"), model))
        return "unreadable profile";
    const std::map<std::string, int> state = State(serial);
    std::string keys;
    for (const kmApplyStep& step : kmApplyStepsForModel(model)) {
        const std::string key = ConvertUnicodeToUTF8(kmFieldName(step.field));
        // A key absent from the state counts as different; testing count first keeps at() from
        // throwing.
        if (state.count(key) == 0 || state.at(key) != profile.Value(step.field))
            keys += (keys.empty() ? "" : " ") + key;
    }
    return keys;
}

size_t FleetTest::SetCommands(const std::string& serial) const {
    size_t n = 0;
    for (const std::string& request : Wire(serial, '>')) {
        // The first two characters are the opcode in hex: "0A" gives 10 and is counted, while "08"
        // lies between the ranges and is not.
        const int opcode = std::stoi(request.substr(0, 2), nullptr, 16);
        if ((opcode >= 0x05 && opcode <= 0x07) || (opcode >= 0x09 && opcode <= 0x0F) || opcode == 0x15 ||
            opcode == 0x16)
            ++n;
    }
    return n;
}

std::vector<std::string> FleetTest::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> FleetTest::LinesBySerial(const std::string& text) {
    std::map<std::string, std::string> lines;
    for (const std::string& line : Lines(text)) {
        const std::string first = line.substr(0, line.find(' '));
        // Keeps "Q04 ..." but drops a summary such as "5 of 8 ...", whose first word starts with a
        // digit. A later line of the same serial replaces the earlier one.
        if (!first.empty() && std::isupper(static_cast<unsigned char>(first[0])) &&
            std::isdigit(static_cast<unsigned char>(first.back())))
            lines[first] = line;
    }
    return lines;
}
