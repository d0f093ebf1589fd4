/*
 * Turns the rows of the ribbon table into live widgets. Categories are added first, then one pass
 * over the table creates each panel at its first row and puts the row's widget into it. User
 * actions on the widgets end in the ribbon's commandTriggered signal with the id of the row; a
 * menu button emits nothing itself. The widgets' values are not sent along, so a receiver has to
 * read them from the widget registered under that id.
 */
#include "kmRibbonBuild.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

#include <map>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "CLangManager.h"
#include "kmRibbonTable.h"
#include "ribbon/CRibbonBar.h"
#include "ribbon/CRibbonColorButton.h"
#include "ribbon/CRibbonKeyTips.h"
#include "ribbon/CRibbonPaletteButton.h"
#include "ribbon/CRibbonPanel.h"

namespace {

// The label alone, the description alone, or both as rich text with the label in bold. Only the
// combined form is HTML, so only there are the texts escaped; a "<" in a label would otherwise be
// taken for a tag.
QString Tooltip(const kmRibbonElement& e) {
    const QString label = ResStr(e.label).remove(QLatin1Char('&'));
    if (e.desc == 0)
        return label;
    if (label.isEmpty())
        return ResStr(e.desc);
    return QStringLiteral("<b>%1</b><br>%2").arg(label.toHtmlEscaped(), ResStr(e.desc).toHtmlEscaped());
}

// A label as a screen reader says it: without the mnemonic mark and a closing colon.
QString AccessibleName(QString label) {
    label.remove(QLatin1Char('&'));
    label = label.trimmed();
    if (label.endsWith(QLatin1Char(':')))
        label.chop(1);
    return label;
}

// The opacity items: the accent colour over a checkerboard at that opacity,
// drawn at twice the size so that they stay sharp on scaled screens.
QPixmap OpacityImage(int percent) {
    // 64 pixels at ratio 2 give a drawing area of 32 by 32 units. The box starts at 2 and is 28
    // wide, which is exactly four checkerboard cells of 7.
    const kmUi::ThemeColors& c = kmUi::Colors();
    QPixmap image(64, 64);
    image.setDevicePixelRatio(2.0);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRect box(2, 2, 28, 28);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            p.fillRect(QRect(box.left() + x * 7, box.top() + y * 7, 7, 7),
                       (x + y) % 2 ? QColor(90, 90, 90) : QColor(200, 200, 200));
    QColor fill = c.accent;
    fill.setAlphaF(percent / 100.0f);
    p.fillRect(box, fill);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(222, 222, 222), 1));
    // Moved out by half a unit, the outline runs from 1.5 to 30.5. A pen of width 1 then covers 1
    // to 2 and 30 to 31, just around the box and not over its colour.
    p.drawRoundedRect(QRectF(box).adjusted(-0.5, -0.5, 0.5, 0.5), 2, 2);
    return image;
}

// Makes the widget of one table row as a child of the panel. For a combo or a slider the result is
// a container, so that container, and not the QComboBox or QSlider inside it, is what gets
// registered under the id; code that needs the control has to look for it among the children.
QWidget* MakeElement(CRibbonBar& ribbon, const kmRibbonElement& e, QWidget* parent) {
    const QString label = ResStr(e.label);
    const QString image = kmRibbonImage(e.category, e.image);
    const unsigned id = e.id;
    // The id is copied, as the lambda outlives this call; the ribbon is held by reference. The
    // ribbon is also the context object of the connections, so they end when it is destroyed.
    auto emitCommand = [&ribbon, id] { emit ribbon.commandTriggered(id); };
    switch (e.kind) {
    case kmRibbonKind::Label: {
        auto* text = new QLabel(label, parent);
        text->setMinimumHeight(22);
        return text;
    }
    case kmRibbonKind::Combo: {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        QLabel* caption = label.isEmpty() ? nullptr : new QLabel(label, box);
        if (caption != nullptr)
            row->addWidget(caption);
        auto* combo = new QComboBox(box);
        if (caption != nullptr)
            caption->setBuddy(combo); // on Linux a screen reader names a list by its label
        combo->setEditable(false);
        combo->setFixedWidth(200);
        combo->setToolTip(Tooltip(e));
        combo->setStatusTip(ResStr(e.desc));
        // A list without a label of its own is named by the label the table puts beside it.
        combo->setAccessibleName(AccessibleName(label.isEmpty() ? ResStr(e.desc) : label));
        for (const kmComboItem& item : kmComboItems(e.id))
            combo->addItem(item.text, item.data);
        // activated fires only for a choice by the user, also when the same item is chosen again.
        // Setting the index from code emits no command.
        QObject::connect(combo, &QComboBox::activated, &ribbon, emitCommand);
        row->addWidget(combo);
        return box;
    }
    case kmRibbonKind::Slider: {
        auto* box = new QWidget(parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        auto* slider = new QSlider(Qt::Horizontal, box);
        slider->setRange(0, 1000);
        slider->setPageStep(100);
        slider->setSingleStep(10);
        slider->setFixedWidth(220);
        slider->setAccessibleName(LangMgr().Literal("Output volume"));
        slider->setToolTip(LangMgr().Literal("Output volume"));
        auto zoom = [box, slider](const QString& svg, int step) {
            auto* button = new QToolButton(box);
            button->setIcon(kmUi::SvgIcon(svg));
            button->setIconSize(QSize(12, 12));
            button->setAutoRaise(true);
            button->setFocusPolicy(Qt::TabFocus);
            const QString name = LangMgr().Literal(step < 0 ? "Volume down" : "Volume up");
            button->setAccessibleName(name);
            button->setToolTip(name);
            // The step goes through setValue, so it is clamped to the range and reported by
            // valueChanged: 950 plus 100 ends at 1000 and emits one command, while a click at 1000
            // changes nothing and emits none.
            QObject::connect(button, &QToolButton::clicked, slider,
                             [slider, step] { slider->setValue(slider->value() + step); });
            return button;
        };
        row->addWidget(zoom(QStringLiteral(":/studio/icons/zoom-out.svg"), -100));
        row->addWidget(slider);
        row->addWidget(zoom(QStringLiteral(":/studio/icons/zoom-in.svg"), 100));
        // A change made by the user is a command; while the knob is dragged the
        // command comes once, when it is let go.
        QObject::connect(slider, &QSlider::valueChanged, &ribbon, [slider, emitCommand](int) {
            if (!slider->isSliderDown())
                emitCommand();
        });
        // Needed because the handler above stays silent during a drag. It also emits when the knob
        // is let go where it started.
        QObject::connect(slider, &QSlider::sliderReleased, &ribbon, emitCommand);
        return box;
    }
    case kmRibbonKind::Check: {
        auto* check = new QCheckBox(label, parent);
        check->setToolTip(Tooltip(e));
        check->setStatusTip(ResStr(e.desc));
        check->setFocusPolicy(Qt::TabFocus);
        // clicked, unlike toggled, does not fire on setChecked, so the state can be updated from
        // code without sending the command back. The toggle buttons below rely on the same.
        QObject::connect(check, &QCheckBox::clicked, &ribbon, emitCommand);
        return check;
    }
    case kmRibbonKind::Color:
    case kmRibbonKind::ColorSmall: {
        auto* button = new CRibbonColorButton(e.kind == kmRibbonKind::Color ? CRibbonButton::Size::Large
                                                                            : CRibbonButton::Size::Small,
                                              label, image, parent);
        button->setToolTip(Tooltip(e));
        button->setStatusTip(ResStr(e.desc));
        QObject::connect(button, &CRibbonColorButton::colorChosen, &ribbon, emitCommand);
        return button;
    }
    case kmRibbonKind::Toggle:
    case kmRibbonKind::ToggleSmall: {
        auto* button = new CRibbonButton(e.kind == kmRibbonKind::Toggle ? CRibbonButton::Size::Large
                                                                        : CRibbonButton::Size::Small,
                                         label, image, parent);
        button->setCheckable(true);
        button->setToolTip(Tooltip(e));
        button->setStatusTip(ResStr(e.desc));
        QObject::connect(button, &QToolButton::clicked, &ribbon, emitCommand);
        return button;
    }
    case kmRibbonKind::Button: {
        auto* button = new CRibbonButton(CRibbonButton::Size::Large, label, image, parent);
        button->setToolTip(Tooltip(e));
        button->setStatusTip(ResStr(e.desc));
        QObject::connect(button, &QToolButton::clicked, &ribbon, emitCommand);
        return button;
    }
    case kmRibbonKind::Menu: {
        // The menu opens on a click; its entries carry the commands.
        auto* button = new CRibbonButton(CRibbonButton::Size::Large, label, image, parent);
        button->SetHasArrow(true);
        button->setToolTip(Tooltip(e));
        button->setStatusTip(ResStr(e.desc));
        button->setPopupMode(QToolButton::InstantPopup);
        // The menu starts empty and belongs to the button. Having it from the start matters to
        // screen readers: CRibbonButtonAccessible picks its role by whether a menu exists when it
        // is constructed.
        button->setMenu(new QMenu(button));
        return button;
    }
    case kmRibbonKind::Palette: {
        std::vector<CRibbonPaletteButton::Item> items;
        // The number is the item's data and also sets the image: 50 gives the text "50 %" and an
        // accent fill at half opacity.
        for (int value : kmOpacityValues())
            items.push_back({value, QStringLiteral("%1 %").arg(value), OpacityImage(value)});
        auto* button = new CRibbonPaletteButton(label, image, std::move(items), parent);
        button->setToolTip(Tooltip(e));
        button->setStatusTip(ResStr(e.desc));
        QObject::connect(button, &CRibbonPaletteButton::itemChosen, &ribbon, emitCommand);
        return button;
    }
    }
    // Reached only by a kind without a case above; kmBuildRibbon then gives up and returns false.
    return nullptr;
}

} // namespace

bool kmBuildRibbon(CRibbonBar& ribbon) {
    ribbon.SetMainButton(ResStr(3320), ResStr(3320), ResStr(3321));
    // From a category's text id to the index AddCategory returned. It must be filled before the
    // table is walked, since at() below throws for a category that is not in kmRibbonCategories().
    std::map<unsigned, int> categories;
    for (unsigned category : kmRibbonCategories())
        categories[category] = ribbon.AddCategory(category, ResStr(category));
    std::map<std::pair<unsigned, unsigned>, CRibbonPanel*> panels;
    for (const kmRibbonElement& e : kmRibbonTable()) {
        // A reference into the map: a pair seen for the first time starts as nullptr, and the
        // assignment below stores the new panel for later rows. Panels are thus added in the order
        // in which the table first names them.
        CRibbonPanel*& panel = panels[{e.category, e.panel}];
        if (panel == nullptr)
            panel = ribbon.AddPanel(categories.at(e.category), e.panel, ResStr(e.panel));
        QWidget* element = MakeElement(ribbon, e, panel);
        // Elements made so far stay in the ribbon, and no key tips are assigned.
        if (element == nullptr)
            return false;
        panel->Add(e.column, element);
        // Labels get here too, all with id 0, so that id does not identify one widget.
        ribbon.Register(e.id, element);
    }
    // Runs after the loop, when the elements are all registered.
    ribbon.KeyTips()->Assign();
    return true;
}
