/*
 * Registers a factory that gives the analyzer views an accessible interface, which reads the
 * view's current reading each time its description is asked for.
 */
#include "kmViewsAccessible.h"

#include <QAccessibleWidget>

#include "kmAnalyzerViews/CKMCoreWnd.h"

namespace {

class CViewAccessible : public QAccessibleWidget {
public:
    explicit CViewAccessible(CKMCoreWnd* view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<CKMCoreWnd*>(widget())->CurrentReading();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ViewsFactory(const QString& className, QObject* object) {
    // Qt also asks with the names of base classes, so views derived from CKMCoreWnd are matched
    // here.
    if (className == QLatin1String("CKMCoreWnd") && object != nullptr && object->isWidgetType())
        return new CViewAccessible(static_cast<CKMCoreWnd*>(object));
    return nullptr;
}

} // namespace

void kmViewsInstallAccessible() {
    // The static's initialiser runs only on the first call.
    static const bool installed = [] {
        QAccessible::installFactory(ViewsFactory);
        return true;
    }();
    (void)installed;
}
