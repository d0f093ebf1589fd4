// The apply dialog: a worker thread sends every value of the profile to the
// microphone (CProfileApplyFlow) while the dialog shows one status line per
// attempt, the running line animated every 100 ms. The worker reaches the
// dialog only through the status list: after each change the dialog's thread
// is asked to take the list's changes. "Close" is enabled once the worker has ended; Escape and the
// window's close button do not close the dialog before that.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kmEditor/CApplyStatusList.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/CProfileApplyFlow.h"

class IMicLink;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CProfileApply : public QDialog {
    Q_OBJECT
public:
    // `link` may be null (no device link: nothing is sent); `profile` empty when
    // none is selected. The worker starts when the dialog is first shown.
    CProfileApply(IMicLink* link, std::optional<CProfile> profile, int model, kmApplySettings settings,
                  QWidget* parent = nullptr);
    ~CProfileApply() override; // waits for the worker

    bool WorkerDone() const { return m_done; }
    const CApplyStatusList& Status() const { return m_status; }
    QTreeWidget* Tree() const { return m_tree; }
    QPushButton* CloseButton() const { return m_close; }
    // Closes the dialog as soon as the worker has ended (the program is asked to end).
    void CloseWhenDone();

    void reject() override; // Escape is no cancel

signals:
    void workerFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Q_INVOKABLE void TakeStatusChanges();
    void Start();
    void Work();
    void OnLineAdded(int index);
    void OnLineUpdated(int index);
    void OnWorkerDone();
    void Animate();
    QIcon Picture(int image) const;

    IMicLink* m_link;
    std::optional<CProfile> m_profile;
    int m_model;
    kmApplySettings m_settings;

    CApplyStatusList m_status;
    QTreeWidget* m_tree;
    QLabel* m_label;
    QPushButton* m_close;
    QTimer m_animation;
    std::vector<QTreeWidgetItem*> m_items; // by line index
    std::vector<int> m_itemImages;         // the picture each item shows now
    std::vector<QIcon> m_pictures;         // by status image number
    std::map<int, std::wstring> m_texts;   // the step texts by id, for the worker
    std::thread m_worker;
    bool m_started = false;
    bool m_done = false;
    bool m_closeWhenDone = false;
};
