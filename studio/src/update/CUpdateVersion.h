// The update check's decisions, free of the network and of dialogs: the
// installed version from the product version text, the version file's "Ver"
// element, the comparison, which file comes next, the prompt's text, and which
// addresses may be asked or opened.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

struct kmUpdateVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
};

// What a version file offers: the installer's version and its download link.
struct kmVersionFile {
    kmUpdateVersion version;
    QString link;
};

// What comes after the installer version file's answer.
enum class kmUpdateStep {
    End,          // status other than 200: the check ends without trying the general file
    Decide,       // the text is XML: decide on it
    FetchGeneral, // 200 but no XML (an HTML page, say): ask the general version file
};

class CUpdateVersion {
public:
    // The two files below the base address; the path follows the address directly.
    static constexpr const char* kInstallerFile = "//source/ver_kmSetupVoxBench.xml";
    static constexpr const char* kGeneralFile = "//source/ver.xml";

    // The installed version from a product version text such as "02.00.0047.0000":
    // split at '.', each part through atoi; parts that are missing count 0.
    static kmUpdateVersion FromProductVersion(const std::wstring& text);

    // A version file: nothing when the text does not parse as XML; a document
    // without a "Ver" child is version 0.0.0 with an empty link.
    static std::optional<kmVersionFile> Parse(const QByteArray& text);

    // True when `server` is newer: major, then minor, then build, as signed numbers.
    static bool IsNewer(const kmUpdateVersion& server, const kmUpdateVersion& installed);

    static kmUpdateStep AfterInstallerFile(int status, const QByteArray& text);

    // The file to offer from the final text, or nothing (empty, not XML, not newer).
    static std::optional<kmVersionFile> Offer(const QByteArray& text, const kmUpdateVersion& installed);

    // The prompt: `format` (text 3324) with its six "%u" replaced in order by the
    // installed major, minor, build and the server's. Other text stays as it is.
    static QString PromptText(const QString& format, const kmUpdateVersion& installed,
                              const kmUpdateVersion& server);

    // The server may be asked over https; plain http only on this machine
    // (127.0.0.0/8, ::1, localhost), which is how tests run their own server.
    static bool IsAllowedServer(const QUrl& base);

    // A download link is opened only when it is an absolute http or https
    // address with a host: never a file, a program or another scheme.
    static bool IsWebLink(const QString& link);
};
