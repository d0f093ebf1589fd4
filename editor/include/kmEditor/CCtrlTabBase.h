// What every parameter page shares: its page bit and title, its own copy of
// the settings it edits (one byte per setting), enabling, loading from the
// microphone, the profile fill, and the look: the title in a header above the
// page's controls, a two-pixel frame in the border colour, the dark page
// background. A page lays its controls out in Body().
//
// Every user action follows one pattern: the page changes its byte (and the
// bits it edits), shows it, sends the set command with Send(), which asks the
// microphone for its status and resets the status when the command was
// rejected. The page keeps what the user set either way.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "kmEditorCore/DspParams.h"
#include "kmSupport/kmTypes.h"

class CMicDevice;
class CProfile;
class QGroupBox;
class QLabel;

class CCtrlTabBase : public QWidget {
    Q_OBJECT
public:
    CCtrlTabBase(uint32_t pageBit, int titleId, std::vector<kmMic::Field> fields, QWidget* parent = nullptr);

    uint32_t PageBit() const { return m_pageBit; }
    int TitleId() const { return m_titleId; }
    QString Title() const;
    const std::vector<kmMic::Field>& Fields() const { return m_fields; }
    // The page's current byte of one of its settings.
    uint8_t Value(kmMic::Field f) const { return m_values[f]; }

    // Stores the flag and enables or disables every control of the page.
    virtual void EnablePage(bool enable);
    bool IsPageEnabled() const { return m_enabled; }
    // Reads the page's settings from the microphone and shows them; a read that
    // fails leaves the page's previous bytes.
    virtual void Load(CMicDevice& device) = 0;
    // The page's settings that the model has, into the profile record as "%d".
    void Fill(CProfile& profile, int model) const;
    // Before a profile apply or a device reset: the page drops its bytes and is disabled.
    virtual void Freeze();
    // Every second while the frame's timer runs (the level page's live read-out).
    virtual void Tick(CMicDevice& /*device*/) {}

    // The microphone the page's actions go to; without one an action only changes the page.
    void SetDevice(CMicDevice* device) { m_device = device; }
    CMicDevice* Device() const { return m_device; }

    QWidget* Body() const { return m_body; }

    // A titled group of controls in the pages' look, its title in the caption colour.
    static QGroupBox* MakeGroup(const QString& title, QWidget* parent);
    // The large bold text of a slider's value, centred, wide enough for `widest`.
    static QLabel* MakeValueText(const QString& widest, QWidget* parent);

protected:
    // Shows the page's bytes in its controls (after a load or a freeze).
    virtual void ShowValues() {}
    void SetValue(kmMic::Field f, uint8_t v) { m_values[f] = v; }
    // One set command, then the status check: GetLastStatus, and ResetStatus
    // when it fails. Returns the status check's result (E_NOINTERFACE without a
    // connection, where every command returns at once).
    HRESULT Send(const std::function<HRESULT(CMicDevice&)>& command);

    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_pageBit;
    int m_titleId;
    std::vector<kmMic::Field> m_fields;
    DspParams m_values;
    bool m_enabled = true;
    CMicDevice* m_device = nullptr;
    QWidget* m_header;
    QWidget* m_body;
};
