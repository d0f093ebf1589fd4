// The equaliser panel: the five band windows side by side, and behind them a
// frame, a vertical rule between the bands, two horizontal rules around the
// row of frequency lists and, between those rules, the column frequencies
// "500", "750", ... (covered by the lists). One band window at a time is
// marked as selected: the first after a load, afterwards the one the user
// pressed.
#pragma once

#include <QWidget>

#include <array>

#include "kmEditorCore/kmDspModel.h"

class CEQBandExWnd;

class CEQExWnd : public QWidget {
    Q_OBJECT
public:
    explicit CEQExWnd(QWidget* parent = nullptr);

    CEQBandExWnd* Band(int index) const { return m_bands.at(static_cast<size_t>(index)); }
    int SelectedBand() const { return m_selected; }
    void SelectBand(int index);
    // Space between the panel's bottom edge and the band windows' last row.
    static int RowsBottomInset();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<CEQBandExWnd*, KM_EQ_BANDS> m_bands{};
    int m_selected = 0;
};
