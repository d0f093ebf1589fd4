// One panel of a ribbon category: columns of elements (a column holds one
// large element or up to three small rows) above the panel's caption, with a
// separator line at its right edge.
#pragma once

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;

class CRibbonPanel : public QWidget {
    Q_OBJECT
public:
    CRibbonPanel(const QString& caption, QWidget* parent = nullptr);

    // Adds an element to column `column` (columns appear in the order first used).
    void Add(int column, QWidget* element);
    QString Caption() const;
    // The elements in the order they were added.
    const std::vector<QWidget*>& Elements() const { return m_elements; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Column {
        int key;
        QWidget* box;
    };
    QHBoxLayout* m_columns = nullptr;
    QLabel* m_caption = nullptr;
    std::vector<Column> m_keys;
    std::vector<QWidget*> m_elements;
};
