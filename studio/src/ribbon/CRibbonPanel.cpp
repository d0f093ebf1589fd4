/*
 * Builds the panel from nested layouts: a row of column boxes that takes the spare height, and the
 * caption below it. Add finds or creates the box for a column key, appends the element there and
 * records it for Elements, while paintEvent draws the separator at the right edge.
 */
#include "CRibbonPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <kmUiKit/kmUiTheme.h>

CRibbonPanel::CRibbonPanel(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 7, 2);
    outer->setSpacing(2);
    m_columns = new QHBoxLayout;
    m_columns->setSpacing(4);
    outer->addLayout(m_columns, 1);
    m_caption = new QLabel(caption, this);
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setObjectName(QStringLiteral("ribbonPanelCaption"));
    outer->addWidget(m_caption);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QString CRibbonPanel::Caption() const {
    return m_caption->text();
}

void CRibbonPanel::Add(int column, QWidget* element) {
    QWidget* box = nullptr;
    for (const Column& existing : m_keys)
        if (existing.key == column)
            box = existing.box;
    // The key is only a label, not a position: Add(5, a) and then Add(2, b) put column 5 to the
    // left of column 2.
    if (box == nullptr) {
        box = new QWidget(this);
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        m_columns->addWidget(box);
        m_keys.push_back({column, box});
    }
    auto* rows = static_cast<QVBoxLayout*>(box->layout());
    // A column of small rows keeps them at the top, evenly spaced.
    if (rows->count() > 0 && rows->itemAt(rows->count() - 1)->spacerItem())
        delete rows->takeAt(rows->count() - 1);
    rows->addWidget(element, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch must stay last, so the old one came out before this element went in. An
    // Expanding element gets none and can fill the column's height itself.
    if (element->sizePolicy().verticalPolicy() != QSizePolicy::Expanding)
        rows->addStretch(1);
    element->setParent(box);
    m_elements.push_back(element);
}

void CRibbonPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const kmUi::ThemeColors& c = kmUi::Colors();
    p.setPen(c.border);
    const int x = width() - 1;
    p.drawLine(x, 6, x, height() - 6);
}
