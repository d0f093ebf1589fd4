/*
 * Runs three live views over one audio engine. Create builds each view, hands it the engine and
 * starts it; Destroy saves the split ratio, then stops and deletes the views. The ratio has two
 * homes: the splitter's pane sizes once these are real, and m_pendingRatio until then. There is no
 * layout object, so Place sets the geometry at each resize.
 */
#include "CChildView.h"

#include <QResizeEvent>
#include <QSplitter>

#include "CLangManager.h"
#include "CkmVoxBenchApp.h"
#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"

namespace {
constexpr int kMinPane = 100;
}

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("childView"));
}

CChildView::~CChildView() {
    Destroy();
}

namespace {

// A view's name and the text of its reading for a screen reader, in the studio's language.
void NameView(CKMCoreWnd* view, const char* name, const char* reading) {
    view->setAccessibleName(LangMgr().Literal(name));
    view->SetReadingText(LangMgr().Literal(reading), LangMgr().Literal("silent"));
}

} // namespace

bool CChildView::Create(CKMAudioEngine* engine) {
    CkmVoxBenchApp& app = *kmApp();
    if (m_peak == nullptr) {
        auto* peak = new CKMCorePeakWnd(this);
        peak->SetCore(engine);
        NameView(peak, "Level meter", "Microphone %1, output %2");
        m_peak = peak;
        peak->show();
        peak->DoStart();
    }
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("viewSplitter"));
    m_splitter->setHandleWidth(3);
    m_splitter->setChildrenCollapsible(false);
    if (m_waveform == nullptr) {
        auto* waveform = new CKMCoreWaveformWnd(m_splitter);
        waveform->SetCore(engine);
        NameView(waveform, "Waveform", "Microphone %1");
        waveform->setMinimumSize(kMinPane, kMinPane);
        if (app.Settings().Int(kmSetting::WaveDirection) == 1)
            waveform->SetDrawWaveMode(CKMCoreWaveformWnd::eDrawWaveNewestRight);
        m_splitter->addWidget(waveform);
        m_waveform = waveform;
        waveform->DoStart();
    }
    if (m_spectrum == nullptr) {
        auto* spectrum = new CKMCoreSpectrumWnd(m_splitter);
        spectrum->SetCore(engine);
        NameView(spectrum, "Spectrum", "Strongest frequency %1 Hz, %2 dB");
        spectrum->setMinimumSize(kMinPane, kMinPane);
        m_splitter->addWidget(spectrum);
        m_spectrum = spectrum;
        spectrum->DoStart();
    }
    // This also keeps the stored ratio in m_pendingRatio, so it is still there for the first
    // resizeEvent with a real height.
    SetSplitRatio(app.Settings().ReadSplitter());
    Place();
    return true;
}

double CChildView::SplitRatio() const {
    if (m_splitter == nullptr)
        return m_pendingRatio;
    const QList<int> sizes = m_splitter->sizes();
    // Without two panes of some height there is nothing to measure, and the sum would be a zero
    // divisor.
    if (sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return m_pendingRatio;
    return static_cast<double>(sizes[0]) / static_cast<double>(sizes[0] + sizes[1]);
}

void CChildView::SetSplitRatio(double ratio) {
    // Written as a negation so that NaN, which fails both comparisons, also becomes 0.5, like 0, 1
    // and anything outside.
    if (!(ratio > 0.0 && ratio < 1.0))
        ratio = 0.5;
    m_pendingRatio = ratio;
    if (m_splitter == nullptr)
        return;
    // The handle takes no part in the ratio: a height of 603 with a handle of 3 leaves 600, and
    // 0.25 gives panes of 150 and 450.
    const int total = std::max(2, m_splitter->height() - m_splitter->handleWidth());
    const int top = static_cast<int>(total * ratio + 0.5);
    m_splitter->setSizes({top, total - top});
}

void CChildView::Place() {
    const int splitWidth = std::max(0, width() - kPeakWidth);
    if (m_splitter)
        m_splitter->setGeometry(0, 0, splitWidth, height());
    if (m_peak)
        m_peak->setGeometry(splitWidth, 0, kPeakWidth, height());
}

void CChildView::resizeEvent(QResizeEvent* event) {
    // Until the first real size the stored ratio waits to be applied.
    const bool first = event->oldSize().height() <= 0 && height() > 0;
    // Pixels can be worked out only from the splitter's new height, so on the first real size the
    // ratio is applied after Place.
    const double ratio = first ? m_pendingRatio : SplitRatio();
    Place();
    if (first)
        SetSplitRatio(ratio);
    QWidget::resizeEvent(event);
}

void CChildView::Destroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    // The ratio is read while both panes exist; with the views gone, SplitRatio would return
    // m_pendingRatio and lose the user's last drag.
    if (CkmVoxBenchApp* app = kmApp(); app && m_splitter)
        app->Settings().WriteSplitter(SplitRatio());
    // The waveform view, the spectrum view and the peak meter, in this order.
    const auto end = [](auto*& view) {
        if (view == nullptr)
            return;
        // A view is stopped before its memory goes, and its pointer is nulled so that the getters
        // return null afterwards.
        view->DoStop();
        delete view;
        view = nullptr;
    };
    end(m_waveform);
    end(m_spectrum);
    end(m_peak);
}
