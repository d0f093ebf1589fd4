/*
 * Connects the studio's plugin commands to plugin libraries. FillMenu turns positions in the
 * engine's list into command ids, a chosen menu entry emits that id, and Open turns it back into a
 * position and loads the file found there. The list is read afresh in both steps, so an id stands
 * for a position and not for a certain plugin. The host table is put on the main window at
 * construction, before Open passes that window to a plugin.
 */
#include "CPluginHost.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmAudioEngine/kmPlugin.h"
#include "kmPlatform/CSharedLibrary.h"
#include "kmPlatform/kmProgram.h"
#include "kmPluginHostTable.h"
#include "kmStudioIds.h"

namespace {

// Every library a plugin command loaded, kept until the process ends (after
// the main window and the plugins' windows are gone).
std::vector<std::unique_ptr<CSharedLibrary>>& LoadedLibraries() {
    static std::vector<std::unique_ptr<CSharedLibrary>> libraries;
    return libraries;
}

// The path is cut at its first zero unit or at KM_PLUGIN_PATH_UNITS, so a field filled to the end
// without a terminator is not read past.
QString RecordPath(const _KM_PLUGIN_INFO& info) {
    size_t length = 0;
    while (length < KM_PLUGIN_PATH_UNITS && info.path[length] != 0)
        ++length;
    return QString::fromUtf16(info.path, static_cast<qsizetype>(length));
}

// The path names a plugin file directly in the program's folder.
bool InProgramFolder(const QString& path) {
    const QString folder = QString::fromStdString(kmProgramFolder());
    if (folder.isEmpty() || !path.startsWith(folder))
        return false;
    // With the folder "/opt/km/", the path "/opt/km/kmPlugin_Gate.so" leaves "kmPlugin_Gate.so"
    // and passes, while "/opt/km/sub/kmPlugin_Gate.so" keeps a slash and is refused.
    const QString name = path.mid(folder.size());
    return !name.contains(QLatin1Char('/')) && name.startsWith(QLatin1String(KM_PLUGIN_FILE_PREFIX));
}

} // namespace

CPluginHost::CPluginHost(QMainWindow* window) : QObject(window), m_window(window) {
    window->setProperty(KM_PLUGIN_HOST_PROPERTY, QVariant::fromValue(static_cast<void*>(
                                                     const_cast<_KM_PLUGIN_HOST*>(&kmPluginHostTable()))));
}

bool CPluginHost::IsPluginCommand(unsigned id) {
    return id >= kmId::PluginFirst && id <= kmId::PluginLast;
}

QString CPluginHost::DisplayName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    if (name.startsWith(QLatin1String(KM_PLUGIN_FILE_PREFIX)))
        name.remove(0, static_cast<qsizetype>(sizeof(KM_PLUGIN_FILE_PREFIX) - 1));
    // "Gate.so" becomes "Gate"; a dot in first place, or no dot, leaves the name whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

void CPluginHost::FillMenu(QMenu* menu, const CKMAudioEngine* engine) {
    menu->clear();
    const int count = engine ? engine->GetPluginCount() : 0;
    // Ids 4501 to 4599 give room for 99 entries; later plugins get none.
    for (int i = 0; i < count && kmId::PluginFirst + static_cast<unsigned>(i) <= kmId::PluginLast; ++i) {
        const unsigned id = kmId::PluginFirst + static_cast<unsigned>(i);
        QAction* action = menu->addAction(DisplayName(RecordPath(engine->GetPlugin(i))));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { emit chosen(id); });
    }
    if (count == 0)
        menu->addAction(QStringLiteral("No plugins in the program's folder"))->setEnabled(false);
}

bool CPluginHost::Open(unsigned id, const CKMAudioEngine* engine) {
    if (id == 0 || engine == nullptr || !IsPluginCommand(id))
        return false;
    // An index past the list gives a zero-filled record: an empty path.
    const QString path = RecordPath(engine->GetPlugin(static_cast<int>(id - kmId::PluginFirst)));
    if (path.isEmpty() || !InProgramFolder(path))
        return false;
    auto library = std::make_unique<CSharedLibrary>();
    if (!library->Open(path.toStdString()))
        return false;
    const auto open = library->Function<KM_OPEN_PLUGIN>(KM_PLUGIN_OPEN_EXPORT);
    if (open == nullptr)
        return false;
    // Kept before the call, so the library outlives this function and the plugin's windows can go
    // on using its code.
    LoadedLibraries().push_back(std::move(library));
    open(static_cast<void*>(m_window));
    return true;
}
