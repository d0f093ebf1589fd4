/*
 * Builds the peak-frequency window and keeps it current by polling. A timer calls Refresh, which
 * takes one reading from the host and derives all labels and the meter from that same reading, so
 * they agree with each other. The widgets and the timer are children of the window and are
 * destroyed with it.
 */
#include "CPeakFrequencyWindow.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <kmUiKit/kmUiTheme.h>

namespace {

QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kmUi::Colors().textDim);
    label->setPalette(palette);
    return label;
}

// Refresh runs ten times a second; skipping equal text avoids needless layout and repaint work.
void SetTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace

CPeakFrequencyWindow::CPeakFrequencyWindow(const _KM_PLUGIN_HOST* host, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), m_reader(host) {
    setObjectName(QStringLiteral("kmPeakFrequencyWindow"));
    setWindowTitle(QStringLiteral("Peak frequency"));
    // Closing destroys the window instead of hiding it, which also ends the polling. Pointers to
    // it must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    const kmUi::ThemeColors& colors = kmUi::Colors();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);

    layout->addWidget(Caption(QStringLiteral("Dominant frequency"), this));
    m_frequency = new QLabel(this);
    m_frequency->setObjectName(QStringLiteral("frequency"));
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 3.2);
    big.setBold(true);
    m_frequency->setFont(big);
    QPalette accent = m_frequency->palette();
    accent.setColor(QPalette::WindowText, colors.accent);
    m_frequency->setPalette(accent);
    // Reserves room for the widest expected figure, so the layout does not shift as digits come
    // and go. The font must be set before it is measured.
    m_frequency->setMinimumWidth(m_frequency->fontMetrics().horizontalAdvance(QStringLiteral("00000.0 Hz")));
    layout->addWidget(m_frequency);

    m_level = new QLabel(this);
    m_level->setObjectName(QStringLiteral("level"));
    QFont medium = font();
    medium.setPointSizeF(medium.pointSizeF() * 1.4);
    m_level->setFont(medium);
    layout->addWidget(m_level);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    QPalette line = rule->palette();
    line.setColor(QPalette::WindowText, colors.border);
    rule->setPalette(line);
    layout->addSpacing(6);
    layout->addWidget(rule);
    layout->addSpacing(6);

    layout->addWidget(Caption(QStringLiteral("Input level"), this));
    m_input = new QProgressBar(this);
    m_input->setObjectName(QStringLiteral("input"));
    m_input->setRange(0, 100);
    m_input->setFormat(QStringLiteral("%p %"));
    layout->addWidget(m_input);

    m_state = Caption(QString(), this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setWordWrap(true);
    layout->addWidget(m_state);
    layout->addStretch(1);

    m_timer = new QTimer(this);
    m_timer->setInterval(kPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &CPeakFrequencyWindow::Refresh);
    m_timer->start();
    // Fills the window at once instead of after the first interval. It has to come after all
    // widgets are created, because Refresh uses them without null checks, and before the size hint
    // is taken, so that the texts count in it.
    Refresh();
    resize(sizeHint().expandedTo(QSize(320, 0)));
}

void CPeakFrequencyWindow::Refresh() {
    m_reading = m_reader.Read();
    // Frequency and level are shown together or not at all: without monitoring or above-floor
    // signal both become a dash, so no stale or meaningless peak is displayed.
    const bool shown = m_reading.monitoring && m_reading.signal;
    SetTextIfChanged(m_frequency,
                     shown ? QStringLiteral("%1 Hz").arg(m_reading.hz, 0, 'f', 1) : QStringLiteral("- Hz"));
    SetTextIfChanged(m_level, QStringLiteral("Peak level %1 dB")
                                  .arg(shown ? QString::number(m_reading.db, 'f', 1) : QStringLiteral("-")));
    // Rounds to the nearest whole percent, as the cast truncates: 41.6 becomes 42.1, then 42. The
    // bar ignores values outside its range of 0 to 100.
    const int percent = static_cast<int>(m_reading.inputLevel + 0.5f);
    if (m_input->value() != percent)
        m_input->setValue(percent);
    // Tested from the most basic condition on, since each state presumes the ones before it: a
    // reading without analysis also has `monitoring` and `signal` false.
    QString state;
    if (!m_reading.analysis)
        state = QStringLiteral("The studio offers no live analysis.");
    else if (!m_reading.monitoring)
        state = QStringLiteral("Not monitoring: select a microphone and press Start playback.");
    else if (!m_reading.signal)
        state = QStringLiteral("Monitoring: silence.");
    else
        state = QStringLiteral("Monitoring.");
    SetTextIfChanged(m_state, state);
}
