// The remote storage calls of the media tools: the backend reaches the
// user's storage servers; these are its six endpoints.
#include "domain/api/api_exception.h"
#include "domain/api/multipart_form.h"
#include "domain/media/media_request.h"
#include "domain/media/media_tools.h"
#include "domain/media/remote_tree_path.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {
// Time limits for each endpoint, in milliseconds: 40'000 is 40 seconds and 360'000 is six minutes.
// They go to MediaRequest::await together with a Limit; the single-file upload passes
// UntilReplyStarts and the other calls here pass WholeRequest.
constexpr qint64 kListTimeoutMs = 40'000;
constexpr qint64 kTreeTimeoutMs = 120'000;
constexpr qint64 kDownloadTimeoutMs = 360'000;
constexpr qint64 kDeleteTimeoutMs = 180'000;
constexpr qint64 kUploadTimeoutMs = 300'000;
constexpr qint64 kUploadFolderTimeoutMs = 360'000;

QNetworkRequest jsonRequest(const QString &base, const char *path, const std::optional<QString> &token, const QByteArray &accept)
{
    QNetworkRequest request(QUrl(base + QLatin1String(path)));
    MediaRequest::prepare(request, token, accept);
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

// Has to run before the body is decoded. An error reply whose body is not JSON is then reported
// with its status and detail text, not as a FormatError. Statuses below 400 pass.
void throwOnFailure(const MediaRequest::Reply &reply)
{
    if (reply.status >= 400)
        throw ApiException(MediaRequest::detail(reply.body), reply.status);
}

// The value handed back may be of any JSON kind, so callers still test for a map or a list before
// they read from it.
JsonValue decode(const QByteArray &body)
{
    const std::optional<JsonValue> parsed = Json::parse(body);
    if (!parsed)
        throw FormatError(QStringLiteral("The server's reply is not valid JSON"));
    return *parsed;
}

// A valid reply that is not an object, such as a list, becomes an empty map, while a body that
// does not parse throws. An empty result therefore does not tell `{}` from `[]`.
QVariantMap objectOrEmpty(const QByteArray &body)
{
    const JsonValue value = decode(body);
    return value.isMap() ? value.toMap().toVariantMap() : QVariantMap();
}

// A password only travels over an encrypted connection, or to this machine.
void requireSafeForPassword(const QString &base, const std::optional<QString> &password)
{
    // Without a password there is nothing to protect here, so plain http passes.
    if (!password)
        return;
    const QUrl url(base);
    if (url.scheme() == QLatin1String("https"))
        return;
    const QString host = url.host();
    const QHostAddress address(host);
    if (host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()))
        return;
    throw ApiException(QStringLiteral("The password was not sent: the server address does not use https"));
}
// The single-file upload's form: the target, the sign-in when given, then the file.
QHttpMultiPart *uploadForm(const QString &targetUrl, const std::optional<QString> &password, const std::optional<QString> &user,
                           const QHttpPart &file)
{
    // The form is returned without a parent, so the caller owns it until sendUpload() ties it to
    // the reply.
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multipart->append(MultipartForm::textPart(QStringLiteral("target_url"), targetUrl));
    if (user)
        multipart->append(MultipartForm::textPart(QStringLiteral("user"), *user));
    if (password)
        multipart->append(MultipartForm::textPart(QStringLiteral("password"), *password));
    multipart->append(file);
    return multipart;
}

// Posts an upload form (the reply takes it over) and reads the reply.
QCoro::Task<QVariantMap> sendUpload(QNetworkAccessManager *network, QString base, std::optional<QString> token, QHttpMultiPart *form)
{
    // No content type is set for this request: post() fills it in from the form, along with the
    // boundary that separates the parts.
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/media-tools/network-upload")));
    MediaRequest::prepare(request, token, "application/json");
    QNetworkReply *sent = network->post(request, form);
    // The form must live as long as the request reads from it. As a child of the reply it is
    // deleted with the reply, and so is anything the form itself owns, such as the open file of
    // networkUploadFile().
    form->setParent(sent);
    const MediaRequest::Reply reply =
        co_await MediaRequest::await(sent, kUploadTimeoutMs, MediaRequest::Limit::UntilReplyStarts, MediaRequest::kMaxJsonBytes);
    throwOnFailure(reply);
    co_return objectOrEmpty(reply.body);
}
} // namespace

// A reply without an "items" list gives an empty result, just like an empty folder; only a failed
// status, a body that does not parse or a field of the wrong type is an error.
QCoro::Task<QList<RemoteEntry>> MediaTools::networkList(QString base, std::optional<QString> token, QString uri, QString path)
{
    JsonMap body;
    body.insert(QStringLiteral("uri"), uri);
    body.insert(QStringLiteral("path"), path);
    const QNetworkRequest request = jsonRequest(base, "/api/media-tools/network-list", token, "application/json");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kListTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kMaxJsonBytes);
    throwOnFailure(reply);
    const JsonValue value = decode(reply.body);
    QList<RemoteEntry> entries;
    if (!value.isMap() || !value.toMap().value(QStringLiteral("items")).isArray())
        co_return entries;
    for (const JsonValue &item : value.toMap().value(QStringLiteral("items")).toArray()) {
        // An item that is not an object is skipped and the rest of the listing is kept.
        if (!item.isMap())
            continue;
        const JsonMap map = item.toMap();
        // Missing fields fall back to neutral values: `{"name": "a.mp3"}` becomes a file of size 0
        // that is not marked as media.
        RemoteEntry entry;
        entry.name = Json::optionalString(map, QStringLiteral("name")).value_or(QString());
        entry.isDir = Json::optionalBool(map, QStringLiteral("is_dir")).value_or(false);
        entry.size = Json::optionalTruncated(map, QStringLiteral("size")).value_or(0);
        entry.isMedia = Json::optionalBool(map, QStringLiteral("is_media")).value_or(false);
        // Not kept, but a wrong type is as much a broken reply as anywhere else.
        Json::optionalString(map, QStringLiteral("extension"));
        Json::optionalString(map, QStringLiteral("modified"));
        entries.append(entry);
    }
    co_return entries;
}

// Built on networkTree(), but a reply without a tree ends up as an empty map. A caller that acts
// on missing files and must tell the two apart needs networkTree() instead. The map is sorted by
// path, so the reply's order is lost.
QCoro::Task<QMap<QString, RemoteFileState>> MediaTools::networkListTree(QString base, std::optional<QString> token, QString uri, QString path)
{
    const std::optional<RemoteTree> entries = co_await networkTree(std::move(base), std::move(token), std::move(uri), std::move(path));
    QMap<QString, RemoteFileState> tree;
    if (entries) {
        for (const auto &[key, state] : *entries)
            tree.insert(key, state);
    }
    co_return tree;
}

QCoro::Task<std::optional<RemoteTree>> MediaTools::networkTree(QString base, std::optional<QString> token, QString uri, QString path)
{
    JsonMap body;
    body.insert(QStringLiteral("uri"), uri);
    body.insert(QStringLiteral("path"), path);
    const QNetworkRequest request = jsonRequest(base, "/api/media-tools/network-list-tree", token, "application/json");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kTreeTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kMaxJsonBytes);
    throwOnFailure(reply);
    const JsonValue value = decode(reply.body);
    // None means valid JSON without a "tree" object; a body that does not parse has already thrown
    // in decode().
    if (!value.isMap() || !value.toMap().value(QStringLiteral("tree")).isMap())
        co_return std::nullopt;
    RemoteTree tree;
    const JsonMap entries = value.toMap().value(QStringLiteral("tree")).toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // A JsonMap key need not be a string, so other kinds are turned into text before the path
        // check.
        const QString key = it.key().isString() ? it.key().toString() : Json::textForm(it.key());
        // Checked before the entry is added. A throw here also discards the entries read so far,
        // so callers do not get a partial tree.
        RemoteTreePath::check(key);
        RemoteFileState state;
        // A value that is not an object still keeps its path in the tree, with the default state:
        // size 0, no modified time, not a folder.
        if (it.value().isMap()) {
            const JsonMap map = it.value().toMap();
            state.size = Json::optionalTruncated(map, QStringLiteral("size")).value_or(0);
            state.modified = Json::optionalString(map, QStringLiteral("modified"));
            state.isDir = Json::optionalBool(map, QStringLiteral("is_dir")).value_or(false);
        }
        tree.append({key, state});
    }
    co_return tree;
}

// The reply is the file itself, so it is returned undecoded and the JSON size cap is not applied.
// The content is held in memory as one byte array, which takes as much room as the file is large.
QCoro::Task<QByteArray> MediaTools::networkDownload(QString base, std::optional<QString> token, QString url)
{
    JsonMap body;
    body.insert(QStringLiteral("url"), url);
    const QNetworkRequest request = jsonRequest(base, "/api/media-tools/network-download", token, "application/octet-stream");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kDownloadTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kNoLimit);
    throwOnFailure(reply);
    co_return reply.body;
}

QCoro::Task<> MediaTools::networkDelete(QString base, std::optional<QString> token, QString url)
{
    JsonMap body;
    body.insert(QStringLiteral("url"), url);
    const QNetworkRequest request = jsonRequest(base, "/api/media-tools/network-delete", token, "application/json");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kDeleteTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kMaxJsonBytes);
    // The reply's body is not read on success: any status below 400 counts as deleted.
    throwOnFailure(reply);
}

QCoro::Task<QVariantMap> MediaTools::networkUpload(QString base, std::optional<QString> token, QByteArray bytes, QString fileName,
                                                   QString targetUrl, std::optional<QString> password, std::optional<QString> user)
{
    // Comes first, so a refused password stops the upload before a form is built or a request is
    // sent. As this is a coroutine, the caller sees the exception when it awaits the task.
    requireSafeForPassword(base, password);
    QHttpPart file = MultipartForm::filePart(QStringLiteral("file"), fileName, "application/octet-stream");
    file.setBody(bytes);
    // The upload starts with this call, since a QCoro task runs at once up to its first
    // suspension. Awaiting it then passes on the reply or the exception.
    QCoro::Task<QVariantMap> sending = sendUpload(network(), base, token, uploadForm(targetUrl, password, user, file));
    co_return co_await std::move(sending);
}

QCoro::Task<QVariantMap> MediaTools::networkUploadFile(QString base, std::optional<QString> token, QString filePath, QString fileName,
                                                       QString targetUrl, std::optional<QString> password, std::optional<QString> user)
{
    requireSafeForPassword(base, password);
    const QFileInfo info(filePath);
    // A folder exists but is not a file, so it gets the same error as a missing path. The messages
    // name `fileName`, not the local path.
    if (!info.exists() || !info.isFile())
        throw PlainError(QStringLiteral("The file to upload was not found: ") + fileName);
    // The unique_ptr frees the file if opening it, or anything up to the release below, throws.
    auto source = std::make_unique<QFile>(filePath);
    if (!source->open(QIODevice::ReadOnly))
        throw PlainError(QStringLiteral("The file to upload could not be read: ") + fileName + QStringLiteral(" (") + source->errorString() +
                         QLatin1Char(')'));
    QHttpPart file = MultipartForm::filePart(QStringLiteral("file"), fileName, "application/octet-stream");
    // Read piece by piece while the request goes out.
    file.setBodyDevice(source.get());
    // setBodyDevice() does not take ownership, so the file must stay open until the upload is
    // over. Handing it to the form gives the chain reply, form, file, and deleting the reply
    // closes and frees them all.
    QHttpMultiPart *form = uploadForm(targetUrl, password, user, file);
    source.release()->setParent(form);
    QCoro::Task<QVariantMap> sending = sendUpload(network(), base, token, form);
    co_return co_await std::move(sending);
}

// Unlike the single-file upload, this sends one JSON body holding all the files, so their contents
// and the encoded copy are in memory together. Use networkUploadFile() for a large single file.
QCoro::Task<QVariantMap> MediaTools::networkUploadFolder(QString base, std::optional<QString> token, QList<QPair<QString, QByteArray>> files,
                                                         QString targetUrl, std::optional<QString> password, std::optional<QString> user)
{
    requireSafeForPassword(base, password);
    JsonMap body;
    body.insert(QStringLiteral("target_url"), targetUrl);
    // An absent user or password leaves its key out of the body instead of sending null.
    if (user)
        body.insert(QStringLiteral("user"), *user);
    if (password)
        body.insert(QStringLiteral("password"), *password);
    JsonList list;
    for (const auto &[relPath, bytes] : files) {
        JsonMap entry;
        entry.insert(QStringLiteral("rel_path"), relPath);
        // JSON strings cannot carry raw bytes, hence base64, which turns 3 bytes into 4
        // characters: a 300 KB file adds about 400 KB to the body.
        entry.insert(QStringLiteral("data"), QString::fromLatin1(bytes.toBase64()));
        list.append(entry);
    }
    body.insert(QStringLiteral("files"), list);
    const QNetworkRequest request = jsonRequest(base, "/api/media-tools/network-upload-folder", token, "application/json");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kUploadFolderTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kMaxJsonBytes);
    throwOnFailure(reply);
    co_return objectOrEmpty(reply.body);
}
