/*
 * Joins switches into one choice: a switch gets its index from the order in which it is added, a
 * click on it is passed on as that index, and the checked one is set and read by it.
 */
#include "kmEditor/CSwitchGroup.h"

#include "kmEditor/CSwitch.h"

int CSwitchGroup::Add(CSwitch* button) {
    const int index = Count();
    m_buttons.push_back(button);
    button->SetGroup(this);
    connect(button, &CSwitch::clicked, this, [this, index] { emit clicked(index); });
    return index;
}

// An index outside the group, such as -1, unchecks all of them.
void CSwitchGroup::SetChosen(int index) {
    for (int i = 0; i < Count(); ++i)
        m_buttons[static_cast<size_t>(i)]->setChecked(i == index);
}

int CSwitchGroup::Chosen() const {
    for (int i = 0; i < Count(); ++i)
        if (m_buttons[static_cast<size_t>(i)]->isChecked())
            return i;
    return -1;
}

void CSwitchGroup::SetEnabled(bool enabled) {
    for (CSwitch* b : m_buttons)
        b->setEnabled(enabled);
    for (QWidget* w : m_companions)
        w->setEnabled(enabled);
}
