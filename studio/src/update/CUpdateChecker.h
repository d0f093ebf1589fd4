// The update check the main window runs once, on its first show: asks the
// maker's server for the installer's version file (and the general one when
// the first answer is no XML), and when the server's version is newer asks the
// user whether to open the download link.
//
// Nothing blocks the user-interface thread: the requests are Qt Network's
// asynchronous ones (their sockets and TLS run in Qt's network thread), and
// each is ended by a transfer time-out, so a dead network ends the check
// instead of hanging it. HTTPS certificates are checked as Qt checks them;
// an https address never falls back to plain http (redirects may not go to a
// less safe scheme). Every failure ends the check silently; only a download
// link that is not a web address is logged when it is refused.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "CUpdateVersion.h"

class CKmLog;
class QNetworkAccessManager;
class QNetworkReply;

struct kmUpdateConfig {
    // The server's base address; empty: no check.
    QString baseAddress;
    // Transfer time-out of each request, in milliseconds.
    int timeoutMs = 10000;
};

class CUpdateChecker : public QObject {
    Q_OBJECT
public:
    // Answers the prompt: true for Yes.
    using Question = std::function<bool(const QString& text)>;
    // Opens a download link that passed the check.
    using OpenLink = std::function<void(const QUrl& link)>;

    CUpdateChecker(kmUpdateConfig config, kmUpdateVersion installed, CKmLog* log, QObject* parent = nullptr);
    ~CUpdateChecker() override;

    // The defaults: a message box over the parent widget (information icon,
    // Yes and No) and QDesktopServices::openUrl.
    void SetQuestion(Question question) { m_question = std::move(question); }
    void SetOpenLink(OpenLink open) { m_open = std::move(open); }
    // The TLS set-up of the requests (the system's trusted authorities by default).
    void SetSslConfiguration(const QSslConfiguration& ssl) { m_ssl = ssl; }

    // Starts the check; once per object (later calls do nothing).
    void Start();
    bool IsRunning() const { return m_running; }

signals:
    // The check ended, with or without a prompt.
    void finished();

private:
    void Fetch(const char* file);
    void OnReply(QNetworkReply* reply);
    void Decide(const QByteArray& text);
    void Finish();

    kmUpdateConfig m_config;
    kmUpdateVersion m_installed;
    CKmLog* m_log = nullptr;
    Question m_question;
    OpenLink m_open;
    std::optional<QSslConfiguration> m_ssl;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    bool m_running = false;
    bool m_askedGeneral = false;
    QByteArray m_installerText;
};
