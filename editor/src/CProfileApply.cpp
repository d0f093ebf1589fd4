/*
 * Applies a profile on the link's worker thread and shows the steps as a list of lines. The first
 * show calls Start, which looks up the texts and posts Work. The worker writes to m_status through
 * CStatusObserver; each notice queues TakeStatusChanges on the dialog's thread, where the tree is
 * updated. A timer turns the picture of the current line meanwhile. The Finished change leads to
 * OnWorkerDone, which enables Close; until then neither Escape nor closing the window ends the
 * dialog.
 */
#include "kmEditor/CProfileApply.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <kmUiKit/kmUiIcons.h>
#include <kmUiKit/kmUiTheme.h>

#include <memory>

#include "kmEditor/kmEditorImages.h"
#include "kmEditor/kmEditorStrings.h"
#include "kmEditorCore/CMicDevice.h"
#include "kmEditorCore/CMicLinkThread.h"
#include "kmUiKit/kmUiThread.h"

namespace {

constexpr int kIconSize = 16;

// A text with one "%d" filled in; a translated text is never used as a format.
std::wstring WithNumber(std::wstring text, int n) {
    // Only the first "%d" is replaced, and a text without one comes back unchanged: "Attempt %d"
    // with 2 gives "Attempt 2".
    if (const size_t at = text.find(L"%d"); at != std::wstring::npos)
        text.replace(at, 2, std::to_wstring(n));
    return text;
}

// The worker's side of the dialog: the flow's progress as status lines. The
// texts were looked up on the dialog's thread; the worker only copies them.
class CStatusObserver : public IApplyObserver {
public:
    CStatusObserver(CApplyStatusList& status, const std::map<int, std::wstring>& texts)
        : m_status(status), m_texts(texts) {}

    // The step's texts are picked by place: 0 for the start, 1 for success, 2 for an error, 3 for
    // a retry.
    void OnStepStart(const kmApplyStep& step, const std::wstring&) override {
        m_line = m_status.Add(Text(step.textIds[0]));
    }
    void OnStepRetry(const kmApplyStep& step, int attempt, const std::wstring&) override {
        // A retry opens a new line, and m_line moves to it, so the outcome that follows lands
        // there and the earlier line stays as it was.
        m_line = m_status.Add(WithNumber(Text(step.textIds[3]), attempt));
    }
    void OnStepSuccess(const kmApplyStep& step, int, const std::wstring&) override {
        m_status.Stop(m_line);
        m_status.Set(m_line, Text(step.textIds[1]), kmStatusImage::Success);
    }
    void OnStepError(const kmApplyStep& step, int, const std::wstring&) override {
        m_status.ClearBusy(m_line);
        m_status.Set(m_line, Text(step.textIds[2]), kmStatusImage::Error);
    }

private:
    std::wstring Text(int id) const {
        const auto it = m_texts.find(id);
        // An id that was not looked up gives an empty line rather than a failure on the worker.
        return it == m_texts.end() ? std::wstring() : it->second;
    }

    CApplyStatusList& m_status;
    // Held by reference and read without a lock: the map must outlive the observer and stay
    // unchanged while the worker runs.
    const std::map<int, std::wstring>& m_texts;
    int m_line = -1;
};

QPixmap SpinnerFrame(QSvgRenderer& spinner, int frame, int frames, qreal ratio) {
    // The pixmap is sized in device pixels and then given its ratio, so drawing goes on in 16 x 16
    // units: a ratio of 1.5 makes 24 x 24 pixels.
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre and back makes the picture turn about its middle; of 11
    // frames, frame 1 is turned by about 32.7 degrees.
    painter.translate(kIconSize / 2.0, kIconSize / 2.0);
    painter.rotate(360.0 * frame / frames);
    painter.translate(-kIconSize / 2.0, -kIconSize / 2.0);
    spinner.render(&painter, QRectF(0, 0, kIconSize, kIconSize));
    painter.end();
    return pixmap;
}

// The spinner's turns, rendered once per pixel ratio and kept in the pixmap
// cache (a dialog is made for every apply; its pictures need not be).
std::vector<QIcon> SpinnerFrames(qreal ratio) {
    const int count = kmStatusImage::LastFrame - kmStatusImage::FirstFrame + 1;
    std::vector<QIcon> frames;
    std::unique_ptr<QSvgRenderer> spinner;
    for (int k = 0; k < count; ++k) {
        const QString key = QStringLiteral("km:spinner:%1@%2").arg(k).arg(ratio);
        QPixmap frame;
        // The cache may drop entries at any time, so each frame is checked by itself, and the SVG
        // is loaded only at the first miss.
        if (!QPixmapCache::find(key, &frame)) {
            if (!spinner)
                spinner = std::make_unique<QSvgRenderer>(kmEditorImagePath(kmImage::StatusSpinner));
            frame = SpinnerFrame(*spinner, k, count, ratio);
            QPixmapCache::insert(key, frame);
        }
        frames.push_back(QIcon(frame));
    }
    return frames;
}

} // namespace

CProfileApply::CProfileApply(CMicLinkThread* thread, IMicLink* link, std::optional<CProfile> profile,
                             int model, kmApplySettings settings, QWidget* parent)
    : QDialog(parent), m_thread(thread), m_link(link), m_profile(std::move(profile)), m_model(model),
      m_settings(settings), m_status([this] {
          // On the worker's thread: only a call to take the changes goes to the dialog's
          // thread, made inside Qt; the changes themselves wait in the list.
          QMetaObject::invokeMethod(this, "TakeStatusChanges", Qt::QueuedConnection);
      }) {
    // No system menu and no close button: the dialog ends through "Close" only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(kmEditorText(kmText::ApplyTitle));

    m_label = new QLabel(kmEditorText(kmText::ApplyStatusLabel), this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setIconSize(QSize(kIconSize, kIconSize));
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    // Tab reaches the lines and the arrows read them one by one; the list is named by its label.
    m_tree->setFocusPolicy(Qt::TabFocus);
    m_tree->setAccessibleName(m_label->text().remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed());
    m_label->setBuddy(m_tree);
    m_tree->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(kmEditorText(kmText::ApplyClose), QDialogButtonBox::AcceptRole);
    // Stays disabled until OnWorkerDone.
    m_close->setEnabled(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);
    resize(560, 540);

    // Pictures: success, error, started, then the eleven turns of the spinner.
    const qreal ratio = devicePixelRatioF();
    // Picture() uses the image number as an index into this vector, so the order of the pushes has
    // to match the numbers in kmStatusImage.
    m_pictures.push_back(kmUi::SvgIcon(kmEditorImagePath(kmImage::StatusSuccess)));
    m_pictures.push_back(QIcon(kmUi::SvgPixmapTinted(
        kmEditorImagePath(kmImage::StatusError), QSize(kIconSize, kIconSize), ratio, kmUi::Colors().error)));
    m_pictures.push_back(kmUi::SvgIcon(kmEditorImagePath(kmImage::StatusStarted)));
    for (const QIcon& frame : SpinnerFrames(ratio))
        m_pictures.push_back(frame);

    m_animation.setInterval(100);
    connect(&m_animation, &QTimer::timeout, this, &CProfileApply::Animate);
}

// The posted job uses this dialog, its status list and its texts, so destruction blocks until the
// job has ended. The worker's notices are queued and do not wait for this thread. If no job was
// posted, the future is not valid and there is nothing to wait for.
CProfileApply::~CProfileApply() {
    m_animation.stop();
    if (m_jobEnded.valid())
        m_jobEnded.wait();
}

void CProfileApply::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event; the profile must not be applied
    // twice.
    if (!m_started) {
        m_started = true;
        Start();
    }
}

void CProfileApply::Start() {
    // With nothing to run on, the dialog goes straight to its finished state, so that it can be
    // closed.
    if (m_thread == nullptr || m_link == nullptr) {
        OnWorkerDone();
        return;
    }
    m_close->setEnabled(false);
    // Filled before the job is posted, because the worker reads the map without a lock.
    for (const kmApplyStep& step : kmApplySteps())
        for (int id : step.textIds)
            m_texts[id] = kmEditorText(id).toStdWString();
    m_animation.start();
    // A promise can only be moved; sharing it keeps the lambda copyable. Should the job be
    // destroyed without having run, the promise breaks and the destructor's wait still returns.
    auto ended = std::make_shared<std::promise<void>>();
    m_jobEnded = ended->get_future();
    m_thread->Post([this, ended](CMicDevice&) {
        Work();
        ended->set_value();
    });
}

void CProfileApply::Work() {
    if (m_profile) {
        CStatusObserver observer(m_status, m_texts);
        CProfileApplyFlow(*m_link, m_model, m_settings).Apply(*m_profile, &observer);
    }
    // Called with or without a profile, since the Finished change is what lets the dialog close.
    m_status.Finish();
}

// Invoked by its name as a string, so it has to stay known to Qt's meta-object system under
// exactly this name.
void CProfileApply::TakeStatusChanges() {
    KM_ASSERT_UI_THREAD();
    for (const CApplyStatusList::kmChange& c : m_status.TakeChanges()) {
        switch (c.change) {
        case CApplyStatusList::Change::Added:
            OnLineAdded(c.index);
            break;
        case CApplyStatusList::Change::Updated:
            OnLineUpdated(c.index);
            break;
        case CApplyStatusList::Change::Finished:
            OnWorkerDone();
            break;
        }
    }
}

void CProfileApply::OnLineAdded(int index) {
    // The line is read as it stands now, which may already be newer than the change being handled.
    const kmStatusLine line = m_status.Line(index);
    if (index >= static_cast<int>(m_items.size())) {
        // Grown to fit the index, with null for places that have no item yet; the other methods
        // test for that null.
        m_items.resize(static_cast<size_t>(index) + 1, nullptr);
        m_itemImages.resize(static_cast<size_t>(index) + 1, kmStatusImage::Started);
    }
    auto* item = new QTreeWidgetItem(m_tree, QStringList(QString::fromStdWString(line.text)));
    item->setIcon(0, Picture(line.image));
    m_items[static_cast<size_t>(index)] = item;
    m_itemImages[static_cast<size_t>(index)] = line.image;
    m_tree->scrollToItem(item);
}

void CProfileApply::OnLineUpdated(int index) {
    if (index < 0 || index >= static_cast<int>(m_items.size()) ||
        m_items[static_cast<size_t>(index)] == nullptr)
        return;
    const kmStatusLine line = m_status.Line(index);
    QTreeWidgetItem* item = m_items[static_cast<size_t>(index)];
    item->setText(0, QString::fromStdWString(line.text));
    item->setIcon(0, Picture(line.image));
    m_itemImages[static_cast<size_t>(index)] = line.image;
}

void CProfileApply::Animate() {
    const int current = m_status.Current();
    // The worker may already be on a line whose Added change has not been taken here, so there may
    // be no item to animate.
    if (current < 0 || current >= static_cast<int>(m_items.size()) ||
        m_items[static_cast<size_t>(current)] == nullptr)
        return;
    // A reference, so the new picture number is stored and the next tick goes on from it.
    int& image = m_itemImages[static_cast<size_t>(current)];
    image = kmStatusImage::Next(image);
    m_items[static_cast<size_t>(current)]->setIcon(0, Picture(image));
}

void CProfileApply::OnWorkerDone() {
    m_animation.stop();
    // Set before the signal, so that a slot already finds the dialog closable.
    m_done = true;
    m_close->setEnabled(true);
    m_close->setFocus();
    emit workerFinished();
    if (m_closeWhenDone)
        accept();
}

// Works in either order: accepts at once if the worker has ended, otherwise leaves the wish for
// OnWorkerDone.
void CProfileApply::CloseWhenDone() {
    m_closeWhenDone = true;
    if (m_done)
        accept();
}

void CProfileApply::reject() {
    // Neither Escape nor any other cancel ends the apply.
}

void CProfileApply::closeEvent(QCloseEvent* event) {
    // Only once the worker has ended may the window close, and then as "Close" does.
    event->ignore();
    if (m_done)
        accept();
}

QIcon CProfileApply::Picture(int image) const {
    // A number outside the list gives an empty icon.
    return image >= 0 && image < static_cast<int>(m_pictures.size()) ? m_pictures[static_cast<size_t>(image)]
                                                                     : QIcon();
}
