/*
 * Builds a two-part view: a fixed command column at the left and a titled page stack that takes
 * the remaining width. The back button and Escape both end in backRequested, the exit button in
 * exitRequested; the view only emits these signals and leaves hiding itself or closing the program
 * to whoever is connected. The stack is empty after construction, so SetOptionsPage has to be
 * called before the right side shows a page.
 */
#include "CBackstageView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include "CLangManager.h"
#include "kmStudioAccessible.h"
#include "kmStudioIds.h"

CBackstageView::CBackstageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backstage"));
    kmStudioInstallAccessible(); // before the page tab is made
    setAutoFillBackground(false);
    const kmUi::ThemeColors& c = kmUi::Colors();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("backstageColumn"));
    column->setFixedWidth(200);
    auto* commands = new QVBoxLayout(column);
    commands->setContentsMargins(0, 12, 0, 12);
    commands->setSpacing(2);
    auto* back = new QPushButton(column);
    back->setObjectName(QStringLiteral("backstageBack"));
    back->setIcon(kmUi::SvgIcon(QStringLiteral(":/studio/icons/back.svg")));
    back->setIconSize(QSize(32, 32));
    back->setFlat(true);
    back->setToolTip(ResStr(kmId::TextMain));
    back->setAccessibleName(ResStr(kmId::TextMain));
    connect(back, &QPushButton::clicked, this, &CBackstageView::backRequested);
    commands->addWidget(back, 0, Qt::AlignLeft);
    commands->addSpacing(12);
    m_options = new QPushButton(column);
    m_options->setObjectName(QStringLiteral("backstageTab")); // the tab of its page, named before a query
    m_options->setText(ResStr(kmId::TextOptions));
    m_options->setCheckable(true);
    m_options->setChecked(true);
    commands->addWidget(m_options);
    auto* line = new QFrame(column);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("backstageLine"));
    commands->addWidget(line);
    m_exit = new QPushButton(ResStr(kmId::TextExit), column);
    connect(m_exit, &QPushButton::clicked, this, &CBackstageView::exitRequested);
    commands->addWidget(m_exit);
    commands->addStretch(1);
    layout->addWidget(column);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(36, 24, 36, 24);
    m_title = new QLabel(ResStr(kmId::TextOptions), right);
    m_title->setObjectName(QStringLiteral("backstageTitle"));
    rightLayout->addWidget(m_title);
    m_pages = new QStackedWidget(right);
    rightLayout->addWidget(m_pages, 1);
    layout->addWidget(right, 1);

    // The six colours are filled in by one arg call in the order of their markers. The back
    // button's rule names two ids and so outranks the general button rule: its padding is 4px 14px
    // and not 9px 24px.
    setStyleSheet(
        QStringLiteral("#backstageColumn { background: %1; }"
                       "#backstageColumn QPushButton { text-align: left; padding: 9px 24px; border: none;"
                       " color: %2; font-size: 11pt; background: transparent; }"
                       "#backstageColumn QPushButton:hover { background: %3; }"
                       "#backstageColumn QPushButton:checked { background: %4; color: %5; }"
                       "#backstageColumn QPushButton:focus { border-left: 3px solid %5; }"
                       "#backstageColumn #backstageBack { padding: 4px 14px; }"
                       "#backstageLine { color: %6; margin: 6px 20px; }"
                       "#backstageTitle { font-size: 20pt; color: %2; padding-bottom: 12px; }")
            .arg(c.accent.darker(170).name(), c.text.name(), c.accent.darker(130).name(), c.accent.name(),
                 c.accentText.name(), c.border.name()));
}

// The stack becomes the page's parent and deletes it with itself. A second call adds another page
// and shows it; the earlier one stays in the stack.
void CBackstageView::SetOptionsPage(QWidget* page) {
    m_pages->addWidget(page);
    m_pages->setCurrentWidget(page);
}

// The view lies over other widgets, so it fills its whole area itself; the automatic background is
// switched off in the constructor.
void CBackstageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kmUi::Colors().window);
}

// Escape pressed in a child arrives here only when that child leaves the key unhandled. Other keys
// go to the base class, which ignores them so that the parent widget can have them.
void CBackstageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        emit backRequested();
    else
        QWidget::keyPressEvent(event);
}
