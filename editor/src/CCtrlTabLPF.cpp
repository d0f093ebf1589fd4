/*
 * Runs three filters side by side, each with an on/off switch and a set of choices, all driven by
 * one table. A filter's byte is 0 when it is off and otherwise its choice number plus one. Read
 * loads the three bytes in one device call and ShowValues decodes them, while OnSwitch and
 * OnChoice encode a new byte and pass it to Apply, which stores and sends it.
 */
#include "kmEditor/CCtrlTabLPF.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <span>

#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

// One filter of the page: its title, the labels of its values 1 to N, its
// byte and the command that sets it.
struct FilterInfo {
    const char* title;
    std::span<const wchar_t* const> labels; // values 1 to N
    Field field;
    // Holding the setter as a member pointer lets Apply serve the three filters without a branch
    // for each.
    HRESULT (CMicDevice::*set)(uint8_t);
};

// The row number is the filter number used for the switches, the choices and the handlers.
// Skipping the first label, which belongs to value 0, puts the label of value 1 at choice 0.
const std::array<FilterInfo, CCtrlTabLPF::FilterCount> kFilters = {{
    {"LPF (Low Pass filter)", std::span(kLpfLabels).subspan(1), LPF, &CMicDevice::SetLPF},
    {"HPF 1 (High Pass filter)", std::span(kHpf1Labels).subspan(1), HPF_1, &CMicDevice::SetHPF1},
    {"HPF 2 (High Pass filter)", std::span(kHpf2Labels).subspan(1), HPF_2, &CMicDevice::SetHPF2},
}};

} // namespace

CCtrlTabLPF::CCtrlTabLPF(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_FILTERS, 401, {LPF, HPF_1, HPF_2}, &CCtrlTabLPF::Read, parent) {
    auto* layout = new QHBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (int f = 0; f < FilterCount; ++f) {
        const FilterInfo& info = kFilters[static_cast<size_t>(f)];
        QGroupBox* group = MakeGroup(kmEditorLiteral(info.title), Body());
        auto* column = new QVBoxLayout(group);
        column->setSpacing(2);
        m_switches[f] = new CSwitch(CSwitch::Toggle, kmEditorLiteral("On/Off"), group);
        column->addWidget(m_switches[f]);
        column->addSpacing(8);
        m_choices[f] = new CSwitchGroup(this);
        for (const wchar_t* label : info.labels) {
            auto* choice = new CSwitch(CSwitch::Choice, QString::fromWCharArray(label), group);
            m_choices[f]->Add(choice);
            column->addWidget(choice);
        }
        column->addStretch();
        layout->addWidget(group, 1);

        // The filter number is captured by value so that each connection keeps its own after the
        // loop moves on.
        connect(m_switches[f], &CSwitch::clicked, this, [this, f] { OnSwitch(f); });
        connect(m_choices[f], &CSwitchGroup::clicked, this, [this, f](int choice) { OnChoice(f, choice); });
    }
    ShowValues();
}

CSwitch* CCtrlTabLPF::FilterSwitch(int filter) const {
    // A number out of range throws instead of reading past the end; a negative one turns into a
    // huge index and throws as well.
    return m_switches.at(static_cast<size_t>(filter));
}

CSwitchGroup* CCtrlTabLPF::FilterChoices(int filter) const {
    return m_choices.at(static_cast<size_t>(filter));
}

void CCtrlTabLPF::Read(CMicDevice& device, DspParams& values) {
    uint8_t hpf1 = values[HPF_1], hpf2 = values[HPF_2], lpf = values[LPF];
    // The arguments run HPF 1, HPF 2, LPF, unlike the table, which starts with LPF. All three are
    // stored together or not at all.
    if (device.GetStatusHPF_LPF(hpf1, hpf2, lpf) == S_OK) {
        values[HPF_1] = hpf1;
        values[HPF_2] = hpf2;
        values[LPF] = lpf;
    }
}

void CCtrlTabLPF::ShowValues() {
    for (int f = 0; f < FilterCount; ++f) {
        const FilterInfo& info = kFilters[static_cast<size_t>(f)];
        const int value = Value(info.field);
        // A value outside the filter's choices shows the filter on with no choice.
        const bool known = value >= 1 && value <= static_cast<int>(info.labels.size());
        m_switches[f]->setChecked(value != 0);
        // Value 3 selects choice 2, and -1 clears the selection.
        m_choices[f]->SetChosen(known ? value - 1 : -1);
        m_choices[f]->SetEnabled(value != 0);
    }
}

void CCtrlTabLPF::OnSwitch(int filter) {
    // The stored byte decides, not the switch. The former choice is not remembered: a filter at
    // value 3 goes to 0 on the first click and comes back as 1 on the second.
    const bool on = Value(kFilters[static_cast<size_t>(filter)].field) == 0;
    m_switches[filter]->setChecked(on);
    m_choices[filter]->SetChosen(on ? 0 : -1);
    m_choices[filter]->SetEnabled(on);
    Apply(filter, on ? 1 : 0);
}

void CCtrlTabLPF::OnChoice(int filter, int choice) {
    m_choices[filter]->SetChosen(choice);
    // Choices count from 0, but 0 is the byte for an off filter, so choice 2 is stored as 3.
    Apply(filter, static_cast<uint8_t>(choice + 1));
}

void CCtrlTabLPF::Apply(int filter, uint8_t value) {
    const FilterInfo& info = kFilters[static_cast<size_t>(filter)];
    SetValue(info.field, value);
    // The command may hold a reference to the table row because the table lives as long as the
    // program. The inner parentheses are needed, since a call binds tighter than the member
    // pointer operator.
    Send([&info, value](CMicDevice& d) { return (d.*info.set)(value); });
}
