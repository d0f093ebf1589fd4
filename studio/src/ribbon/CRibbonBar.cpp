/*
 * Builds the ribbon from a tab row above a stack of pages and keeps a lookup from ids to controls.
 * AddCategory makes a tab and its page, AddPanel puts panels on that page, and Register records
 * controls so that the typed getters can find them later. One index links a category's entry in
 * m_categories, its button in the tab group and its page in the stack, so categories have to be
 * added to all three in the same order. SetCurrentCategory is where tab, focus policy and page are
 * changed together.
 */
#include "CRibbonBar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <kmUiKit/kmUiTheme.h>

#include "CRibbonColorButton.h"
#include "CRibbonKeyTips.h"
#include "CRibbonPaletteButton.h"
#include "CRibbonPanel.h"
#include "kmStudioAccessible.h"

CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ribbon"));
    kmStudioInstallAccessible(); // before the tabs are made: their interface is kept from the first query
    const kmUi::ThemeColors& c = kmUi::Colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ribbonTabs"));
    m_tabs = new QHBoxLayout(header);
    m_tabs->setContentsMargins(0, 0, 8, 0);
    m_tabs->setSpacing(2);
    m_main = new QPushButton(header);
    m_main->setObjectName(QStringLiteral("ribbonMain"));
    m_main->setCursor(Qt::PointingHandCursor);
    // Tab reaches the main button, the tabs and the commands; a click leaves the focus where it was.
    m_main->setFocusPolicy(Qt::TabFocus);
    connect(m_main, &QPushButton::clicked, this, &CRibbonBar::mainButtonClicked);
    m_tabs->addWidget(m_main);
    m_tabs->addSpacing(6);
    // This stretch stays the last item of the row; AddCategory inserts before it, which keeps the
    // tabs at the left.
    m_tabs->addStretch(1);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    layout->addWidget(header);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("ribbonPages"));
    m_pages->setFixedHeight(108);
    layout->addWidget(m_pages);

    // A single arg call fills the ten markers at once, and Qt reads %10 as marker ten, not as %1
    // and a zero. %2 and %10 are both the accent colour.
    setStyleSheet(
        QStringLiteral(
            "#ribbonTabs { background: %1; }"
            "#ribbonMain { background: %2; color: %3; border: none; padding: 5px 20px; font-weight: bold;"
            " border-top-left-radius: 3px; border-top-right-radius: 3px; margin-top: 4px; }"
            "#ribbonMain:hover { background: %4; }"
            "#ribbonTabs QToolButton { color: %5; background: transparent; border: 1px solid transparent;"
            " border-bottom: none; padding: 5px 16px; margin-top: 4px;"
            " border-top-left-radius: 3px; border-top-right-radius: 3px; }"
            "#ribbonTabs QToolButton:hover { color: %6; background: %7; }"
            "#ribbonTabs QToolButton:checked { color: %6; background: %8; border-color: %9; }"
            "#ribbonTabs QToolButton:focus { border: 2px solid %10; border-bottom: none; }"
            "#ribbonMain:focus { border: 2px solid %6; }"
            "#ribbonPages { background: %8; border-top: 1px solid %9; border-bottom: 1px solid %9; }"
            "#ribbonPage { background: %8; }"
            "#ribbonPanelCaption { color: %5; font-size: 8pt; }"
            "#ribbon QComboBox { min-height: 20px; }"
            // The keyboard's place, plain on the dark ribbon: the style's own marks are faint there.
            "#ribbon QSlider, #ribbon QCheckBox { border: 1px solid transparent; border-radius: 3px; }"
            "#ribbon QSlider:focus, #ribbon QCheckBox:focus { border-color: %10; }")
            .arg(c.window.name(), c.accent.name(), c.accentText.name(), c.accent.lighter(115).name(),
                 c.textDim.name(), c.text.name(), c.hover.name(), QColor(43, 43, 43).name(), c.border.name(),
                 c.accent.name()));
    m_keyTips = new CRibbonKeyTips(*this);
}

void CRibbonBar::SetMainButton(const QString& label, const QString& tooltip, const QString& description) {
    // remove works in place, so it needs a copy of the label: "&File" becomes "File". The tooltip
    // is rich text, hence the escaping: a "<" in the texts would otherwise be read as a tag.
    QString text = label;
    m_main->setText(text.remove(QLatin1Char('&')));
    m_main->setToolTip(
        QStringLiteral("<b>%1</b><br>%2").arg(tooltip.toHtmlEscaped(), description.toHtmlEscaped()));
    m_main->setStatusTip(description);
}

int CRibbonBar::AddCategory(unsigned id, const QString& title) {
    auto* tab = new QToolButton(this);
    tab->setObjectName(QStringLiteral("ribbonTab"));
    tab->setText(title);
    tab->setCheckable(true);
    tab->setFocusPolicy(Qt::NoFocus); // until it is the current tab
    tab->setAutoRaise(true);
    const int index = static_cast<int>(m_categories.size());
    m_tabGroup->addButton(tab, index);
    // Tabs go after the main button and before the stretch.
    m_tabs->insertWidget(m_tabs->count() - 1, tab);
    // A window narrower than the panels clips them at the right instead of
    // squeezing their labels.
    auto* clip = new QScrollArea(m_pages);
    clip->setFrameShape(QFrame::NoFrame);
    clip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clip->setWidgetResizable(true);
    clip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    clip->setFocusPolicy(Qt::NoFocus); // Tab goes from the tab to its commands
    auto* page = new QWidget(clip);
    page->setObjectName(QStringLiteral("ribbonPage"));
    auto* panels = new QHBoxLayout(page);
    panels->setContentsMargins(4, 0, 4, 0);
    panels->setSpacing(0);
    panels->addStretch(1);
    clip->setWidget(page);
    m_pages->addWidget(clip);
    // clicked comes from the user and not from setChecked, so SetCurrentCategory can check the tab
    // without being called again.
    connect(tab, &QToolButton::clicked, this, [this, index] { SetCurrentCategory(index); });
    m_categories.push_back({id, tab, page, panels, {}});
    // The entry has to be stored first, because SetCurrentCategory reads the tab from
    // m_categories. The first category becomes the current one; later ones leave the choice alone.
    if (index == 0)
        SetCurrentCategory(0);
    return index;
}

// A category index that does not exist throws from at(). The new panel goes before the page's
// closing stretch, so panels line up from the left in the order of the calls.
CRibbonPanel* CRibbonBar::AddPanel(int category, unsigned, const QString& caption) {
    Category& cat = m_categories.at(static_cast<size_t>(category));
    auto* panel = new CRibbonPanel(caption, cat.page);
    cat.panels->insertWidget(cat.panels->count() - 1, panel);
    cat.panelList.push_back(panel);
    return panel;
}

// Page and category indices agree, so the stack gives the answer; it is -1 while there are no
// categories.
int CRibbonBar::CurrentCategory() const {
    return m_pages->currentIndex();
}

// The tab is checked first: the exclusive group then unchecks the old one, and the loop depends on
// that to leave a single tab reachable with the Tab key.
void CRibbonBar::SetCurrentCategory(int index) {
    if (index < 0 || index >= CategoryCount())
        return;
    m_categories[static_cast<size_t>(index)].tab->setChecked(true);
    // Tab reaches the current tab (as a tab bar's), the arrows the others.
    for (const Category& category : m_categories)
        category.tab->setFocusPolicy(category.tab->isChecked() ? Qt::TabFocus : Qt::NoFocus);
    m_pages->setCurrentIndex(index);
}

QString CRibbonBar::CategoryTitle(int index) const {
    return m_categories.at(static_cast<size_t>(index)).tab->text();
}

QAbstractButton* CRibbonBar::CategoryTab(int index) const {
    return m_categories.at(static_cast<size_t>(index)).tab;
}

std::vector<CRibbonPanel*> CRibbonBar::Panels(int category) const {
    return m_categories.at(static_cast<size_t>(category)).panelList;
}

// Id 0 is not recorded; registering an id again replaces its earlier element.
void CRibbonBar::Register(unsigned id, QWidget* element) {
    if (id != 0)
        m_elements[id] = element;
}

QWidget* CRibbonBar::Element(unsigned id) const {
    auto found = m_elements.find(id);
    return found == m_elements.end() ? nullptr : found->second;
}

// Null both for an unknown id and for an element of another type, since qobject_cast accepts null;
// the two getters below work the same way.
QAbstractButton* CRibbonBar::Button(unsigned id) const {
    return qobject_cast<QAbstractButton*>(Element(id));
}

CRibbonColorButton* CRibbonBar::ColorButton(unsigned id) const {
    return qobject_cast<CRibbonColorButton*>(Element(id));
}

CRibbonPaletteButton* CRibbonBar::PaletteButton(unsigned id) const {
    return qobject_cast<CRibbonPaletteButton*>(Element(id));
}

// The registered element may be the combo box itself or a widget around it. A combo box found
// inside comes first, and the element itself is tried next.
QComboBox* CRibbonBar::Combo(unsigned id) const {
    if (QWidget* element = Element(id))
        return element->findChild<QComboBox*>() ? element->findChild<QComboBox*>()
                                                : qobject_cast<QComboBox*>(element);
    return nullptr;
}

// Looks the other way round from Combo: the element itself first, then its children.
QSlider* CRibbonBar::Slider(unsigned id) const {
    if (QWidget* element = Element(id))
        return qobject_cast<QSlider*>(element) ? qobject_cast<QSlider*>(element)
                                               : element->findChild<QSlider*>();
    return nullptr;
}
