// Key tips of the ribbon, as office ribbons show them: Alt pressed and let go
// alone (or F10) shows a letter over the main button and every tab; typing a
// tab's letter opens that tab and shows a letter over each of its commands;
// typing a command's letter runs it (a button is clicked, a button with a
// popup opens it, a list opens and takes the focus, a slider takes the
// focus). Escape goes back one level; a click, another window or any key that
// is no tip ends them. The letters are chosen once, from the labels, and the
// tooltips name the keys ("Alt, P, A").
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QWidget;
class CRibbonBar;

class CRibbonKeyTips : public QObject {
    Q_OBJECT
public:
    enum class Level { Off, Armed, Tabs, Commands };

    explicit CRibbonKeyTips(CRibbonBar& ribbon);
    ~CRibbonKeyTips() override;

    // Chooses the letters of the main button, the tabs and every category's
    // commands, and adds the keys to their tooltips. Call once the ribbon is built.
    void Assign();
    Level CurrentLevel() const { return m_level; }
    // The key tip of an element (a tab, the main button or a command); empty for none.
    QString TipOf(const QWidget* element) const;
    // The tips shown now (tests).
    std::vector<QLabel*> ShownTips() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tip {
        QPointer<QWidget> element;
        QString keys;
        int category; // -1: the main button and the tabs
    };
    void Show(Level level, int category);
    void Hide();
    bool OnKey(int key, const QString& text);
    void Activate(const Tip& tip);

    CRibbonBar& m_ribbon;
    std::vector<Tip> m_tips;
    std::vector<QLabel*> m_labels;
    Level m_level = Level::Off;
    int m_category = -1;
    QString m_typed;
    bool m_altClosed = false; // the tips went with an Alt press; its release is theirs
};
