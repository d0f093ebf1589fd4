/*
 * Runs the update check as a chain of callbacks. Start checks the configured address and fetches
 * the installer file; OnReply then ends the check, decides on the text or fetches the general
 * file, and Decide prompts the user and opens the link. Each outcome leads to Finish, which may
 * already run inside Start, so finished must be connected before that call.
 */
#include "CUpdateChecker.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWidget>

#include "CLangManager.h"
#include "kmStudioIds.h"
#include "kmSupport/kmLogHelpers.h"

CUpdateChecker::CUpdateChecker(kmUpdateConfig config, kmUpdateVersion installed, CKmLog* log, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_installed(installed), m_log(log) {
    // The parent is looked up when the box opens; if it is not a widget, the cast gives null and
    // the box has no parent. Any answer but Yes counts as No.
    m_question = [this](const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("kmVoxBench2"), text,
                        QMessageBox::Yes | QMessageBox::No, qobject_cast<QWidget*>(this->parent()));
        return box.exec() == QMessageBox::Yes;
    };
    m_open = [](const QUrl& link) { QDesktopServices::openUrl(link); };
}

CUpdateChecker::~CUpdateChecker() {
    // A request still under way is cancelled; its reply goes with the manager.
    if (m_reply) {
        // abort() emits finished at once, which would call OnReply on an object being destroyed,
        // so the connection is cut first.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

void CUpdateChecker::Start() {
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    const QUrl base(m_config.baseAddress, QUrl::StrictMode);
    if (m_config.baseAddress.isEmpty())
        return Finish();
    if (!CUpdateVersion::IsAllowedServer(base)) {
        kmLogError(m_log,
                   L"Update check: the server address \"%ls\" is refused: https is required (http only "
                   L"on this machine)",
                   m_config.baseAddress.toStdWString().c_str());
        return Finish();
    }
    m_network = new QNetworkAccessManager(this);
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_network->setStrictTransportSecurityEnabled(true);
    Fetch(CUpdateVersion::kInstallerFile);
}

void CUpdateChecker::Fetch(const char* file) {
    QNetworkRequest request(QUrl(m_config.baseAddress + QLatin1String(file)));
    // Qt restarts this time-out whenever bytes move, so a slow but steady reply may take longer in
    // all.
    request.setTransferTimeout(m_config.timeoutMs);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] { OnReply(reply); });
}

void CUpdateChecker::OnReply(QNetworkReply* reply) {
    reply->deleteLater();
    // Cleared so that m_reply stands only for a request under way, as the destructor takes it to;
    // Fetch may set it again below.
    m_reply.clear();
    // Certificate failures, time-outs and refused connections carry no status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray text = status != 0 ? reply->readAll() : QByteArray();
    const bool transportFailed = status == 0;
    if (!m_askedGeneral) {
        if (transportFailed)
            return Finish();
        switch (CUpdateVersion::AfterInstallerFile(status, text)) {
        case kmUpdateStep::End:
            return Finish();
        case kmUpdateStep::Decide:
            return Decide(text);
        case kmUpdateStep::FetchGeneral:
            // This text came with 200 but is no XML. If the general file then answers 404, Decide
            // gets this text, Offer cannot parse it and the check ends without a prompt.
            m_installerText = text;
            m_askedGeneral = true;
            return Fetch(CUpdateVersion::kGeneralFile);
        }
        return Finish();
    }
    if (transportFailed)
        return Finish();
    // The general file's text replaces the first one only when it came with 200.
    Decide(status == 200 ? text : m_installerText);
}

void CUpdateChecker::Decide(const QByteArray& text) {
    const std::optional<kmVersionFile> offer = CUpdateVersion::Offer(text, m_installed);
    if (offer) {
        const QString prompt =
            CUpdateVersion::PromptText(ResStr(kmId::TextUpdatePrompt), m_installed, offer->version);
        // The default question runs its own event loop here, and IsRunning() stays true until the
        // user answers.
        if (m_question(prompt)) {
            if (CUpdateVersion::IsWebLink(offer->link))
                m_open(QUrl(offer->link, QUrl::StrictMode));
            else
                kmLogError(m_log,
                           L"Update check: the download link \"%ls\" is not an http or https address and "
                           L"is not opened",
                           offer->link.toStdWString().c_str());
        }
    }
    Finish();
}

void CUpdateChecker::Finish() {
    // Cleared before the signal so that a slot already sees IsRunning() as false.
    m_running = false;
    emit finished();
}
