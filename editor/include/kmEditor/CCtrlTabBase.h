// What every parameter page shares: its page bit and title, the settings it
// edits (a view over the editor's one parameter model, CParamModel), enabling,
// its reads from the microphone, the profile fill, and the look: the title in a
// header above the page's controls, a two-pixel frame in the border colour, the
// dark page background. A page lays its controls out in Body().
//
// Every user action follows one pattern: the page changes its byte in the model
// (and the bits it edits), shows it, and sends the set command with Send(): the
// model's link thread sends it and asks the microphone for its status, resetting
// the status when the command was rejected. The page keeps what the user set
// either way. Until a model is given the page edits a model of its own that has
// no link thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "kmEditor/CParamModel.h"
#include "kmEditorCore/DspParams.h"
#include "kmSupport/kmTypes.h"

class CMicDevice;
class CProfile;
class QGroupBox;
class QLabel;

class CCtrlTabBase : public QWidget {
    Q_OBJECT
public:
    // `reader`: the page's reads from the microphone (run on the link thread).
    CCtrlTabBase(uint32_t pageBit, int titleId, std::vector<kmMic::Field> fields, CParamModel::Reader reader,
                 QWidget* parent = nullptr);

    uint32_t PageBit() const { return m_pageBit; }
    int TitleId() const { return m_titleId; }
    QString Title() const;
    const std::vector<kmMic::Field>& Fields() const { return m_fields; }
    // The page's current byte of one of its settings.
    uint8_t Value(kmMic::Field f) const { return Model()->Value(f); }

    // Stores the flag and enables or disables every control of the page.
    virtual void EnablePage(bool enable);
    bool IsPageEnabled() const { return m_enabled; }
    // Reads the page's settings from the microphone through the model's link
    // thread; they show when they have come back (a read that fails leaves the
    // page's previous bytes).
    void Load();
    CParamModel::Reader Reader() const { return m_reader; }
    // The page's settings that the model has, into the profile record as "%d".
    void Fill(CProfile& profile, int model) const;
    // Before a profile apply or a device reset: the page drops its bytes and is disabled.
    virtual void Freeze();
    // Every second while the frame's timer runs (the level page's live read-out).
    virtual void Tick() {}

    // The model the page shows and edits; its link thread takes the page's commands.
    void SetModel(CParamModel* model);
    CParamModel* Model() const { return m_model != nullptr ? m_model : &m_ownModel; }

    QWidget* Body() const { return m_body; }

    // A titled group of controls in the pages' look, its title in the caption colour.
    static QGroupBox* MakeGroup(const QString& title, QWidget* parent);
    // The large bold text of a slider's value, centred, wide enough for `widest`.
    static QLabel* MakeValueText(const QString& widest, QWidget* parent);

protected:
    // Shows the page's bytes in its controls (after a load or a freeze).
    virtual void ShowValues() {}
    // After SetModel: a page that watches more of the model than its bytes connects here.
    virtual void ModelChanged() {}
    void SetValue(kmMic::Field f, uint8_t v) { Model()->SetValue(f, v); }
    // One set command on the link thread, then the status check (GetLastStatus,
    // and ResetStatus when it fails); the model tells the result.
    void Send(std::function<HRESULT(CMicDevice&)> command);

    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_pageBit;
    int m_titleId;
    std::vector<kmMic::Field> m_fields;
    CParamModel::Reader m_reader;
    mutable CParamModel m_ownModel; // until SetModel
    CParamModel* m_model = nullptr;
    bool m_enabled = true;
    QWidget* m_header;
    QWidget* m_body;
};
