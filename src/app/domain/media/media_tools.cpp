#include "domain/media/media_tools.h"

#include "platform/errors.h"

#include <QDir>

// The interface, not yet the work: every operation finds nothing or fails.

MediaTools &MediaTools::instance()
{
    static MediaTools *tools = new MediaTools();
    return *tools;
}

MediaTools::MediaTools() = default;

void MediaTools::setProcessRunner(ProcessRunner) {}
void MediaTools::setFfmpegCandidates(QStringList) {}
void MediaTools::forgetFfmpeg() {}
void MediaTools::setClock(Clock) {}

QString MediaTools::outputPath(const QString &folder, const QString &prefix, const QString &ext, qint64 nowMs)
{
    const QString dotted = ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    return folder + QLatin1Char('/') + prefix + QString::number(nowMs) + dotted;
}

QCoro::Task<std::optional<QString>> MediaTools::localFfmpeg() { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> MediaTools::convertAudio(QString, QString, QString) { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> MediaTools::convertVideo(QString, QString, QString, QString) { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> MediaTools::captureFrame(bool, QString, QString, qint64) { co_return std::nullopt; }
QCoro::Task<std::optional<QString>> MediaTools::applyEffects(QVariantMap, QString, QString) { co_return std::nullopt; }
QCoro::Task<QVariantMap> MediaTools::serverCapabilities(QString, std::optional<QString>) { co_return QVariantMap(); }
QCoro::Task<QByteArray> MediaTools::serverConvert(QString, QString, QList<QPair<QString, QString>>, QString, std::optional<QString>)
{
    throw StateError(QStringLiteral("Request failed"));
    co_return QByteArray();
}
QCoro::Task<> MediaTools::downloadFromWeb(QString, QString, bool, std::optional<QString>, QString)
{
    throw StateError(QStringLiteral("Request failed"));
    co_return;
}
QCoro::Task<QList<RemoteEntry>> MediaTools::networkList(QString, std::optional<QString>, QString, QString) { co_return {}; }
QCoro::Task<QMap<QString, RemoteFileState>> MediaTools::networkListTree(QString, std::optional<QString>, QString, QString) { co_return {}; }
QCoro::Task<QByteArray> MediaTools::networkDownload(QString, std::optional<QString>, QString) { co_return QByteArray(); }
QCoro::Task<> MediaTools::networkDelete(QString, std::optional<QString>, QString) { co_return; }
QCoro::Task<QVariantMap> MediaTools::networkUpload(QString, std::optional<QString>, QByteArray, QString, QString, std::optional<QString>,
                                                   std::optional<QString>)
{
    co_return QVariantMap();
}
QCoro::Task<QVariantMap> MediaTools::networkUploadFolder(QString, std::optional<QString>, QList<QPair<QString, QByteArray>>, QString,
                                                         std::optional<QString>, std::optional<QString>)
{
    co_return QVariantMap();
}
