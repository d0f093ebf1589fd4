/*
 * Shows and edits the DSP volume and the ALC settings, which are held as raw bytes behind Value
 * and SetValue. A user's click changes the stored byte, refreshes the widgets from it and then
 * sends the new byte to the microphone. In the other direction Read fills the bytes and ShowValues
 * paints the whole page from them. The level the ALC applies now has its own path: Tick asks the
 * model for it and levelRead brings the answer. One table, kChoices, drives the building, showing
 * and changing of the one-of-N groups.
 */
#include "kmEditor/CCtrlTabALC.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include <kmUiKit/kmUiTheme.h>

#include "kmEditor/CImageSlider.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/CSwitchGroup.h"
#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/kmDspModel.h"

using namespace kmMic;

namespace {

// The one-of-N groups: where each keeps its value and what its switches say.
struct ChoiceGroupEntry {
    // Also the group's index in m_choices.
    CCtrlTabALC::Choice choice;
    const char* caption; // none for the thresholds: their level's switch heads them
    // One switch is made per label, in this order, so a label's position is the value that `shown`
    // returns and `chosen` receives.
    std::span<const wchar_t* const> labels;
    Field field;
    int (*shown)(uint8_t byte);                     // the choice the byte shows, -1 for none
    uint8_t (*chosen)(uint8_t byte, uint8_t value); // the byte with that choice made
};

// A threshold is chosen within a level; choosing one of the other level's
// thresholds chooses that level too, so that the page shows what the microphone gets.
template <bool Level2> constexpr ChoiceGroupEntry Threshold(CCtrlTabALC::Choice choice) {
    // The lambdas capture nothing, as Level2 is a template argument; only so can they convert to
    // the plain function pointers of the entry.
    return {choice,
            nullptr,
            kAlcLimiterThresholdLabels[Level2 ? 1 : 0],
            ALC_MODE,
            [](uint8_t b) {
                const kmAlcMode m = kmAlcMode::FromByte(b);
                // When the byte is set to the other level, -1 leaves this group without a chosen
                // switch, so the page never marks a threshold in both groups.
                return m.limiterLevel2 == Level2 ? int(m.threshold) : -1;
            },
            [](uint8_t b, uint8_t v) {
                kmAlcMode m = kmAlcMode::FromByte(b);
                // The level is changed before the threshold is written, so the user's threshold
                // stands whatever the level change does to that field. For example, with level 1
                // in force, the second switch of the level 2 group gives v = 1: the level becomes
                // 2, then the threshold becomes 1.
                if (m.limiterLevel2 != Level2)
                    m.SetLimiterLevel2(Level2);
                m.threshold = v;
                return m.ToByte();
            }};
}

// The table is both walked and indexed by Choice, so its rows must stay in the order of that enum.
// Several rows share one byte; each `chosen` therefore decodes the byte, changes its own part and
// encodes it again, which carries the other settings along.
const ChoiceGroupEntry kChoices[CCtrlTabALC::ChoiceCount] = {
    {CCtrlTabALC::Waiting, "ALC Recovery Waiting", kAlcRecoveryWaitingLabels, ALC_RECOVERY,
     [](uint8_t b) { return int(kmAlcRecovery::FromByte(b).waiting); },
     [](uint8_t b, uint8_t v) {
         kmAlcRecovery r = kmAlcRecovery::FromByte(b);
         r.waiting = v;
         return r.ToByte();
     }},
    {CCtrlTabALC::Speed, "ALC Recovery Speed", kAlcRecoverySpeedLabels, ALC_RECOVERY,
     [](uint8_t b) { return int(kmAlcRecovery::FromByte(b).speed); },
     [](uint8_t b, uint8_t v) {
         kmAlcRecovery r = kmAlcRecovery::FromByte(b);
         r.speed = v;
         return r.ToByte();
     }},
    {CCtrlTabALC::RecoveryGain, "ALC Recovery Gain", kAlcRecoveryGainLabels, ALC_MODE,
     [](uint8_t b) { return int(kmAlcMode::FromByte(b).recoveryGain); },
     [](uint8_t b, uint8_t v) {
         kmAlcMode m = kmAlcMode::FromByte(b);
         m.recoveryGain = v;
         return m.ToByte();
     }},
    Threshold<false>(CCtrlTabALC::Level1Threshold),
    Threshold<true>(CCtrlTabALC::Level2Threshold),
};

// Brings a stored byte into the slider's range. A value outside it puts the slider at the nearer
// end, while the text is still made from the unclamped byte.
int64_t LevelPosition(uint8_t value) {
    return std::clamp<int64_t>(value, KM_LEVEL_A_MIN, KM_LEVEL_A_MAX);
}

QString LevelText(uint8_t value) {
    return QString::fromStdWString(kmLevelTextA(value));
}

// Each colour group is set by itself: one colour for all of them would keep the caption from
// looking disabled when its box is.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, kmUi::Colors().textDim);
    p.setColor(QPalette::Inactive, QPalette::WindowText, kmUi::Colors().textDim);
    p.setColor(QPalette::Disabled, QPalette::WindowText, kmUi::Colors().textDisabled);
    label->setPalette(p);
    return label;
}

QLabel* ValueText(QWidget* parent) {
    return CCtrlTabBase::MakeValueText(QStringLiteral("- 52.9 dB"), parent);
}

} // namespace

CCtrlTabALC::CCtrlTabALC(QWidget* parent)
    : CCtrlTabBase(KM_PAGE_ALC, 400, {DspVolume, ALC_RECOVERY, ALC_MODE, ALC_REF_VALUE, ALC_VOLUME},
                   &CCtrlTabALC::Read, parent) {
    // DSP volume.
    QGroupBox* dspBox = MakeGroup(kmEditorLiteral("DSP Volume"), Body());
    m_dsp = MakeLevelColumn(dspBox, kmEditorLiteral("Normal, 0 dB"));
    auto* dspColumn = new QVBoxLayout(dspBox);
    dspColumn->addWidget(m_dsp.text);
    dspColumn->addWidget(m_dsp.slider, 1, Qt::AlignHCenter);
    dspColumn->addWidget(m_dsp.normal);
    dspColumn->addWidget(m_dsp.mute);

    // ALC mode, reference and the level the ALC applies now.
    QGroupBox* alcBox = MakeGroup(kmEditorLiteral("ALC"), Body());
    m_mode = new CSwitch(CSwitch::Toggle, kmEditorLiteral("On/Off"), alcBox);
    m_ref = MakeLevelColumn(alcBox, kmEditorLiteral("Normal, 0dB"));
    m_current = ValueText(alcBox);
    m_mode->setAccessibleName(kmEditorLiteral("ALC Mode"));
    m_ref.slider->setAccessibleName(kmEditorLiteral("ALC Volume Reference"));
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(new QLabel(kmEditorLiteral("ALC Mode"), alcBox));
    modeRow->addStretch();
    modeRow->addWidget(m_mode);
    auto* alcColumn = new QVBoxLayout(alcBox);
    alcColumn->addLayout(modeRow);
    alcColumn->addSpacing(6);
    alcColumn->addWidget(Caption(kmEditorLiteral("ALC Volume Reference"), alcBox), 0, Qt::AlignHCenter);
    alcColumn->addWidget(m_ref.text);
    alcColumn->addWidget(m_ref.slider, 1, Qt::AlignHCenter);
    alcColumn->addWidget(m_ref.normal);
    alcColumn->addWidget(m_ref.mute);
    alcColumn->addSpacing(6);
    alcColumn->addWidget(Caption(kmEditorLiteral("ALC Volume Current"), alcBox), 0, Qt::AlignHCenter);
    alcColumn->addWidget(m_current);

    // Recovery, recovery gain and limiter, which serve only a running ALC.
    QGroupBox* recoveryBox = MakeRecoveryBox();
    QGroupBox* limiterBox = MakeLimiterBox();
    auto* settings = new QVBoxLayout;
    settings->addWidget(recoveryBox);
    settings->addWidget(limiterBox);
    settings->addStretch();

    auto* layout = new QHBoxLayout(Body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dspBox);
    layout->addWidget(alcBox);
    layout->addLayout(settings, 1);

    // The connections come after the boxes are built, because m_recovery, m_levels and m_choices
    // are filled by MakeRecoveryBox and MakeLimiterBox and would not be usable earlier.
    connect(m_dsp.slider, &CMediaSlider::changed, this,
            [this](qint64 p) { SetDspVolume(static_cast<uint8_t>(p), p, nullptr); });
    connect(m_dsp.normal, &QPushButton::clicked, this,
            [this] { SetDspVolume(KM_LEVEL_A_NORMAL, KM_LEVEL_A_NORMAL, &CMicDevice::SetVolumeNorm); });
    // Muted, the slider rests at its minimum; the text tells the muted level.
    connect(m_dsp.mute, &QPushButton::clicked, this,
            [this] { SetDspVolume(KM_LEVEL_A_MUTE, KM_LEVEL_A_MIN, &CMicDevice::SetVolumeMute); });
    connect(m_ref.slider, &CMediaSlider::changed, this,
            [this](qint64 p) { SetReference(static_cast<uint8_t>(p), p); });
    connect(m_ref.normal, &QPushButton::clicked, this,
            [this] { SetReference(KM_LEVEL_A_NORMAL, KM_LEVEL_A_NORMAL); });
    connect(m_ref.mute, &QPushButton::clicked, this,
            [this] { SetReference(KM_LEVEL_A_MUTE, KM_LEVEL_A_MIN); });
    connect(m_mode, &CSwitch::clicked, this, &CCtrlTabALC::OnMode);
    connect(m_recovery, &CSwitch::clicked, this, &CCtrlTabALC::OnRecovery);
    connect(m_levels, &CSwitchGroup::clicked, this, &CCtrlTabALC::OnLevel);
    for (const ChoiceGroupEntry& entry : kChoices)
        connect(m_choices[entry.choice], &CSwitchGroup::clicked, this,
                [this, c = entry.choice](int index) { OnChoice(c, index); });
    ShowValues();
    WatchLevel();
}

// Called from the constructor and again from ModelChanged. The unique connection keeps a repeated
// call for the same model from showing each level twice.
void CCtrlTabALC::WatchLevel() {
    connect(Model(), &CParamModel::levelRead, this, &CCtrlTabALC::ShowLevelRead, Qt::UniqueConnection);
}

// The connection made in the constructor belongs to the model of that time, so another model needs
// its own.
void CCtrlTabALC::ModelChanged() {
    WatchLevel();
}

CCtrlTabALC::LevelColumn CCtrlTabALC::MakeLevelColumn(QWidget* parent, const QString& normalText) {
    LevelColumn column;
    column.text = ValueText(parent);
    column.slider = new CImageSlider(kmImage::SliderChannel, parent);
    column.slider->SetOrientation(CSliderModel::Vertical);
    column.slider->SetRange(KM_LEVEL_A_MIN, KM_LEVEL_A_MAX);
    column.slider->SetReleaseOnly(true);
    column.slider->setFixedWidth(28);
    column.slider->setMinimumHeight(120);
    column.normal = new QPushButton(normalText, parent);
    column.mute = new QPushButton(kmEditorLiteral("Mute"), parent);
    column.slider->SetValueLabel(column.text);
    return column;
}

// Builds the groups that have a caption, one per column. The two threshold groups have none and
// are left to MakeLimiterBox; both methods must have run before ShowChoices, which uses every
// entry of m_choices.
QGroupBox* CCtrlTabALC::MakeRecoveryBox() {
    QGroupBox* box = MakeGroup(kmEditorLiteral("ALC Recovery"), Body());
    // Boxes listed here are enabled and disabled with the ALC by ApplyModeRule.
    m_alcArea.push_back(box);
    m_recovery = new CSwitch(CSwitch::Toggle, kmEditorLiteral("On/Off"), box);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(2);
    grid->addWidget(m_recovery, 0, 0, 1, 3);
    grid->setRowMinimumHeight(1, 6);
    int column = 0;
    for (const ChoiceGroupEntry& entry : kChoices) {
        if (entry.caption == nullptr)
            continue;
        auto* group = new CSwitchGroup(this);
        QLabel* caption = Caption(kmEditorLiteral(entry.caption), box);
        group->AddCompanion(caption);
        grid->addWidget(caption, 2, column);
        // Row 0 holds the on/off switch, row 1 is a gap and row 2 has the captions, so the choices
        // start at row 3.
        int row = 3;
        for (const wchar_t* label : entry.labels) {
            auto* choice = new CSwitch(CSwitch::Choice, QString::fromWCharArray(label), box);
            group->Add(choice);
            grid->addWidget(choice, row++, column);
        }
        m_choices[entry.choice] = group;
        ++column;
    }
    grid->setColumnStretch(column - 1, 1);
    // The stretch goes to a row below the last used one, which takes up spare height and keeps the
    // choices close together at the top.
    grid->setRowStretch(grid->rowCount(), 1);
    return box;
}

QGroupBox* CCtrlTabALC::MakeLimiterBox() {
    QGroupBox* box = MakeGroup(kmEditorLiteral("ALC Limiter"), Body());
    m_alcArea.push_back(box);
    m_levels = new CSwitchGroup(this);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(22);
    grid->setVerticalSpacing(2);
    // The loop's number serves as the grid column, the index into the label tables and the
    // switch's position in m_levels. OnLevel relies on the last: position 1 means level 2.
    for (int level = 0; level < 2; ++level) {
        const ChoiceGroupEntry& entry = kChoices[level == 0 ? Level1Threshold : Level2Threshold];
        auto* levelSwitch =
            new CSwitch(CSwitch::Choice, QString::fromWCharArray(kAlcLimiterRangeLabels[size_t(level)]), box);
        m_levels->Add(levelSwitch);
        grid->addWidget(levelSwitch, 0, level);
        auto* group = new CSwitchGroup(this);
        QLabel* heading = Caption(QString::fromWCharArray(kAlcLimiterRangeHeadings[size_t(level)]), box);
        // The same indent as the threshold switches below, so that the heading lines up with them.
        heading->setContentsMargins(24, 0, 0, 2);
        group->AddCompanion(heading);
        grid->addWidget(heading, 1, level);
        int row = 2;
        for (const wchar_t* label : entry.labels) {
            auto* choice = new CSwitch(CSwitch::Choice, QString::fromWCharArray(label), box);
            group->Add(choice);
            auto* indented = new QHBoxLayout;
            indented->setContentsMargins(24, 0, 0, 0);
            indented->addWidget(choice);
            grid->addLayout(indented, row++, level);
        }
        m_choices[entry.choice] = group;
    }
    grid->setColumnStretch(1, 1);
    return box;
}

// Each request works on copies, and the stored values change only when it succeeds. A failed ALC
// request therefore leaves all four ALC bytes as they were, while a volume read just before it is
// kept.
void CCtrlTabALC::Read(CMicDevice& device, DspParams& values) {
    uint8_t volume = values[DspVolume];
    if (device.GetStatusDSP(volume) == S_OK)
        values[DspVolume] = volume;
    // Tested after the volume request; without an open device the ALC is not asked at all.
    if (device.IsOpen()) {
        uint8_t recovery = values[ALC_RECOVERY], mode = values[ALC_MODE], ref = values[ALC_REF_VALUE],
                current = values[ALC_VOLUME];
        if (device.GetStatusALC(recovery, mode, ref, current) == S_OK) {
            values[ALC_RECOVERY] = recovery;
            values[ALC_MODE] = mode;
            values[ALC_REF_VALUE] = ref;
            values[ALC_VOLUME] = current;
        }
    }
}

// Asks for the level only while the ALC is on. The answer does not come back here but through the
// model's levelRead signal, to ShowLevelRead.
void CCtrlTabALC::Tick() {
    if (kmAlcMode::FromByte(Value(ALC_MODE)).on)
        Model()->ReadLevel();
}

void CCtrlTabALC::ShowLevelRead(uint8_t current) {
    // Only the current level's text changes: the switches and their enabling stay
    // as the user left them.
    m_current->setText(LevelText(current));
}

void CCtrlTabALC::ShowValues() {
    ShowLevel(m_dsp, Value(DspVolume), LevelPosition(Value(DspVolume)));
    ShowLevel(m_ref, Value(ALC_REF_VALUE), LevelPosition(Value(ALC_REF_VALUE)));
    m_current->setText(LevelText(Value(ALC_VOLUME)));
    const kmAlcMode mode = kmAlcMode::FromByte(Value(ALC_MODE));
    m_mode->setChecked(mode.on);
    m_recovery->setChecked(kmAlcRecovery::FromByte(Value(ALC_RECOVERY)).on);
    ShowChoices();
    // This enables both threshold groups when the ALC is on, whichever level is in force. A click
    // in the other level's group is thus possible, and Threshold's `chosen` handles it by
    // switching the level.
    ApplyModeRule();
}

// Position and value are passed separately because they can differ: for the muted level the slider
// stands at its minimum while the text is made from the mute value.
void CCtrlTabALC::ShowLevel(const LevelColumn& column, uint8_t value, int64_t position) {
    column.slider->SetPosition(position);
    column.text->setText(LevelText(value));
}

void CCtrlTabALC::ShowChoices() {
    // All groups are refreshed, not just the one clicked, since a threshold of one level clears
    // the choice in the other level's group.
    for (const ChoiceGroupEntry& entry : kChoices)
        m_choices[entry.choice]->SetChosen(entry.shown(Value(entry.field)));
    m_levels->SetChosen(kmAlcMode::FromByte(Value(ALC_MODE)).limiterLevel2 ? 1 : 0);
}

// Enables everything that serves a running ALC, without regard to the limiter level.
// ApplyLevelRule narrows the two threshold groups afterwards, when the user changes the level.
void CCtrlTabALC::ApplyModeRule() {
    const bool on = kmAlcMode::FromByte(Value(ALC_MODE)).on;
    for (QWidget* w : m_alcArea)
        w->setEnabled(on);
    m_recovery->setEnabled(on);
    m_levels->SetEnabled(on);
    for (CSwitchGroup* group : m_choices)
        group->SetEnabled(on);
}

// Leaves only the threshold group of the level in force enabled. It does not look at whether the
// ALC is on, so it is called only from the handlers of switches that ApplyModeRule has enabled.
void CCtrlTabALC::ApplyLevelRule() {
    const bool level2 = kmAlcMode::FromByte(Value(ALC_MODE)).limiterLevel2;
    m_choices[Level1Threshold]->SetEnabled(!level2);
    m_choices[Level2Threshold]->SetEnabled(level2);
}

// The slider passes no command and sends the volume itself; the Normal and Mute buttons pass the
// device's own command for their level. The lambdas hold copies, so what is sent does not depend
// on later changes of the page.
void CCtrlTabALC::SetDspVolume(uint8_t volume, int64_t position, HRESULT (CMicDevice::*command)()) {
    SetValue(DspVolume, volume);
    ShowLevel(m_dsp, volume, position);
    if (command != nullptr)
        Send([command](CMicDevice& d) { return (d.*command)(); });
    else
        Send([volume](CMicDevice& d) { return d.SetDspVolume(volume); });
}

// Unlike the DSP volume, the reference has no separate commands for normal and mute: slider and
// buttons all send the level itself.
void CCtrlTabALC::SetReference(uint8_t reference, int64_t position) {
    SetValue(ALC_REF_VALUE, reference);
    ShowLevel(m_ref, reference, position);
    Send([reference](CMicDevice& d) { return d.SetAlcRefVolume(reference); });
}

void CCtrlTabALC::OnMode() {
    kmAlcMode mode = kmAlcMode::FromByte(Value(ALC_MODE));
    // The stored byte decides the new state, not the switch, which is then set to match. With the
    // ALC on, a click stores it as off, unchecks the switch, disables the recovery and limiter
    // areas and sends the byte.
    mode.on = !mode.on;
    SetValue(ALC_MODE, mode.ToByte());
    m_mode->setChecked(mode.on);
    ApplyModeRule();
    SendMode();
}

void CCtrlTabALC::OnRecovery() {
    kmAlcRecovery recovery = kmAlcRecovery::FromByte(Value(ALC_RECOVERY));
    recovery.on = !recovery.on;
    SetValue(ALC_RECOVERY, recovery.ToByte());
    m_recovery->setChecked(recovery.on);
    SendRecovery();
}

void CCtrlTabALC::OnChoice(Choice c, int index) {
    const ChoiceGroupEntry& entry = kChoices[c];
    // Must be read before SetValue, because choosing a threshold of the other level changes the
    // level in the same byte.
    const bool level2Before = kmAlcMode::FromByte(Value(ALC_MODE)).limiterLevel2;
    SetValue(entry.field, entry.chosen(Value(entry.field), static_cast<uint8_t>(index)));
    ShowChoices();
    // With level 1 in force, a click on the first level 2 threshold arrives as index 0. The byte
    // then holds level 2 and threshold 0, ShowChoices clears the level 1 group and marks the level
    // 2 switch, and the changed level disables the level 1 group here.
    if (kmAlcMode::FromByte(Value(ALC_MODE)).limiterLevel2 != level2Before)
        ApplyLevelRule();
    // The field tells which byte changed: waiting and speed are in the recovery byte, the recovery
    // gain and the thresholds in the mode byte.
    if (entry.field == ALC_RECOVERY)
        SendRecovery();
    else
        SendMode();
}

void CCtrlTabALC::OnLevel(int level) {
    kmAlcMode mode = kmAlcMode::FromByte(Value(ALC_MODE));
    mode.SetLimiterLevel2(level == 1);
    SetValue(ALC_MODE, mode.ToByte());
    // Changing the level can change which threshold the byte shows, so the groups are set again
    // from the new byte before it is sent.
    ShowChoices();
    ApplyLevelRule();
    SendMode();
}

// The on/off state, waiting and speed share this byte, so each change of one sends all three. It
// must be stored with SetValue first.
void CCtrlTabALC::SendRecovery() {
    const uint8_t recovery = Value(ALC_RECOVERY);
    Send([recovery](CMicDevice& d) { return d.SetAlcRecovery(recovery); });
}

// Sends the whole mode byte: on/off, recovery gain, limiter level and threshold together. The byte
// is copied before the lambda is made, so the command carries the state of this click.
void CCtrlTabALC::SendMode() {
    const uint8_t mode = Value(ALC_MODE);
    Send([mode](CMicDevice& d) { return d.SetAlcMode(mode); });
}
