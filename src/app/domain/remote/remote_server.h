#pragma once
#include "platform/errors.h"

#include <QString>
#include <QStringList>

#include <optional>

// One remote media server the user entered by hand (SMB, NFS, FTP, SFTP,
// HTTP, HTTPS or WebDAV). The app never connects to it itself: the backend
// does, given a URL that names the share, folder or file. A record is never
// changed in place; an edit replaces it (with the same id, so its tasks
// still find it).
struct RemoteServer {
    QString id;
    QString name = QStringLiteral("Server");
    QString scheme = QStringLiteral("smb"); // lower case
    QString host;
    int port = 0; // 0: none stored
    std::optional<QString> user;
    std::optional<QString> password; // kept in the secure store, never in preferences
    QString basePath;                 // where browsing starts, such as /Music

    // The seven schemes the server dialog offers, in its order.
    static const QStringList &schemes();
    // The dialog's port for a blank field: 445, 2049, 21, 22, 80, 443, 80;
    // 0 for a scheme it does not offer.
    static int defaultPort(const QString &scheme);
    // A fresh id: "s" and the microseconds since the epoch.
    static QString newId(qint64 nowUs);

    // "https", "webdav" or "webdavs": the servers that take uploads, folder
    // syncs and folder downloads.
    bool isWebdavLike() const;
    // Whether its URLs carry sign-in details (a user name).
    bool hasSignIn() const { return user.has_value(); }

    bool operator==(const RemoteServer &other) const = default;
};

// A URL cannot be built for a server (its host holds a character that would
// change what the URL names).
class RemoteUrlError : public AppError {
public:
    using AppError::AppError;
    QString toString() const override { return QStringLiteral("Invalid argument(s): ") + message(); }
};

// The URLs of a server's folders and files. Path texts are split on "/" and
// never decoded; each segment is percent-encoded; "." and ".." are resolved;
// the host is written in lower case (an IPv6 address in brackets); the port
// unless it is the scheme's URL default (80 for http, 443 for https, 0 for
// the rest). With Credentials::Include the user name (and password, only
// with a user) stand before the host, encoded as URI components: that form
// goes to the backend only. Everything shown, stored, logged or handed to a
// renderer or the player's queue uses Credentials::Omit.
// Every builder throws RemoteUrlError for a host it cannot write.
namespace RemoteUrl {
enum class Credentials { Include, Omit };

// "user:password@host:port" (the parts that apply).
QString authority(const RemoteServer &server, Credentials credentials = Credentials::Include);
// The server's base folder.
QString serverRootUri(const RemoteServer &server, Credentials credentials = Credentials::Include);
// A folder: `path`, or the base folder when none.
QString dirFor(const std::optional<QString> &path, const RemoteServer &server, Credentials credentials = Credentials::Include);
// An entry of the folder being browsed (`currentPath`, or the base folder when none).
QString entryUrl(const RemoteServer &server, const std::optional<QString> &currentPath, const QString &entryName,
                 Credentials credentials = Credentials::Include);
// A file under `folder`: each non-empty "/"-separated part of `relativePath` is one more segment.
QString fileUrl(const QString &folder, const RemoteServer &server, const QString &relativePath,
                Credentials credentials = Credentials::Include);

// The browser's folder paths: the folder above (/Music/Jazz → /Music, /Music → "").
QString parentPath(const QString &path);
// A folder inside the one shown: current (or "") + "/" + name, every "//" made "/".
QString childPath(const std::optional<QString> &currentPath, const QString &name);
} // namespace RemoteUrl
