// The studio's ribbon: the main button, one tab per category, and under the
// tabs the chosen category's panels. Elements are registered by command id so
// that the frame can read their values (a colour button's colour, a combo's
// selection, the slider's position) when their command arrives.
#pragma once

#include <QWidget>

#include <map>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QSlider;
class QStackedWidget;
class CRibbonColorButton;
class CRibbonPaletteButton;
class CRibbonKeyTips;
class CRibbonPanel;

class CRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent = nullptr);

    // The main button: its label, tooltip and description.
    void SetMainButton(const QString& label, const QString& tooltip, const QString& description);
    QPushButton* MainButton() const { return m_main; }

    // A category tab; returns its index.
    int AddCategory(unsigned id, const QString& title);
    CRibbonPanel* AddPanel(int category, unsigned id, const QString& caption);
    int CategoryCount() const { return static_cast<int>(m_categories.size()); }
    int CurrentCategory() const;
    void SetCurrentCategory(int index);
    QString CategoryTitle(int index) const;
    QAbstractButton* CategoryTab(int index) const;
    // The key tips (Alt, F10); their letters are chosen by kmBuildRibbon.
    CRibbonKeyTips* KeyTips() const { return m_keyTips; }
    std::vector<CRibbonPanel*> Panels(int category) const;

    // Registers an element under its command id (0: no command).
    void Register(unsigned id, QWidget* element);
    QWidget* Element(unsigned id) const;
    QAbstractButton* Button(unsigned id) const;
    CRibbonColorButton* ColorButton(unsigned id) const;
    CRibbonPaletteButton* PaletteButton(unsigned id) const;
    QComboBox* Combo(unsigned id) const;
    QSlider* Slider(unsigned id) const;
    const std::map<unsigned, QWidget*>& Elements() const { return m_elements; }

signals:
    void commandTriggered(unsigned id);
    void mainButtonClicked();

private:
    struct Category {
        unsigned id;
        QAbstractButton* tab;
        QWidget* page;
        QHBoxLayout* panels;
        std::vector<CRibbonPanel*> panelList;
    };
    QPushButton* m_main = nullptr;
    QHBoxLayout* m_tabs = nullptr;
    QButtonGroup* m_tabGroup = nullptr;
    QStackedWidget* m_pages = nullptr;
    std::vector<Category> m_categories;
    std::map<unsigned, QWidget*> m_elements;
    CRibbonKeyTips* m_keyTips = nullptr;
};
