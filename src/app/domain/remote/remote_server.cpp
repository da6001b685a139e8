/*
 * Describes remote servers and builds the URLs that name them, their folders and their files. The
 * public URL builders differ in how they gather path segments; apart from authority(), they all
 * end in build(), which writes scheme and authority, resolves dot segments and encodes each
 * segment. Encoding happens once, after splitting, so callers must pass plain text: a "%20" in a
 * path comes out as "%2520". parentPath() and childPath() work on those plain paths and encode
 * nothing.
 */
#include "domain/remote/remote_server.h"

#include <QHostAddress>

const QStringList &RemoteServer::schemes()
{
    static const QStringList all{QStringLiteral("smb"),  QStringLiteral("nfs"),   QStringLiteral("ftp"),   QStringLiteral("sftp"),
                                 QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("webdav")};
    return all;
}

int RemoteServer::defaultPort(const QString &scheme)
{
    static const QHash<QString, int> ports{{QStringLiteral("smb"), 445},  {QStringLiteral("nfs"), 2049},
                                           {QStringLiteral("ftp"), 21},   {QStringLiteral("sftp"), 22},
                                           {QStringLiteral("http"), 80},  {QStringLiteral("https"), 443},
                                           {QStringLiteral("webdav"), 80}};
    return ports.value(scheme, 0);
}

QString RemoteServer::newId(qint64 nowUs) { return QStringLiteral("s") + QString::number(nowUs); }

bool RemoteServer::isWebdavLike() const
{
    return scheme == QLatin1String("https") || scheme == QLatin1String("webdav") || scheme == QLatin1String("webdavs");
}

namespace RemoteUrl {
namespace {

// Percent-encodes every UTF-8 byte of `text` that `keep` does not accept, as
// "%" and two upper-case hex digits.
template <typename Keep> QString percentEncode(const QString &text, Keep keep)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // char may be signed, and a negative value would index outside the hex table. As unsigned,
        // the byte 0xC3 gives C and 3, so "é" (C3 A9) becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80 && keep(char(b))) {
            out.append(QLatin1Char(char(b)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isUnreserved(char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelim(char c)
{
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// A URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
QString encodeComponent(const QString &text)
{
    // ":" and "@" are escaped here, unlike in a path segment, because they separate user, password
    // and host: the user "a:b@c" becomes "a%3Ab%40c".
    return percentEncode(text, [](char c) {
        return isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
               c == ')';
    });
}

// A path segment: the characters RFC 3986 allows in one ("/" is not one of them).
QString encodeSegment(const QString &text)
{
    // "?", "#" and "%" are escaped, so a file name cannot start a query or fragment: "50% #1.mp3"
    // becomes "50%25%20%231.mp3".
    return percentEncode(text, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; });
}

// The host as the URL writes it: an IPv6 address in brackets, anything else
// in lower case with the characters a host name may not hold escaped.
QString hostText(const QString &host)
{
    QString inner = host;
    // Brackets the user typed are removed for the address test, so "::1" and "[::1]" both give
    // "[::1]".
    if (inner.size() > 2 && inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
        inner = inner.mid(1, inner.size() - 2);
    if (inner.contains(QLatin1Char(':'))) {
        QHostAddress address;
        // A zone's "%" must itself be escaped inside a URL: "fe80::1%eth0" is written
        // "[fe80::1%25eth0]".
        if (address.setAddress(inner) && address.protocol() == QAbstractSocket::IPv6Protocol)
            return QLatin1Char('[') + inner.toLower().replace(QLatin1Char('%'), QLatin1String("%25")) + QLatin1Char(']');
    }
    // These characters would end the host or start another part of the URL, so they throw instead
    // of being escaped. "nas:8080" ends up here, since it has a colon but is no IPv6 address; the
    // port belongs in its own field.
    static const QString forbidden = QStringLiteral(":/?#[]@");
    for (const QChar c : host) {
        if (forbidden.contains(c))
            throw RemoteUrlError(QStringLiteral("Illegal character in the host name of a remote server"));
    }
    return percentEncode(host.toLower(), [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

// Differs on purpose from RemoteServer::defaultPort(): buildAuthority() leaves out only the ports
// listed here. An smb server on 445 is written with ":445", an https server on 443 without a port,
// and an smb server with port 0 without one too.
int urlDefaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return 0;
}

QString buildAuthority(const RemoteServer &server, Credentials credentials)
{
    QString out;
    if (credentials == Credentials::Include && server.user) {
        out += encodeComponent(*server.user);
        if (server.password)
            out += QLatin1Char(':') + encodeComponent(*server.password);
        out += QLatin1Char('@');
    }
    out += hostText(server.host);
    if (server.port < 0 || server.port > 65535)
        throw RemoteUrlError(QStringLiteral("Port out of range: %1").arg(server.port));
    if (server.port != urlDefaultPort(server.scheme))
        out += QLatin1Char(':') + QString::number(server.port);
    return out;
}

// Appends the non-empty "/"-separated parts of `path` as segments.
void appendSegments(QStringList &segments, const QString &path)
{
    // Empty parts are skipped, so "/Music//Jazz/" and "Music/Jazz" give the same two segments.
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments.append(part);
}

// Writes scheme, authority and the segments, with "." and ".." resolved.
QString build(const RemoteServer &server, const QStringList &segments, Credentials credentials)
{
    QString out = server.scheme + QStringLiteral("://") + buildAuthority(server, credentials);
    QStringList resolved;
    // Tells whether the last segment was a dot segment; each ordinary segment clears it again.
    bool endsInDirectory = false;
    for (const QString &segment : segments) {
        endsInDirectory = false;
        if (segment == QLatin1String(".")) {
            endsInDirectory = true;
        } else if (segment == QLatin1String("..")) {
            // ".." at the top has nothing to remove and is dropped, so a path cannot climb above
            // the server's root. Music, Jazz, ".." leaves "/Music/".
            if (!resolved.isEmpty())
                resolved.removeLast();
            endsInDirectory = true;
        } else {
            resolved.append(segment);
        }
    }
    for (const QString &segment : resolved)
        out += QLatin1Char('/') + encodeSegment(segment);
    // "a/b/.." names the folder a/, as RFC 3986 resolves it; nothing left
    // means no path at all.
    if (endsInDirectory && !resolved.isEmpty())
        out += QLatin1Char('/');
    return out;
}

} // namespace

QString authority(const RemoteServer &server, Credentials credentials) { return buildAuthority(server, credentials); }

QString serverRootUri(const RemoteServer &server, Credentials credentials)
{
    QStringList segments;
    appendSegments(segments, server.basePath);
    return build(server, segments, credentials);
}

QString dirFor(const std::optional<QString> &path, const RemoteServer &server, Credentials credentials)
{
    QStringList segments;
    // No path means the base folder, but an empty string means the server's root:
    // parentPath("/Music") returns "", which leads above a base path of /Music.
    appendSegments(segments, path.value_or(server.basePath));
    return build(server, segments, credentials);
}

QString entryUrl(const RemoteServer &server, const std::optional<QString> &currentPath, const QString &entryName,
                 Credentials credentials)
{
    QStringList segments;
    appendSegments(segments, currentPath.value_or(server.basePath));
    // The name is added as one segment without splitting, so an entry called "AC/DC" becomes
    // "AC%2FDC" rather than a folder and a file.
    segments.append(entryName);
    return build(server, segments, credentials);
}

QString fileUrl(const QString &folder, const RemoteServer &server, const QString &relativePath, Credentials credentials)
{
    QStringList segments;
    appendSegments(segments, folder);
    // Split here, unlike the name in entryUrl(), so "Jazz/a.mp3" keeps its subfolder.
    appendSegments(segments, relativePath);
    return build(server, segments, credentials);
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash has no folder above it and gives an empty string.
    return slash < 0 ? QString() : path.left(slash);
}

QString childPath(const std::optional<QString> &currentPath, const QString &name)
{
    QString path = currentPath.value_or(QString()) + QLatin1Char('/') + name;
    // Joining onto "/" gives "//Music", which this turns into "/Music".
    return path.replace(QStringLiteral("//"), QStringLiteral("/"));
}
} // namespace RemoteUrl
