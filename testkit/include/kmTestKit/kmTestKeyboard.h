// Keyboard walks of a window in a Qt Widgets test (header only: the kit itself
// has no Qt). Call on the UI thread of a test that links Qt6::Test.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace kmtest {

// The widget that has the keyboard focus now, or null.
inline QWidget* Focus() {
    return QApplication::focusWidget();
}

// Every widget Tab reaches from the window's focus, once round (until the focus
// comes back, leaves the window, or 400 steps). A widget may keep the focus for a
// few presses (a label's links, one by one) before it passes it on.
inline std::set<QWidget*> TabRound(QWidget* window) {
    std::set<QWidget*> reached;
    QWidget* last = nullptr;
    int held = 0;
    for (int i = 0; i < 400; ++i) {
        // The window's own focus: its place is kept while another window is active a moment.
        QWidget* now = window->focusWidget();
        if (now == nullptr || (now == last && ++held > 8) || (now != last && !reached.insert(now).second))
            break;
        if (now != last)
            held = 0;
        last = now;
        QTest::keyClick(now, Qt::Key_Tab);
    }
    return reached;
}

// Activates the window and gives its first control the focus, as Tab would;
// false when the window did not become active.
inline bool FocusFirstControl(QWidget* window) {
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    QWidget* first = window->nextInFocusChain();
    while (first != window &&
           !((first->focusPolicy() & Qt::TabFocus) && first->isVisible() && first->isEnabled()))
        first = first->nextInFocusChain();
    first->setFocus(Qt::TabFocusReason);
    return true;
}

// Pixels that change plainly (a channel by 80 or more) between two pictures of a control.
inline int PlainChanges(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                           std::abs(p.blue() - q.blue())}) >= 80;
        }
    return n;
}

} // namespace kmtest
