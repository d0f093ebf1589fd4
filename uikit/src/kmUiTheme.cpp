/*
 * Defines the dark colours once and derives both the application palette and the style sheet from
 * them. ApplyDarkTheme installs style, palette and sheet in that order, while custom painting
 * reads the same values through Colors. A changed colour therefore reaches all of these, apart
 * from the few shades computed or written out in DarkPalette.
 */
#include <kmUiKit/kmUiTheme.h>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace kmUi {

const ThemeColors& Colors() {
    // The values fill ThemeColors by position, so their order must match the struct's members; a
    // member added in the middle of one list alone shifts every later colour. Built at the first
    // call, the object lasts until the program ends, so the reference may be kept.
    static const ThemeColors colors{
        QColor(37, 37, 37),    QColor(30, 30, 30),    QColor(48, 48, 48),    QColor(62, 62, 62),
        QColor(222, 222, 222), QColor(160, 160, 160), QColor(110, 110, 110), QColor(61, 143, 214),
        QColor(255, 255, 255), QColor(58, 58, 58),    QColor(230, 170, 60),  QColor(220, 80, 70),
    };
    return colors;
}

static QPalette DarkPalette() {
    const ThemeColors& c = Colors();
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.panel);
    p.setColor(QPalette::AlternateBase, c.raised);
    p.setColor(QPalette::ToolTipBase, c.raised);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.textDim);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.raised);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, c.accentText);
    // The factor is a percentage of brightness: 130 lifts the border's 62 to about 80, while
    // darker(130) below divides, taking the panel's 30 to about 23.
    p.setColor(QPalette::Light, c.border.lighter(130));
    p.setColor(QPalette::Midlight, c.border);
    p.setColor(QPalette::Mid, c.raised);
    p.setColor(QPalette::Dark, c.panel.darker(130));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, c.accent);
    p.setColor(QPalette::HighlightedText, c.accentText);
    p.setColor(QPalette::Link, c.accent.lighter(130));
    p.setColor(QPalette::LinkVisited, c.accent);
    // The calls above set a role for all colour groups, so these disabled overrides must come
    // after them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.textDisabled);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.border);
    return p;
}

// The numbered places are filled in one pass from the list at the end, so its order matters.
// Colours go in as text such as #dedede; the checked background carries alpha 70 and becomes
// #463d8fd6, alpha first. Where several button states hold at once, the later rule wins, so the
// order of the lines is part of the look.
QString StyleSheet() {
    const ThemeColors& c = Colors();
    // Only what the palette cannot say: tooltips, thin borders, the tool buttons'
    // states, and a focus that shows on the dark background (the keyboard's place).
    return QStringLiteral("QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 3px; }"
                          "QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 2px; }"
                          "QToolButton:hover { background: %4; border-color: %3; }"
                          "QToolButton:checked { background: %5; border-color: %6; }"
                          "QToolButton:pressed { background: %6; }"
                          "QToolButton:focus { border-color: %6; background: %4; }"
                          "QStatusBar { color: %7; }"
                          "QStatusBar::item { border: none; }")
        .arg(c.text.name(), c.raised.name(), c.border.name(), c.hover.name(),
             QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 70).name(QColor::HexArgb),
             c.accent.name(), c.textDim.name());
}

void ApplyDarkTheme(QApplication& app) {
    // An unavailable style gives null; the current one then stays and the colours still apply. The
    // application takes ownership of the style, so it is not deleted here.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        app.setStyle(fusion);
    }
    app.setPalette(DarkPalette());
    app.setStyleSheet(StyleSheet());
}

} // namespace kmUi
