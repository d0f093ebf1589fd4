/*
 * Shows microphones under their groups and turns mouse and key input into session selections and
 * commands. Create hands over the session, and Fill then brings its microphones into the model. A
 * change of selection arrives in selectionChanged, which keeps the record in m_current and passes
 * its serial to the session, while the event handlers emit the commands. The shared editor flag
 * makes presses, keys and selection changes return early; a double click clears it.
 */
#include "CSourceListCtrl.h"

#include "CLangManager.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

#include "CDeviceItemDelegate.h"
#include "CDeviceListModel.h"
#include "CStudioSession.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmStudioIds.h"

// The flag is kept by reference, so it has to outlive the list.
CSourceListCtrl::CSourceListCtrl(std::atomic<uint8_t>& editorRunning, QWidget* parent)
    : QTreeView(parent), m_editorRunning(editorRunning) {
    setObjectName(QStringLiteral("deviceList"));
    m_model = new CDeviceListModel(this);
    m_delegate = new CDeviceItemDelegate(this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The clicked handler below folds groups on the first click; Qt's own toggle on the double
    // click would turn that back.
    setExpandsOnDoubleClick(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setAllColumnsShowFocus(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(LangMgr().Literal("Microphones"));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    setPalette(palette);
    setAutoFillBackground(true);
    setStyleSheet(
        QStringLiteral("QTreeView#deviceList { background: rgb(30,30,30); border: none; outline: 0; }"));
    // Groups open; a click on a group header folds or unfolds it.
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // Only groups have no parent index; inserted microphones are leaves and need no
                // expanding.
                if (!parent.isValid())
                    for (int row = first; row <= last; ++row)
                        expand(m_model->index(row, 0));
            });
    // Connected after setModel, so the view's own reset, which forgets what was expanded, has
    // already run.
    connect(m_model, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CSourceListCtrl::UpdateGroupRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CSourceListCtrl::UpdateGroupRows);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CSourceListCtrl::UpdateGroupRows);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(CDeviceListModel::IsGroupRole).toBool())
            setExpanded(index, !isExpanded(index));
    });
}

// With a null session no groups are set, and Fill does nothing until a later call brings a
// session.
void CSourceListCtrl::Create(CStudioSession* session) {
    m_session = session;
    if (session != nullptr)
        m_model->SetGroups(session->Engine());
    expandAll();
}

// Runs after each insertion, removal and reset, so a group appears with its first microphone and
// hides again when its row count falls to 0.
void CSourceListCtrl::UpdateGroupRows() {
    for (int group = 0; group < m_model->rowCount(); ++group)
        setRowHidden(group, QModelIndex(), m_model->rowCount(m_model->index(group, 0)) == 0);
}

void CSourceListCtrl::Fill() {
    if (m_session == nullptr)
        return;
    m_model->Fill(m_session->State().microphones, m_session->Engine());
    // A microphone that went away takes its selection with it.
    if (m_current && !m_model->IndexOf(m_current).isValid())
        m_current.reset();
    viewport()->update();
}

void CSourceListCtrl::Clear() {
    m_model->Clear();
    m_current.reset();
}

void CSourceListCtrl::ClearSelection() {
    // The flag makes selectionChanged return before it reaches the session: the view and m_current
    // are emptied, but the session keeps its capture device.
    m_settingSelection = true;
    clearSelection();
    m_settingSelection = false;
    m_current.reset();
    viewport()->update();
}

void CSourceListCtrl::mousePressEvent(QMouseEvent* event) {
    if (IsEditorRunning())
        return; // locked while an editor runs
    QTreeView::mousePressEvent(event);
    // Sent after the base class has moved the selection, so the session gets its new microphone
    // before the stop. A left click on a header or on empty space stops playback too.
    if (event->button() == Qt::LeftButton)
        emit command(kmId::StopPlayback);
}

void CSourceListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.data(CDeviceListModel::IsGroupRole).toBool()) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    // Cleared before anything is selected: selectionChanged returns early while the flag is set,
    // so the session would not learn of the new microphone. The press before this double click was
    // ignored under the lock, so the row may not be selected yet.
    SetEditorRunning(false);
    QTreeView::mouseDoubleClickEvent(event);
    // The double-clicked microphone becomes the selected one, if it is not yet.
    if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The selection is settled by now, so the start and the editor apply to the double-clicked
    // microphone.
    emit command(kmId::StopPlayback);
    emit command(kmId::StartPlayback);
    emit command(kmId::EditDevice);
}

void CSourceListCtrl::keyPressEvent(QKeyEvent* event) {
    if (IsEditorRunning())
        return;
    // Return on a microphone starts monitoring it, as the double click does before it opens the editor.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // The cursor's row can differ from the selected one, for instance after ClearSelection, so
        // it is selected below before monitoring starts. On a group header the key goes on to the
        // base class.
        const QModelIndex index = currentIndex();
        if (index.isValid() && !index.data(CDeviceListModel::IsGroupRole).toBool()) {
            if (!selectionModel()->isSelected(index))
                selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            emit command(kmId::StopPlayback);
            emit command(kmId::StartPlayback);
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void CSourceListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (!selectionModel()->hasSelection())
        return;
    emit contextMenuWanted(event->globalPos());
}

bool CSourceListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        QRect row = visualRect(index);
        // Widened to the whole viewport width for the delegate's hit test. QRect's right edge is
        // inclusive, so a width of 300 gives 299.
        row.setLeft(0);
        row.setRight(viewport()->width() - 1);
        const int role = index.isValid() && !index.data(CDeviceListModel::IsGroupRole).toBool()
                             ? m_delegate->TextRoleAt(row, help->pos())
                             : 0;
        // 0 means no text under the mouse. It is also the value of Qt::DisplayRole, so the
        // delegate cannot offer that role here. Returning true keeps the base class from handling
        // the tip.
        if (role == 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // The text is cut to 79 characters; passing the row's rectangle lets Qt hide the tip once
        // the mouse leaves it.
        QToolTip::showText(help->globalPos(), index.data(role).toString().left(79), viewport(), row);
        return true;
    }
    return QTreeView::viewportEvent(event);
}

// Ends in one of three ways: ignored (own change, editor running or nothing changed), a new
// microphone handed to the session, or the session's selection cleared.
void CSourceListCtrl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    if (m_settingSelection || IsEditorRunning())
        return;
    if (selected.isEmpty() && deselected.isEmpty())
        return;
    // A selection whose rows were just removed (a microphone gone) is not empty
    // but has no valid index left.
    const QModelIndexList indexes = selected.indexes();
    if (!indexes.isEmpty()) {
        // Single selection makes the first index enough. A row without a record falls through to
        // the clearing below.
        const std::shared_ptr<CWMAudioDevice> record = m_model->Record(indexes.first());
        if (record && record != m_current) {
            // The capture device: the session stops monitoring and opens it.
            m_current = record;
            if (m_session)
                m_session->Select(record->GetSN());
            viewport()->update();
            return;
        }
    }
    // Deselected, or the same microphone again: monitoring stops, nothing is selected.
    m_current.reset();
    if (m_session)
        m_session->Select(std::wstring());
    viewport()->update();
}
