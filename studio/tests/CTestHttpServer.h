// A small HTTP/1.1 server of the tests' own on 127.0.0.1: each path has an
// answer (status, content type, body) or is left unanswered (the connection
// stays open and silent); unknown paths get 404. It records the paths asked.
// Given a certificate and key it speaks HTTPS (QSslServer).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <QSslCertificate>
#include <QSslKey>

#include <map>
#include <memory>

class QTcpSocket;

class CTestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/xml";
        bool silent = false; // never answer
    };

    CTestHttpServer();
    // HTTPS with this certificate and key.
    CTestHttpServer(const QSslCertificate& certificate, const QSslKey& key);
    bool Listen();
    quint16 Port() const { return m_server->serverPort(); }
    QString Address() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? "https" : "http").arg(Port());
    }

    void Set(const QString& path, const Answer& answer) { m_answers[path] = answer; }
    // Every request line's path, in order, and the number of connections taken.
    const QStringList& Paths() const { return m_paths; }
    int Connections() const { return m_connections; }

private:
    void OnConnection();
    void OnData(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    std::map<QString, Answer> m_answers;
    QStringList m_paths;
    int m_connections = 0;
};
