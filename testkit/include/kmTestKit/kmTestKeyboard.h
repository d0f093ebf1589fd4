// Keyboard walks of a window in a Qt Widgets test (header only: the kit itself
// has no Qt). Call on the UI thread of a test that links Qt6::Test.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <set>

namespace kmtest {

// The widget that has the keyboard focus now, or null.
inline QWidget* Focus() {
    return QApplication::focusWidget();
}

// Every widget Tab reaches from the focus, once round (until the focus comes
// back, leaves the window, or 400 steps).
inline std::set<QWidget*> TabRound(QWidget* window) {
    std::set<QWidget*> reached;
    for (int i = 0; i < 400; ++i) {
        QWidget* now = Focus();
        if (now == nullptr || !reached.insert(now).second)
            break;
        QTest::keyClick(now, Qt::Key_Tab);
        if (Focus() != nullptr && Focus()->window() != window)
            break;
    }
    return reached;
}

} // namespace kmtest
