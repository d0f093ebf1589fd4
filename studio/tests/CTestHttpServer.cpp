/*
 * Gives each connection at most one prepared reply and then closes it. OnConnection() takes the
 * waiting sockets and routes their data to OnData(), which gathers bytes up to the header's blank
 * line, records the path and looks it up in m_answers. The bytes so far and the answered mark are
 * properties of the socket, so parallel connections don't mix. Signals drive it all, so the
 * server's thread needs a running event loop.
 */
#include "CTestHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>

CTestHttpServer::CTestHttpServer() : m_server(std::make_unique<QTcpServer>()) {
    connect(m_server.get(), &QTcpServer::newConnection, this, &CTestHttpServer::OnConnection);
}

CTestHttpServer::CTestHttpServer(const QSslCertificate& certificate, const QSslKey& key) : m_tls(true) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    server->setSslConfiguration(tls);
    // A connection is pending once its handshake is done.
    connect(server.get(), &QSslServer::pendingConnectionAvailable, this, &CTestHttpServer::OnConnection);
    m_server = std::move(server);
}

bool CTestHttpServer::Listen() {
    // Port 0 lets the system pick a free port, so Port() and Address() are of use only after this
    // succeeds.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void CTestHttpServer::OnConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) // arrived during a TLS handshake
            OnData(socket);
    }
}

void CTestHttpServer::OnData(QTcpSocket* socket) {
    // A request may come in pieces: "GET /a HT" is kept and joined with "TP/1.1" on the next call.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // "GET /path HTTP/1.1"
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    if (line.size() < 3 || !line[2].startsWith("HTTP/"))
        return;
    const QString path = QString::fromUtf8(line[1]);
    // Recorded before the lookup, so unknown and silent paths are listed too; a query string
    // counts as part of the path.
    m_paths << path;
    Answer answer;
    if (auto found = m_answers.find(path); found != m_answers.end())
        answer = found->second;
    else
        answer = {404, "not found", "text/plain", false};
    if (answer.silent)
        return;
    const QByteArray reason = answer.status == 200 ? "OK" : answer.status == 404 ? "Not Found" : "Status";
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason + "\r\n";
    reply += "Content-Type: " + answer.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    reply += answer.body;
    socket->write(reply);
    // Closes once the queued reply is written; the disconnected signal then deletes the socket.
    socket->disconnectFromHost();
}
