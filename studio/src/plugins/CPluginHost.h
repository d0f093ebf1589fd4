// The studio's side of the transform plugins: the "Plugins" menu of the
// ribbon, one entry per plugin the engine found (commands 4501 upwards), and
// the plugin command, which loads the plugin's library and calls its
// kmOpenPlugin with the main window. Every failure ends the command silently.
//
// Libraries are loaded only from the program's own folder (the engine finds
// them there; a record naming another place is refused) and stay loaded until
// the process ends, so no plugin code is unloaded while a window of it lives.
#pragma once

#include <QObject>
#include <QString>

class CKMAudioEngine;
class QMainWindow;
class QMenu;

class CPluginHost : public QObject {
    Q_OBJECT
public:
    // Gives `window` the plugin host table (kmPlugin.h, property "kmPluginHost").
    explicit CPluginHost(QMainWindow* window);

    static bool IsPluginCommand(unsigned id);

    // One entry per plugin of the engine's list; choosing one emits `chosen`
    // with the plugin's command id. Without plugins a disabled note says so.
    void FillMenu(QMenu* menu, const CKMAudioEngine* engine);

    // The plugin command: true when the plugin's kmOpenPlugin was called.
    bool Open(unsigned id, const CKMAudioEngine* engine);

    // The name a menu entry shows: the file name without "kmPlugin_" and extension.
    static QString DisplayName(const QString& path);

signals:
    void chosen(unsigned id);

private:
    QMainWindow* m_window;
};
