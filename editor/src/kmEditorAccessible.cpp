/*
 * Tells screen readers what the editor's own widgets are and show. Qt asks EditorFactory for an
 * interface by class name, and the interface it gets reports the widget's role, name, state and
 * value. Names, states and values are read from the widget at the moment of the question, so they
 * follow what the page shows. What assistive technology does goes to the widget through click and
 * MoveByUser, and is dropped while the widget is disabled. None of this takes effect until
 * kmEditorInstallAccessible has run.
 */
#include "kmEditor/kmEditorAccessible.h"

#include <QAccessibleWidget>
#include <QGroupBox>

#include "kmEditor/CBeamWnd.h"
#include "kmEditor/CEQBandExWnd.h"
#include "kmEditor/CMediaSlider.h"
#include "kmEditor/CStaticImage.h"
#include "kmEditor/CSwitch.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/kmDspModel.h"

namespace {

// The name of a control without a label of its own: its accessible name, else
// the title of the nearest group box around it.
QString NameFromContext(const QWidget* widget) {
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    // The search goes from the inside out and passes over boxes without a title: a control in an
    // untitled box within one titled "Equalizer" is named "Equalizer".
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget())
        if (const auto* group = qobject_cast<const QGroupBox*>(w);
            group != nullptr && !group->title().isEmpty())
            return group->title();
    // Neither a name nor a titled box: the caller gets an empty string and decides what to do with
    // it.
    return {};
}

class CSwitchAccessible : public QAccessibleWidget {
public:
    // The role is settled here, once: a toggle is announced as a check box, any other kind as a
    // radio button.
    explicit CSwitchAccessible(CSwitch* button)
        : QAccessibleWidget(button, button->GetKind() == CSwitch::Toggle ? QAccessible::CheckBox
                                                                         : QAccessible::RadioButton) {}

    // The cast relies on EditorFactory, which makes this interface for the class name CSwitch
    // alone.
    CSwitch* Button() const { return static_cast<CSwitch*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            // A toggle's label says only "On/Off": the title of its group tells what it switches.
            const QString context = NameFromContext(Button());
            const QString label = Button()->text();
            // With an accessible name set, context is that name, because NameFromContext looks at
            // it first, and it wins over the label. Without a label the context is all there is to
            // say.
            if (!Button()->accessibleName().isEmpty() || label.isEmpty())
                return context;
            // In a box titled "LPF (Low Pass filter)" a toggle labelled "On/Off" reads "LPF (Low
            // Pass filter), On/Off"; a radio button labelled "7000 Hz" needs no title and reads
            // "7000 Hz".
            if (Button()->GetKind() == CSwitch::Toggle && !context.isEmpty())
                return QStringLiteral("%1, %2").arg(context, label);
            return label;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // QAccessibleWidget treats the switch as a plain widget and reports nothing about
        // checking, so both flags are added to its state.
        s.checkable = true;
        s.checked = Button()->isChecked();
        return s;
    }

    QStringList actionNames() const override {
        return {Button()->GetKind() == CSwitch::Toggle ? toggleAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        // Both action names are accepted whatever the kind, so a client that presses a toggle
        // still switches it.
        if ((name == toggleAction() || name == pressAction()) && Button()->isEnabled())
            Button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {QStringLiteral("Space")}; }
};

class CSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CSliderAccessible(CMediaSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    CMediaSlider* Slider() const { return static_cast<CMediaSlider*>(widget()); }

    // Qt finds the value interface through this method; without it valueInterface() would be null
    // and the slider would have no number to read or set. The static_cast is needed because the
    // second base lies at another address than the object's start, which a bare this would give.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return NameFromContext(Slider());
        case QAccessible::Value:
            return Slider()->ValueText();
        case QAccessible::Description:
            // The bridge to AT-SPI carries only a number as the value; the text the
            // page shows ("-6.0 dB", "Mute") goes as the description too.
            return Slider()->accessibleDescription().isEmpty() ? Slider()->ValueText()
                                                               : Slider()->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The number is the slider's position, not the level on the page; that comes as text from
    // ValueText.
    QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(Slider()->GetPosition()); }
    // Goes through MoveByUser, so that the change counts as the user's own and not just as a new
    // position on the screen.
    void setCurrentValue(const QVariant& value) override {
        if (Slider()->isEnabled())
            Slider()->MoveByUser(value.toLongLong());
    }
    QVariant maximumValue() const override {
        return QVariant::fromValue<qlonglong>(Slider()->Model().Maximum());
    }
    QVariant minimumValue() const override {
        return QVariant::fromValue<qlonglong>(Slider()->Model().Minimum());
    }
    QVariant minimumStepSize() const override {
        const CSliderModel& m = Slider()->Model();
        // Five percent of the range, rounded down: from 5 to 241 it is 236 * 5 / 100 = 11.
        return QVariant::fromValue<qlonglong>((m.Maximum() - m.Minimum()) * 5 / 100);
    }
};

class CPictureAccessible : public QAccessibleWidget {
public:
    explicit CPictureAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        // A plain image falls through to Qt's own texts. The beam picture fills in a name and a
        // description, but just where the widget has none set.
        if (auto* beam = qobject_cast<CBeamWnd*>(widget())) {
            if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
                return kmEditorLiteral("Beam pattern");
            if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
                const int b = beam->Beam();
                // An index outside kBeamNames gives an empty description instead of a read past
                // the end of the table.
                return b >= 0 && b < int(kBeamNames.size()) ? QString::fromWCharArray(kBeamNames[size_t(b)])
                                                            : QString();
            }
        }
        return QAccessibleWidget::text(t);
    }
};

class CBandAccessible : public QAccessibleWidget {
public:
    explicit CBandAccessible(CEQBandExWnd* band) : QAccessibleWidget(band, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        const auto* band = static_cast<const CEQBandExWnd*>(widget());
        // The pattern is translated before the numbers go in, so one translation serves all bands:
        // number 3 at 1000 reads "Band 3, 1000 Hz".
        if (t == QAccessible::Name)
            return kmEditorLiteral("Band %1, %2 Hz").arg(band->BandNumber()).arg(band->Frequency());
        if (t == QAccessible::Description)
            return band->IsInactive() ? kmEditorLiteral("Band off") : kmEditorLiteral("Band on");
        return QAccessibleWidget::text(t);
    }
};

// Qt calls this with the object's own class name and, if no interface comes of it, again with the
// names of its base classes, so a subclass of a widget named here is served too. Null leaves the
// object to Qt's other factories.
QAccessibleInterface* EditorFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("CSwitch"))
        return new CSwitchAccessible(static_cast<CSwitch*>(widget));
    if (className == QLatin1String("CMediaSlider") || className == QLatin1String("CImageSlider"))
        return new CSliderAccessible(static_cast<CMediaSlider*>(widget));
    if (className == QLatin1String("CBeamWnd") || className == QLatin1String("CStaticImage"))
        return new CPictureAccessible(widget);
    if (className == QLatin1String("CEQBandExWnd"))
        return new CBandAccessible(static_cast<CEQBandExWnd*>(widget));
    return nullptr;
}

} // namespace

void kmEditorInstallAccessible() {
    // The initializer of the static runs on the first call; later calls find it done and change
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(EditorFactory);
        return true;
    }();
    (void)installed;
}
