// The device pane's list of microphones, grouped by product, as the
// monitoring session lists them. Selecting a microphone makes it the session's
// capture device (monitoring is not started by that). While an editor runs for the selected microphone the
// list is locked: clicks and keys that would change the selection are ignored.
// Keys: the arrows move between the microphones (and select them), Return
// starts monitoring the one under the cursor, the menu key opens its menu.
#pragma once

#include <QTreeView>

#include <atomic>
#include <cstdint>
#include <memory>

class CDeviceItemDelegate;
class CDeviceListModel;
class CStudioSession;
class CWMAudioDevice;

class CSourceListCtrl : public QTreeView {
    Q_OBJECT
public:
    // flag: the editor-running flag (owned by the application object).
    CSourceListCtrl(std::atomic<uint8_t>& editorRunning, QWidget* parent = nullptr);

    CDeviceListModel* Model() const { return m_model; }
    // One group per product, then the microphones.
    void Create(CStudioSession* session);
    // The session's microphones (see CDeviceListModel::Fill).
    void Fill();
    void Clear();
    void ClearSelection();

    bool IsEditorRunning() const { return m_editorRunning.load() != 0; }
    void SetEditorRunning(bool running) { m_editorRunning.store(running ? 1 : 0); }
    std::shared_ptr<CWMAudioDevice> CurrentDevice() const { return m_current; }

signals:
    // Commands for the pane (stop, start, edit, refresh).
    void command(unsigned id);
    void contextMenuWanted(const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    // Groups without a microphone are not shown.
    void UpdateGroupRows();

    std::atomic<uint8_t>& m_editorRunning;
    CStudioSession* m_session = nullptr;
    CDeviceListModel* m_model = nullptr;
    CDeviceItemDelegate* m_delegate = nullptr;
    std::shared_ptr<CWMAudioDevice> m_current;
    bool m_settingSelection = false;
};
