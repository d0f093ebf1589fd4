// A group of switches of which at most one is on: the choices of one setting
// (a filter's frequency, the ALC waiting time). The n-th switch added stands for
// choice n. The group does not change the switches on a click: it reports the
// choice and the page shows what it decided with SetChosen.
#pragma once

#include <QObject>

#include <vector>

class CSwitch;
class QWidget;

class CSwitchGroup : public QObject {
    Q_OBJECT
public:
    explicit CSwitchGroup(QObject* parent = nullptr) : QObject(parent) {}

    // Adds a switch; returns its index.
    int Add(CSwitch* button);
    // Labels or other widgets that are enabled and disabled with the switches.
    void AddCompanion(QWidget* widget) { m_companions.push_back(widget); }
    // Switches on the choice `index` and every other off; -1 (or any index
    // outside the group) switches all off.
    void SetChosen(int index);
    // The index of the switch that is on, -1 for none.
    int Chosen() const;
    void SetEnabled(bool enabled);
    int Count() const { return static_cast<int>(m_buttons.size()); }
    CSwitch* Button(int index) const { return m_buttons.at(static_cast<size_t>(index)); }

signals:
    // The user clicked choice `index` (whatever the switches show).
    void clicked(int index);

private:
    std::vector<CSwitch*> m_buttons;
    std::vector<QWidget*> m_companions;
};
