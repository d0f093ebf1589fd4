/*
 * Records a few seconds from the engine's capture, has them analysed and shows six figures as bars
 * with verdicts and advice. Start prepares a collector on the UI thread and launches a worker,
 * which reads the microphone's settings, taps the capture, waits for the collector to fill and
 * runs the analysis. The worker touches no widget: it posts its results to the inbox, whose job
 * joins the thread and fills the window. Meanwhile a timer shows the progress. The collector must
 * outlive the tap, and the worker must be joined before the window's members go.
 */
#include "CRoomCheckWindow.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "CLangManager.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmRoom/CClipCollector.h"
#include "kmStudioAccessible.h"
#include "kmUiKit/kmUiThread.h"

namespace {

// One figure's bar: its range and its zones, from low to high.
struct Zone {
    // The upper edge only; a zone begins where the one before it ended, so the zones must be
    // listed in ascending order.
    double upTo;
    kmVerdict verdict;
};
struct BarLayout {
    const char* name; // English, translated through the string table
    const char* unit;
    // The drawn range, not a limit on the figure: a value outside it is shown at the nearer end.
    double low, high;
    std::vector<Zone> zones;
};

// ShowResults pairs these entries by index with its own array and treats index 1 as the hum.
// Adding, removing or moving a bar means changing that array as well.
const std::vector<BarLayout>& Bars() {
    using V = kmVerdict;
    // The 1e9 edges lie beyond the end of the drawn range and are cut to it, so the last zone
    // fills the rest of the bar. Speech level has five zones because it can miss its target on
    // either side. The first clipping zone ends at 1e-9, which leaves practically only zero in it.
    static const std::vector<BarLayout> bars = {
        {"Noise floor",
         "dBA",
         -90,
         -30,
         {{kNoiseFloorLimits.good, V::Good}, {kNoiseFloorLimits.fair, V::Fair}, {1e9, V::Poor}}},
        {"Mains hum",
         "dB above the floor",
         -20,
         40,
         {{kHumLimits.good, V::Good}, {kHumLimits.fair, V::Fair}, {1e9, V::Poor}}},
        {"Hiss above 5 kHz",
         "dB against speech",
         -70,
         -10,
         {{kHissLimits.good, V::Good}, {kHissLimits.fair, V::Fair}, {1e9, V::Poor}}},
        {"Speech level",
         "dBFS",
         -60,
         0,
         {{kSpeechTargetDb - kSpeechLimits.fair, V::Poor},
          {kSpeechTargetDb - kSpeechLimits.good, V::Fair},
          {kSpeechTargetDb + kSpeechLimits.good, V::Good},
          {kSpeechTargetDb + kSpeechLimits.fair, V::Fair},
          {1e9, V::Poor}}},
        {"Clipping",
         "% of samples",
         0,
         0.05,
         {{1e-9, V::Good}, {kClippingLimits.fair, V::Fair}, {1e9, V::Poor}}},
        {"DC offset",
         "% of full scale",
         0,
         5,
         {{kDcLimits.good, V::Good}, {kDcLimits.fair, V::Fair}, {1e9, V::Poor}}},
    };
    return bars;
}

QColor ZoneColor(kmVerdict v) {
    switch (v) {
    case kmVerdict::Good:
        return QColor(56, 142, 60);
    case kmVerdict::Fair:
        return QColor(201, 150, 30);
    default:
        return QColor(183, 58, 50);
    }
}

QString VerdictText(kmVerdict v) {
    switch (v) {
    case kmVerdict::Good:
        return LangMgr().Literal("good");
    case kmVerdict::Fair:
        return LangMgr().Literal("fair");
    case kmVerdict::Poor:
        return LangMgr().Literal("poor");
    default:
        return LangMgr().Literal("not measured");
    }
}

// The suggestion's sentence in the user's language.
QString SuggestionText(const kmRoomSuggestion& s, const kmRoomFigures& f) {
    const QString value = QString::fromStdString(s.valueText);
    // There is no default case, so a compiler that warns about switches can point out a kind added
    // later. Such a kind would get the empty text at the end.
    switch (s.kind) {
    case kmRoomSuggestion::Kind::Hum:
        // Successive arg calls fill the lowest-numbered marker left: the value goes to %1, then
        // the frequency to %2. A translation may change the order of the markers but must keep
        // their numbers.
        return LangMgr()
            .Literal("Set the high-pass filter HPF 2 to %1 to take out the %2 Hz hum.")
            .arg(value)
            .arg(f.humHz);
    case kmRoomSuggestion::Kind::Hiss:
        return LangMgr()
            .Literal("Set the low-pass filter LPF to %1 to cut the hiss above the speech band.")
            .arg(value);
    case kmRoomSuggestion::Kind::DcOffset:
        return LangMgr()
            .Literal("Set the high-pass filter HPF 1 to %1 to take out the DC offset.")
            .arg(value);
    case kmRoomSuggestion::Kind::LevelUp:
        return LangMgr()
            .Literal("Raise the DSP volume by %1 dB (to %2).")
            .arg(std::fabs(s.changeDb), 0, 'f', 1)
            .arg(value);
    case kmRoomSuggestion::Kind::LevelDown:
        // The sentence already gives the direction, so the sign is dropped: a change of -3 reads
        // "by 3.0 dB".
        return LangMgr()
            .Literal("Lower the DSP volume by %1 dB (to %2).")
            .arg(std::fabs(s.changeDb), 0, 'f', 1)
            .arg(value);
    }
    return {};
}

} // namespace

// A horizontal bar: the zones as coloured bands, the value as a marker.
// A screen reader reads it as a picture named by its figure, its reading as the description.
class CRoomBar : public QWidget {
    Q_OBJECT
public:
    CRoomBar(const BarLayout& bar, QWidget* parent) : QWidget(parent), m_bar(bar) {
        setMinimumSize(220, 18);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(LangMgr().Literal(bar.name));
    }
    // An empty value removes the marker; the text still becomes the description.
    void SetValue(std::optional<double> value, const QString& shown) {
        m_value = value;
        setAccessibleDescription(shown);
        // The bar is painted by hand, so assistive technology learns of a new reading only through
        // this event.
        QAccessibleValueChangeEvent event(this, shown);
        QAccessible::updateAccessibility(&event);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of three pixels above and below leaves room for the marker, which stands out
        // by two.
        const QRectF area = QRectF(rect()).adjusted(1, 3, -1, -3);
        // Maps a value to a horizontal position and clamps it to the bar. On the noise floor's
        // range of -90 to -30, a value of -60 gives t = 0.5, the middle, and -100 gives 0, the
        // left edge.
        const auto x = [&](double v) {
            const double t = std::clamp((v - m_bar.low) / (m_bar.high - m_bar.low), 0.0, 1.0);
            return area.left() + t * area.width();
        };
        double from = m_bar.low;
        for (const Zone& z : m_bar.zones) {
            // Cuts the zone to the drawn range: on the hum bar, which ends at 40, an edge of 1e9
            // becomes 40.
            const double to = std::min(z.upTo, m_bar.high);
            if (to > from) {
                QColor c = ZoneColor(z.verdict);
                c.setAlpha(110);
                p.fillRect(QRectF(QPointF(x(from), area.top()), QPointF(x(to), area.bottom())), c);
            }
            // Never moves back, so a zone lying wholly below the range is skipped without
            // disturbing the start of the next.
            from = std::max(from, to);
        }
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(area);
        if (m_value) {
            const double at = x(*m_value);
            // Four pixels wide and centred on the value. Without a value only the bands are drawn.
            p.setPen(Qt::NoPen);
            p.setBrush(palette().color(QPalette::WindowText));
            p.drawRect(QRectF(at - 2, area.top() - 2, 4, area.height() + 4));
        }
    }

private:
    BarLayout m_bar;
    std::optional<double> m_value;
};

CRoomCheckWindow::CRoomCheckWindow(QWidget* parent) : QDialog(parent) {
    kmStudioInstallAccessible();
    setWindowTitle(LangMgr().Literal("Room check"));
    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(this);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);
    m_progress = new QProgressBar(this);
    m_progress->setAccessibleName(LangMgr().Literal("Listening"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(8);
    layout->addWidget(m_progress);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const BarLayout& layoutOfBar : Bars()) {
        auto* name = new QLabel(LangMgr().Literal(layoutOfBar.name), this);
        auto* bar = new CRoomBar(layoutOfBar, this);
        auto* value = new QLabel(QStringLiteral("-"), this);
        // Reserves room for a long reading from the start, so that the bars do not shrink when
        // results replace the dash.
        value->setMinimumWidth(
            value->fontMetrics().horizontalAdvance(QStringLiteral("-88.8 dB above the floor  poor")));
        name->setBuddy(bar);
        grid->addWidget(name, row, 0);
        grid->addWidget(bar, row, 1);
        grid->addWidget(value, row, 2);
        // Both vectors grow together, so one index means the same figure here, in Bars() and in
        // ShowResults.
        m_bars.push_back(bar);
        m_values.push_back(value);
        ++row;
    }
    layout->addLayout(grid);

    auto* heading = new QLabel(LangMgr().Literal("What to change on the microphone"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_suggestions = new QLabel(QStringLiteral("-"), this);
    m_suggestions->setWordWrap(true);
    // Lets the user copy the advice, including the command that may come with a suggestion.
    m_suggestions->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_suggestions->setAccessibleName(LangMgr().Literal("What to change on the microphone"));
    layout->addWidget(m_suggestions);

    auto* buttons = new QHBoxLayout;
    m_again = new QPushButton(LangMgr().Literal("Check again"), this);
    m_editor = new QPushButton(LangMgr().Literal("Open editor"), this);
    auto* close = new QPushButton(LangMgr().Literal("Close"), this);
    buttons->addWidget(m_again);
    buttons->addStretch(1);
    buttons->addWidget(m_editor);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_again, &QPushButton::clicked, this, [this] {
        // Repeats the check with the engine and serial number of the last Start; before the first
        // one there is no engine to use.
        if (m_engine)
            Start(m_engine, m_serial);
    });
    connect(m_editor, &QPushButton::clicked, this, &CRoomCheckWindow::openEditor);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    m_again->setEnabled(false);

    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &CRoomCheckWindow::Tick);
    resize(640, sizeHint().height());
}

// The worker uses this window's collector and inbox, so it must end before they are destroyed. The
// flag cuts the wait for sound short within about 100 ms; a settings read or an analysis already
// under way is waited for.
CRoomCheckWindow::~CRoomCheckWindow() {
    m_stop.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

// Shares the prompt label with Tick and ShowResults, so the next of these to run replaces the
// text.
void CRoomCheckWindow::ShowMessage(const QString& text) {
    m_prompt->setText(text);
}

void CRoomCheckWindow::Start(CKMAudioEngine* engine, const QString& serial) {
    // Such a call is ignored without a message, and finished is not emitted for it.
    if (IsRunning() || !engine || !engine->GetCaptureEngine())
        return;
    m_engine = engine;
    m_serial = serial;
    m_again->setEnabled(false);
    // The length is counted in samples at kRoomRate, which lets Tick turn the count back into
    // seconds by division.
    m_collector = std::make_unique<CClipCollector>(size_t(std::llround(m_seconds * kRoomRate)));
    m_progress->setRange(0, int(m_collector->Wanted()));
    m_progress->setValue(0);
    // Cleared before the thread exists, so the new worker cannot see an old stop request.
    m_stop.store(false);
    CAudioCapture* capture = engine->GetCaptureEngine();
    // The worker gets a plain pointer; m_collector keeps ownership and is reset only after the
    // worker has been joined.
    CClipCollector* collector = m_collector.get();
    const std::string sn = serial.toStdString();
    // The recording time plus five seconds of grace: a check of 10 s gives up after about 15000
    // ms. This bounds the wait when the microphone delivers no sound.
    const int waitMs = int(m_seconds * 1000) + 5000;
    m_timer->start();
    // Shows the first prompt now rather than one timer interval later.
    Tick();
    m_worker = std::thread([this, capture, collector, sn, waitMs] {
        // Read on the worker so that a slow microphone does not freeze the window, and before the
        // tap so that the time it takes does not count against waitMs.
        const kmMicState mic = kmReadMicState(sn);
        capture->SetTap(collector);
        bool full = false;
        // Waits in slices of 100 ms so that a stop request is noticed soon; a waitMs of 15000
        // allows at most 150 rounds.
        for (int waited = 0; waited < waitMs && !m_stop.load() && !full; waited += 100)
            full = collector->WaitFull(std::chrono::milliseconds(100));
        // Taken off whether the collector filled, the time ran out or a stop was asked for.
        // Otherwise the capture would keep a pointer to a collector that is about to be emptied
        // and destroyed.
        capture->SetTap(nullptr);
        std::optional<kmRoomFigures> figures;
        std::vector<kmRoomSuggestion> advice;
        // After a timeout or a stop the figures stay empty, which the job below takes as a failed
        // check.
        if (full) {
            figures = kmAnalyseRoom(collector->Take(), false);
            advice = kmRoomAdvise(*figures, mic);
        }
        // The results are captured by value because the worker's locals are gone by the time the
        // job runs.
        m_inbox.Post([this, figures, advice, mic] {
            KM_ASSERT_UI_THREAD(); // the inbox runs its jobs on the UI thread
            // Posting is the worker's last step, so this wait is short. The join is needed because
            // assigning a new thread to one still joinable, as the next Start would, ends the
            // program.
            if (m_worker.joinable())
                m_worker.join();
            m_timer->stop();
            m_collector.reset();
            m_again->setEnabled(true);
            if (figures)
                ShowResults(*figures, advice, mic);
            else
                ShowMessage(
                    LangMgr().Literal("The microphone stopped sending sound; check it and try again."));
            // Emitted after failure as well as success, once the window is ready for another
            // check.
            emit finished();
        });
    });
}

void CRoomCheckWindow::Tick() {
    // Without a collector no check is running, and the prompt must keep its result or message.
    if (!m_collector)
        return;
    const size_t got = m_collector->Collected();
    m_progress->setValue(int(got));
    const double seconds = double(got) / kRoomRate;
    // The switch of prompt follows the sound received, not the clock: if the microphone sends
    // nothing, the request to stay quiet remains.
    m_prompt->setText(seconds < kQuietSeconds
                          ? LangMgr().Literal("Listening to the room: stay quiet ...")
                          : LangMgr().Literal("... now speak as you would dictate, until the bar is full."));
}

void CRoomCheckWindow::ShowResults(const kmRoomFigures& f, const std::vector<kmRoomSuggestion>& advice,
                                   const kmMicState& mic) {
    m_figures = f;
    m_advice = advice;
    struct Shown {
        // Empty means there is nothing to plot for this figure.
        std::optional<double> value;
        int decimals;
        kmVerdict verdict;
    };
    // In the order of Bars(). A hum frequency of zero means no hum was found, and hiss and speech
    // level have a value only if speech blocks were found. The DC offset loses its sign because
    // its bar starts at zero: -1.5 is shown as 1.50.
    const Shown shown[] = {
        {f.noiseFloorDbA, 1, f.noise},
        {f.humHz ? std::optional<double>(f.humAboveFloorDb) : std::nullopt, 1, f.hum},
        {f.speechBlocks ? std::optional<double>(f.hissToSpeechDb) : std::nullopt, 1, f.hiss},
        {f.speechBlocks ? std::optional<double>(f.speechDb) : std::nullopt, 1, f.speech},
        {f.clippedPercent, 3, f.clipping},
        {std::fabs(f.dcPercent), 2, f.dc},
    };
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const Shown& s = shown[i];
        // A noise floor of -62.34 reads "-62.3 dBA" followed by its verdict. Without a value a
        // dash stands in, except that a missing hum judged good reads "none".
        QString text = s.value ? QStringLiteral("%1 %2")
                                     .arg(*s.value, 0, 'f', s.decimals)
                                     .arg(LangMgr().Literal(Bars()[i].unit))
                               : (i == 1 && s.verdict == kmVerdict::Good ? LangMgr().Literal("none")
                                                                         : QStringLiteral("-"));
        text += QStringLiteral("  ") + VerdictText(s.verdict);
        m_values[i]->setText(text);
        m_values[i]->setStyleSheet(QStringLiteral("color: %1").arg(ZoneColor(s.verdict).lighter(150).name()));
        m_bars[i]->SetValue(s.value, text);
    }
    QString list;
    for (const kmRoomSuggestion& s : advice) {
        // Escaping comes after the arguments are filled in, so a "<" in a value or a translation
        // appears as text and is not taken for markup.
        list += QStringLiteral("<p>%1<br/><i>%2</i>")
                    .arg(SuggestionText(s, f).toHtmlEscaped(), LangMgr()
                                                                   .Literal("Editor page \"%1\"")
                                                                   .arg(QString::fromStdString(s.page))
                                                                   .toHtmlEscaped());
        if (!s.command.empty())
            list +=
                QStringLiteral("<br/><code>%1</code>").arg(QString::fromStdString(s.command).toHtmlEscaped());
        list += QStringLiteral("</p>");
    }
    if (advice.empty())
        list = LangMgr().Literal("Nothing to change: the room and the level are fine.").toHtmlEscaped();
    // Added after the advice or the all-clear text, so the user sees that the result was reached
    // without the microphone's settings.
    if (!mic.settingsRead)
        list += QStringLiteral("<p>%1</p>")
                    .arg(LangMgr()
                             .Literal("The microphone's settings could not be read: %1")
                             .arg(QString::fromStdString(mic.readError))
                             .toHtmlEscaped());
    m_suggestions->setText(list);
    m_prompt->setText(
        f.humHz
            ? LangMgr().Literal("Checked %1 s; mains hum at %2 Hz.").arg(f.seconds, 0, 'f', 0).arg(f.humHz)
            : LangMgr().Literal("Checked %1 s.").arg(f.seconds, 0, 'f', 0));
    // The collector usually fills between two ticks and the timer has stopped by now, so the bar
    // is brought to its end here.
    m_progress->setValue(m_progress->maximum());
}

#include "CRoomCheckWindow.moc"
