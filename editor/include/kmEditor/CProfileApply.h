// The apply dialog: a job on the editor's link thread sends every value of the
// profile to the microphone (CProfileApplyFlow) while the dialog shows one
// status line per attempt, the running line animated every 100 ms. The job
// reaches the dialog only through the status list: after each change the
// dialog's thread is asked to take the list's changes. "Close" is enabled once the worker has ended; Escape
// and the window's close button do not close the dialog before that.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kmEditor/CApplyStatusList.h"
#include "kmEditorCore/CProfile.h"
#include "kmEditorCore/CProfileApplyFlow.h"

class CMicDevice;
class CMicLinkThread;
class IMicLink;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CProfileApply : public QDialog {
    Q_OBJECT
public:
    // The job runs on `thread` and sends through `link` (the thread's device in
    // the editor); either may be null (nothing is sent). `profile` empty when
    // none is selected. The job is posted when the dialog is first shown.
    CProfileApply(CMicLinkThread* thread, IMicLink* link, std::optional<CProfile> profile, int model,
                  kmApplySettings settings, QWidget* parent = nullptr);
    // The dialog closes only after its job; a dialog destroyed before waits for it.
    ~CProfileApply() override;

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

    CMicLinkThread* m_thread;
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
    std::future<void> m_jobEnded;
    bool m_started = false;
    bool m_done = false;
    bool m_closeWhenDone = false;
};
