/*
 * Makes the update check's decisions from the arguments alone, with no state kept between calls.
 * AfterInstallerFile and Offer both rely on Parse, so a text accepted in the first step is parsed
 * again in the second, where IsNewer has the last word. IsAllowedServer judges the address to ask,
 * IsWebLink the link to open.
 */
#include "CUpdateVersion.h"

#include <QHostAddress>
#include <QStringList>

#include <cstdlib>
#include <pugixml.hpp>

#include "kmSupport/kmConvert.h"

kmUpdateVersion CUpdateVersion::FromProductVersion(const std::wstring& text) {
    const std::string utf8 = ConvertUnicodeToUTF8(text);
    int numbers[3] = {0, 0, 0};
    size_t start = 0;
    // "02.00.0047.0000" gives 2, 0 and 47: atoi reads decimal in spite of leading zeros, and the
    // fourth part is not read. "2." leaves an empty second part, which counts 0.
    for (int& number : numbers) {
        if (start > utf8.size())
            break;
        const size_t dot = utf8.find('.', start);
        const std::string part =
            utf8.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        number = std::atoi(part.c_str());
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

std::optional<kmVersionFile> CUpdateVersion::Parse(const QByteArray& text) {
    pugi::xml_document document;
    if (!document.load_buffer(text.constData(), static_cast<size_t>(text.size())))
        return std::nullopt;
    // pugixml returns null nodes and attributes for what is absent, and these yield the defaults
    // given below. A web page that happens to be well-formed XML therefore passes as version
    // 0.0.0.
    const pugi::xml_node ver = document.child("Ver");
    kmVersionFile file;
    file.version.major = ver.attribute("Major").as_int(0);
    file.version.minor = ver.attribute("Minor").as_int(0);
    file.version.build = ver.attribute("Build").as_int(0);
    file.link = QString::fromUtf8(ver.attribute("Link").as_string(""));
    return file;
}

// The first part that differs decides: 2.1.0 is newer than 2.0.47, and an equal version is not
// newer.
bool CUpdateVersion::IsNewer(const kmUpdateVersion& server, const kmUpdateVersion& installed) {
    if (server.major != installed.major)
        return server.major > installed.major;
    if (server.minor != installed.minor)
        return server.minor > installed.minor;
    return server.build > installed.build;
}

kmUpdateStep CUpdateVersion::AfterInstallerFile(int status, const QByteArray& text) {
    if (status != 200)
        return kmUpdateStep::End;
    return Parse(text) ? kmUpdateStep::Decide : kmUpdateStep::FetchGeneral;
}

std::optional<kmVersionFile> CUpdateVersion::Offer(const QByteArray& text, const kmUpdateVersion& installed) {
    if (text.isEmpty())
        return std::nullopt;
    std::optional<kmVersionFile> file = Parse(text);
    if (!file || !IsNewer(file->version, installed))
        return std::nullopt;
    return file;
}

QString CUpdateVersion::PromptText(const QString& format, const kmUpdateVersion& installed,
                                   const kmUpdateVersion& server) {
    const int values[] = {installed.major, installed.minor, installed.build,
                          server.major,    server.minor,    server.build};
    QString text;
    size_t next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('u') &&
            next < std::size(values)) {
            // A seventh "%u" finds next at 6 and is copied as it stands, as is a lone "%" at the
            // end.
            text += QString::number(values[next++]);
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

bool CUpdateVersion::IsAllowedServer(const QUrl& base) {
    if (!base.isValid() || base.host().isEmpty())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // QHostAddress parses literal addresses and looks no name up, so over http a host name other
    // than localhost is refused even if it resolves to this machine.
    const QString host = base.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

bool CUpdateVersion::IsWebLink(const QString& link) {
    // An empty link, as Parse gives when "Link" is absent, makes an invalid URL and is refused.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
