#pragma once
#include "domain/media/remote_entry.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Converts media files with the local ffmpeg program when there is one, and
// otherwise through the backend's media tools; downloads media from web
// pages through the backend; and reaches the user's remote storage servers
// through the backend. One instance for the process. Failures are thrown as
// errors whose text the screens show.
class MediaTools : public QObject {
    Q_OBJECT
public:
    static MediaTools &instance();

    // What running a program gave: whether it started, its exit code and its
    // standard error output.
    struct ProcessResult {
        bool started = false;
        int exitCode = -1;
        QString errorText;
    };
    // Runs `program` with `arguments` (no shell). Tests put their own in.
    using ProcessRunner = std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments)>;
    void setProcessRunner(ProcessRunner runner); // empty: the real runner
    // Where ffmpeg is looked for before the PATH.
    void setFfmpegCandidates(QStringList absolutePaths);
    void forgetFfmpeg();
    // Milliseconds since the epoch, for output names (default: the scheduler's clock).
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    // `<folder>/<prefix><nowMs><ext>`, with a dot put before `ext` when it has none.
    static QString outputPath(const QString &folder, const QString &prefix, const QString &ext, qint64 nowMs);

    QCoro::Task<std::optional<QString>> localFfmpeg();
    QCoro::Task<std::optional<QString>> convertAudio(QString input, QString folder, QString targetExt);
    QCoro::Task<std::optional<QString>> convertVideo(QString input, QString folder, QString quality, QString targetExt);
    QCoro::Task<std::optional<QString>> captureFrame(bool jpeg, QString input, QString folder, qint64 positionMs);
    QCoro::Task<std::optional<QString>> applyEffects(QVariantMap effects, QString input, QString folder);

    QCoro::Task<QVariantMap> serverCapabilities(QString base, std::optional<QString> token);
    QCoro::Task<QByteArray> serverConvert(QString base, QString tool, QList<QPair<QString, QString>> fields, QString inputPath,
                                          std::optional<QString> token);
    QCoro::Task<> downloadFromWeb(QString base, QString outputPath, bool preferAudio, std::optional<QString> token, QString pageUrl);

    // Remote storage, through the backend.
    QCoro::Task<QList<RemoteEntry>> networkList(QString base, std::optional<QString> token, QString uri, QString path);
    QCoro::Task<QMap<QString, RemoteFileState>> networkListTree(QString base, std::optional<QString> token, QString uri, QString path);
    // The same listing in the reply's order, told apart from a broken reply:
    // none when the reply holds no "tree" object (an empty tree is an empty
    // list). An unsafe key fails the whole listing.
    QCoro::Task<std::optional<RemoteTree>> networkTree(QString base, std::optional<QString> token, QString uri, QString path);
    QCoro::Task<QByteArray> networkDownload(QString base, std::optional<QString> token, QString url);
    QCoro::Task<> networkDelete(QString base, std::optional<QString> token, QString url);
    QCoro::Task<QVariantMap> networkUpload(QString base, std::optional<QString> token, QByteArray bytes, QString fileName, QString targetUrl,
                                           std::optional<QString> password, std::optional<QString> user);
    // The same upload as networkUpload, streamed from the file at `filePath`
    // (never read whole into memory).
    QCoro::Task<QVariantMap> networkUploadFile(QString base, std::optional<QString> token, QString filePath, QString fileName, QString targetUrl,
                                               std::optional<QString> password, std::optional<QString> user);
    QCoro::Task<QVariantMap> networkUploadFolder(QString base, std::optional<QString> token, QList<QPair<QString, QByteArray>> files,
                                                 QString targetUrl, std::optional<QString> password, std::optional<QString> user);

    // The filter text of an effects description ("" when every value is neutral).
    static QString buildFilter(const QVariantMap &effects);
    // The ffmpeg audio codec for a target extension (with its dot).
    static QString audioCodec(const QString &dottedExt);

private:
    MediaTools();
    QCoro::Task<> runLocal(QString command, QStringList arguments, QString outputPath);
    QCoro::Task<std::optional<QString>> runToOutput(QString outputPath, QStringList arguments);
    QNetworkAccessManager *network();
    qint64 now() const;

    ProcessRunner m_runner;
    QStringList m_candidates;
    std::optional<QString> m_ffmpeg;
    Clock m_clock;
    QNetworkAccessManager *m_network = nullptr;
};
