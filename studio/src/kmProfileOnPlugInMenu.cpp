/*
 * Builds a submenu with one checkable entry for each profile file that fits the microphone's
 * model, plus "None", and stores the user's pick under the serial number. Check marks and tooltips
 * come from the assignment found while the menu is being built, so a later change shows only once
 * the menu is built again.
 */
#include "kmProfileOnPlugInMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>

#include "CLangManager.h"
#include "kmAudioEngine/CWMAudioDevice.h"
#include "kmEditorCore/kmDspModel.h"
#include "kmEditorCore/kmEditorSettings.h"
#include "kmEditorCore/kmMicFleet.h"
#include "kmEditorCore/kmProfileAssignments.h"
#include "kmSupport/kmPath.h"

namespace {

QString Q(const std::wstring& text) {
    return QString::fromStdWString(text);
}

} // namespace

QStringList kmProfilesOfModel(const std::wstring& folder, int model) {
    QStringList paths;
    const QDir dir(Q(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.profile")}, QDir::Files, QDir::Name)) {
        const QString path = dir.absoluteFilePath(name);
        CProfile profile;
        // A file that fails to load is left out in the same way as one for another model; the list
        // gives no sign of either.
        if (kmLoadProfileAllKeys(path.toStdWString(), profile) && kmProfileFitsModel(profile, model))
            paths << path;
    }
    return paths;
}

QString kmProfileOnPlugInToolTip(const std::wstring& serial, int model) {
    bool bySerial = false;
    const std::wstring path = kmAssignedProfile(serial, model, &bySerial);
    if (path.empty())
        return LangMgr().Literal("No profile on plug-in");
    return (bySerial ? LangMgr().Literal("Profile on plug-in: %1")
                     : LangMgr().Literal("Profile on plug-in: %1 (for its model)"))
        .arg(Q(kmProfileDisplayName(path)));
}

void kmAddProfileOnPlugInMenu(QMenu* menu, const CWMAudioDevice* device) {
    QMenu* sub = menu->addMenu(LangMgr().Literal("Profile on plug-in"));
    sub->setObjectName(QStringLiteral("profileOnPlugInMenu"));
    sub->setToolTipsVisible(true);
    // The serial number is the key an assignment is stored under, so without one there is nothing
    // to offer.
    if (device == nullptr || device->GetSN().empty()) {
        sub->setEnabled(false);
        return;
    }
    const std::wstring serial = device->GetSN();
    const int model = kmModelFromProduct(device->GetProduct()).modelIndex;
    const QString tip = kmProfileOnPlugInToolTip(serial, model);
    sub->menuAction()->setToolTip(tip);
    sub->setToolTip(tip);

    bool bySerial = false;
    const QString assigned = Q(kmAssignedProfile(serial, model, &bySerial));
    auto* group = new QActionGroup(sub);
    auto add = [&](const QString& text, const QString& path) {
        QAction* action = sub->addAction(text);
        action->setCheckable(true);
        // When the profile comes from the model and not the serial number, "None" is checked,
        // although the tooltip still names the model's profile. Otherwise paths are compared as
        // text, so only an exactly equal path gets the mark.
        action->setChecked(bySerial ? path == assigned : path.isEmpty());
        action->setToolTip(path.isEmpty() ? tip : path);
        group->addAction(action);
        // serial and path are captured by value because the action fires long after this function
        // has returned. "None" passes an empty path.
        QObject::connect(action, &QAction::triggered, sub, [serial, path] {
            std::wstring error;
            kmSetAssignment(true, serial, path.toStdWString(), error);
        });
    };
    const std::wstring folder = kmNormalizePath(kmReadEditorFolders().profile) + device->GetFriendlyName();
    for (const QString& path : kmProfilesOfModel(folder, model))
        add(Q(kmProfileDisplayName(path.toStdWString())), path);
    sub->addSeparator();
    add(LangMgr().Literal("None"), QString());
}
