// The update check against an HTTP server of the test's own on 127.0.0.1:
// the version files' answers and fallback, the comparison, the prompt, which
// links are opened, refused server addresses, and a server that never answers.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "CTestHttpServer.h"
#include "kmPlatform/CProcess.h"
#include "kmSupport/CKmLog.h"
#include "update/CUpdateChecker.h"
#include "update/CUpdateVersion.h"

namespace {

// The paths as the server sees them: the address is the base followed by
// "//source/...", whose doubled slash Qt sends as one.
const QString kInstaller = QStringLiteral("/source/ver_kmSetupVoxBench.xml");
const QString kGeneral = QStringLiteral("/source/ver.xml");
const kmUpdateVersion kInstalled{2, 0, 47};

QByteArray VerFile(const char* attributes) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Ver ") + attributes + " />\n";
}

const QByteArray kHtml = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Moved</title></head>"
                         "<body><p>The page moved.<br></body></html>\n";

std::string ReadFolder(const QString& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

// One check run to its end with scripted answers to the prompt.
struct CheckRun {
    QStringList prompts;
    QList<QUrl> opened;
    std::string log;
    qint64 elapsedMs = 0;
    bool finished = false;
};

CheckRun RunCheck(const kmUpdateConfig& config, bool answerYes, int waitMs = 10000,
                  const std::optional<QSslConfiguration>& ssl = std::nullopt) {
    QTemporaryDir logDir;
    CheckRun run;
    {
        CKmLog log;
        log.CreateLogFile(logDir.path().toStdWString(), L"update");
        CUpdateChecker checker(config, kInstalled, &log);
        checker.SetQuestion([&](const QString& text) {
            run.prompts << text;
            return answerYes;
        });
        checker.SetOpenLink([&](const QUrl& link) { run.opened << link; });
        if (ssl)
            checker.SetSslConfiguration(*ssl);
        QSignalSpy finished(&checker, &CUpdateChecker::finished);
        QElapsedTimer clock;
        clock.start();
        checker.Start();
        run.finished = finished.count() > 0 || finished.wait(waitMs);
        run.elapsedMs = clock.elapsed();
        log.Close();
    }
    run.log = ReadFolder(logDir.path());
    return run;
}

} // namespace

class UpdateTests : public QObject {
    Q_OBJECT

private slots:
    // The comparison goes major, then minor, then build, as signed numbers.
    void compareVersions_data() {
        QTest::addColumn<QList<int>>("server");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << QList<int>{2, 0, 47} << false;
        QTest::newRow("build up") << QList<int>{2, 0, 48} << true;
        QTest::newRow("minor up, build down") << QList<int>{2, 1, 0} << true;
        QTest::newRow("major up") << QList<int>{3, 0, 0} << true;
        QTest::newRow("major down, minor up") << QList<int>{1, 9, 99} << false;
        QTest::newRow("minor down, build up") << QList<int>{2, -1, 100} << false;
        QTest::newRow("missing Ver is 0.0.0") << QList<int>{0, 0, 0} << false;
    }
    void compareVersions() {
        QFETCH(QList<int>, server);
        QFETCH(bool, newer);
        QCOMPARE(CUpdateVersion::IsNewer({server[0], server[1], server[2]}, kInstalled), newer);
    }

    // The installed version: the first three numbers of the product version text.
    void ownVersion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("version");
        QTest::newRow("four parts") << "02.00.0047.0000" << QList<int>{2, 0, 47};
        QTest::newRow("three parts") << "2.1.3" << QList<int>{2, 1, 3};
        QTest::newRow("two parts") << "2.1" << QList<int>{2, 1, 0};
        QTest::newRow("empty") << "" << QList<int>{0, 0, 0};
        QTest::newRow("not numbers") << "x.7.y" << QList<int>{0, 7, 0};
    }
    void ownVersion() {
        QFETCH(QString, text);
        QFETCH(QList<int>, version);
        const kmUpdateVersion v = CUpdateVersion::FromProductVersion(text.toStdWString());
        QCOMPARE((QList<int>{v.major, v.minor, v.build}), version);
    }

    // Against the server: each row's answers to the two files, what the user is
    // asked, what is opened, what was requested and what was logged.
    void checkAgainstServer_data() {
        QTest::addColumn<int>("installerStatus");
        QTest::addColumn<QByteArray>("installerBody");
        QTest::addColumn<int>("generalStatus"); // 0: not served (404)
        QTest::addColumn<QByteArray>("generalBody");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<QString>("prompt");    // empty: no prompt
        QTest::addColumn<QString>("opened");    // empty: nothing opened
        QTest::addColumn<QStringList>("paths"); // asked, in order
        QTest::addColumn<QString>("logged");    // a text the log must hold

        const QString newerPrompt =
            "The version of the installed software 2.0.47 is less than on the "
            "manufacturer's website 2.1.0.\nIt is recommended to update the software. "
            "Download the new version of the software ?";
        QTest::newRow("200 newer, Yes opens the link")
            << 200 << VerFile("Major=\"2\" Minor=\"1\" Build=\"0\" Link=\"https://dl.test/setup.run\"") << 0
            << QByteArray() << true << newerPrompt << "https://dl.test/setup.run" << QStringList{kInstaller}
            << "";
        QTest::newRow("200 newer, No opens nothing")
            << 200 << VerFile("Major=\"2\" Minor=\"1\" Link=\"https://dl.test/setup.run\"") << 0
            << QByteArray() << false << newerPrompt << "" << QStringList{kInstaller} << "";
        QTest::newRow("200 same version")
            << 200 << VerFile("Major=\"2\" Minor=\"0\" Build=\"47\" Link=\"https://dl.test/a\"") << 0
            << QByteArray() << true << ""
            << "" << QStringList{kInstaller} << "";
        QTest::newRow("404 ends without the general file")
            << 404 << QByteArray("gone") << 200 << VerFile("Major=\"9\" Link=\"https://dl.test/a\"") << true
            << ""
            << "" << QStringList{kInstaller} << "";
        QTest::newRow("200 HTML falls back to the general file")
            << 200 << kHtml << 200 << VerFile("Major=\"3\" Link=\"http://dl.test/b\"") << true
            << "software 2.0.47 is less than on the manufacturer's website 3.0.0."
            << "http://dl.test/b" << QStringList{kInstaller, kGeneral} << "";
        QTest::newRow("200 HTML, general file 404") << 200 << kHtml << 0 << QByteArray() << true << ""
                                                    << "" << QStringList{kInstaller, kGeneral} << "";
        QTest::newRow("no Ver element")
            << 200 << QByteArray("<Version Major=\"9\"/>") << 0 << QByteArray() << true << ""
            << "" << QStringList{kInstaller} << "";
        QTest::newRow("empty link is refused")
            << 200 << VerFile("Major=\"3\"") << 0 << QByteArray() << true << "website 3.0.0."
            << "" << QStringList{kInstaller}
            << "Update check: the download link \"\" is not an http or https address";
        QTest::newRow("file link is refused")
            << 200 << VerFile("Major=\"3\" Link=\"file:///usr/bin/xterm\"") << 0 << QByteArray() << true
            << "website 3.0.0."
            << "" << QStringList{kInstaller} << "\"file:///usr/bin/xterm\" is not an http";
        QTest::newRow("program path is refused")
            << 200 << VerFile("Major=\"3\" Link=\"/usr/bin/xterm\"") << 0 << QByteArray() << true
            << "website 3.0.0."
            << "" << QStringList{kInstaller} << "\"/usr/bin/xterm\" is not an http";
    }
    void checkAgainstServer() {
        QFETCH(int, installerStatus);
        QFETCH(QByteArray, installerBody);
        QFETCH(int, generalStatus);
        QFETCH(QByteArray, generalBody);
        QFETCH(bool, answerYes);
        QFETCH(QString, prompt);
        QFETCH(QString, opened);
        QFETCH(QStringList, paths);
        QFETCH(QString, logged);

        CTestHttpServer server;
        QVERIFY(server.Listen());
        const bool html = installerBody.startsWith("<!DOCTYPE html>");
        server.Set(kInstaller, {installerStatus, installerBody, html ? "text/html" : "text/xml", false});
        if (generalStatus != 0)
            server.Set(kGeneral, {generalStatus, generalBody, "text/xml", false});

        const CheckRun run = RunCheck({server.Address(), 5000}, answerYes);
        QVERIFY(run.finished);
        QCOMPARE(server.Paths(), paths);
        if (prompt.isEmpty()) {
            QVERIFY2(run.prompts.isEmpty(), qPrintable(run.prompts.join('|')));
        } else {
            QCOMPARE(run.prompts.size(), 1);
            QVERIFY2(run.prompts[0].contains(prompt), qPrintable(run.prompts[0]));
        }
        QCOMPARE(run.opened.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(run.opened[0].toString(), opened);
        if (logged.isEmpty())
            QVERIFY2(run.log.find("Update check") == std::string::npos, run.log.c_str());
        else
            QVERIFY2(run.log.find(logged.toStdString()) != std::string::npos, run.log.c_str());
    }

    // A server that accepts the connection and never answers: the transfer
    // time-out ends the check, silently.
    void silentServerTimesOut() {
        CTestHttpServer server;
        QVERIFY(server.Listen());
        server.Set(kInstaller, {200, {}, "text/xml", true});
        const CheckRun run = RunCheck({server.Address(), 300}, true, 10000);
        QVERIFY(run.finished);
        QVERIFY2(run.elapsedMs < 5000, qPrintable(QString::number(run.elapsedMs)));
        QCOMPARE(server.Paths(), QStringList{kInstaller});
        QVERIFY(run.prompts.isEmpty());
        QVERIFY(run.log.find("Update check") == std::string::npos);
    }

    // Addresses the check refuses to ask: plain http off this machine and other
    // schemes (refused before any connection, with a log record); an https
    // address is never answered by plain http (the TLS handshake fails on our
    // plain server, no GET reaches it, and there is no second try over http).
    void refusedServers() {
        CTestHttpServer server;
        QVERIFY(server.Listen());
        server.Set(kInstaller, {200, VerFile("Major=\"9\" Link=\"https://dl.test/a\""), "text/xml", false});
        const struct {
            QString address;
            bool logged;
        } rows[] = {
            {QStringLiteral("http://192.0.2.1:%1").arg(server.Port()), true},
            {QStringLiteral("ftp://127.0.0.1:%1").arg(server.Port()), true},
            {QStringLiteral("file:///etc"), true},
            {QStringLiteral("127.0.0.1:%1").arg(server.Port()), true},
            {QStringLiteral("https://127.0.0.1:%1").arg(server.Port()), false},
            {QString(), false},
        };
        for (const auto& row : rows) {
            const CheckRun run = RunCheck({row.address, 3000}, true);
            QVERIFY2(run.finished, qPrintable(row.address));
            QVERIFY2(run.prompts.isEmpty(), qPrintable(row.address));
            QVERIFY2(server.Paths().isEmpty(), qPrintable(row.address));
            QCOMPARE(run.log.find("is refused") != std::string::npos, row.logged);
        }
        // Only the https row reached the server, as a TLS handshake.
        QCOMPARE(server.Connections(), 1);
    }

    // HTTPS with the certificate checked: a server whose certificate no trusted
    // authority signed gets no request; the same server, once the check trusts
    // its certificate, is asked and its newer version offered.
    void certificateChecked() {
        QTemporaryDir dir;
        // Started through posix_spawn: QProcess's vfork-style clone shares this
        // process's memory with the child, which ThreadSanitizer's clone hook
        // then takes for a fork of a threaded process and stops the test.
        CProcess openssl;
        openssl.SetStandardFiles({}, {}, dir.filePath("openssl.err").toStdString());
        QVERIFY(openssl.Start("openssl",
                              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", dir.filePath("key.pem").toStdString(), "-out",
                               dir.filePath("cert.pem").toStdString(), "-days", "2", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1"}));
        QVERIFY(openssl.Wait(std::chrono::seconds(30)));
        QCOMPARE(openssl.ExitCode(), 0);
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
        QCOMPARE(certificates.size(), 1);
        QFile keyFile(dir.filePath("key.pem"));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QSslKey key(&keyFile, QSsl::Ec);
        QVERIFY(!key.isNull());

        CTestHttpServer server(certificates[0], key);
        QVERIFY(server.Listen());
        QVERIFY(server.Address().startsWith("https://"));
        server.Set(kInstaller, {200, VerFile("Major=\"4\" Link=\"https://dl.test/c\""), "text/xml", false});

        const CheckRun untrusted = RunCheck({server.Address(), 5000}, true);
        QVERIFY(untrusted.finished);
        QVERIFY(untrusted.prompts.isEmpty());
        QVERIFY(server.Paths().isEmpty());

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates(certificates);
        const CheckRun trusted = RunCheck({server.Address(), 5000}, true, 10000, trusting);
        QVERIFY(trusted.finished);
        QCOMPARE(server.Paths(), QStringList{kInstaller});
        QCOMPARE(trusted.prompts.size(), 1);
        QVERIFY(trusted.prompts[0].contains("website 4.0.0."));
        QCOMPARE(trusted.opened, QList<QUrl>{QUrl("https://dl.test/c")});
    }
};

QTEST_MAIN(UpdateTests)
#include "UpdateTests.moc"
