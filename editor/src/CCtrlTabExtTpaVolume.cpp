/*
 * Switches the power out loop on or off and picks its filter, with both settings packed into the
 * single TPA byte. Each handler unpacks the stored byte with kmTpa, changes one part, stores it
 * again and lets SendTpa pass the result on.
 */
#include "kmEditor/CCtrlTabExtTpaVolume.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

CCtrlTabExtTpaVolume::CCtrlTabExtTpaVolume(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_POWER_OUT, 405, {TPA}, &CCtrlTabExtTpaVolume::Read, parent) {
    QGroupBox* group = MakeGroup(kmEditorLiteral("Power out loop"), Body());
    m_loop = new CSwitch(CSwitch::Toggle, kmEditorLiteral("LPF (Low Pass filter)"), group);
    m_choices = new CSwitchGroup(this);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(18);
    // The choices sit under the loop switch's label: they belong to it.
    choices->setContentsMargins(
        m_loop->sizeHint().width() - QFontMetrics(m_loop->font()).horizontalAdvance(m_loop->text()), 0, 0, 0);
    for (const wchar_t* label : kTpaLoopFilterLabels) {
        auto* choice = new CSwitch(CSwitch::Choice, QString::fromWCharArray(label), group);
        // The order of the labels matters: OnChoice writes the chosen number into loopFilter
        // without an offset, and ShowValues uses it the same way.
        m_choices->Add(choice);
        choices->addWidget(choice);
    }

    auto* column = new QVBoxLayout(group);
    column->setSpacing(10);
    column->addWidget(m_loop);
    column->addLayout(choices);

    auto* layout = new QVBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group, 0, Qt::AlignLeft);
    layout->addStretch();

    connect(m_loop, &CSwitch::clicked, this, &CCtrlTabExtTpaVolume::OnLoop);
    connect(m_choices, &CSwitchGroup::clicked, this, &CCtrlTabExtTpaVolume::OnChoice);
    ShowValues();
}

void CCtrlTabExtTpaVolume::Read(CMicDevice& device, DspParams& values) {
    uint8_t tpa = values[TPA];
    // A failed read leaves the last known byte in place, so the loop state and the filter remain a
    // matching pair.
    if (device.Get_Ext_TPA(tpa) == S_OK)
        values[TPA] = tpa;
}

void CCtrlTabExtTpaVolume::ShowValues() {
    const kmTpa tpa = kmTpa::FromByte(Value(TPA));
    m_loop->setChecked(tpa.on);
    m_choices->SetChosen(tpa.loopFilter);
    // The choices serve only a running loop, after a load as after a click.
    m_choices->SetEnabled(tpa.on);
}

void CCtrlTabExtTpaVolume::OnLoop() {
    kmTpa tpa = kmTpa::FromByte(Value(TPA));
    // The new state is the opposite of the stored one, not whatever the switch shows. Setting the
    // switch afterwards makes it follow the byte.
    tpa.on = !tpa.on;
    SetValue(TPA, tpa.ToByte());
    m_loop->setChecked(tpa.on);
    m_choices->SetEnabled(tpa.on);
    SendTpa();
}

void CCtrlTabExtTpaVolume::OnChoice(int choice) {
    // Starting from the stored byte keeps the loop's on state when only the filter changes.
    kmTpa tpa = kmTpa::FromByte(Value(TPA));
    tpa.loopFilter = static_cast<uint8_t>(choice);
    SetValue(TPA, tpa.ToByte());
    m_choices->SetChosen(choice);
    SendTpa();
}

void CCtrlTabExtTpaVolume::SendTpa() {
    // The byte is taken from the stored value, so callers must call SetValue first; otherwise the
    // old setting would go out again. The command then keeps its own copy.
    const uint8_t tpa = Value(TPA);
    Send([tpa](CMicDevice& d) { return d.SetExtTpa(tpa); });
}
