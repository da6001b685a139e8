/*
 * Converts media, captures frames and applies picture effects with a local ffmpeg, and has a
 * backend convert files or download from a web page. Local jobs share one path: name an output by
 * the clock, build the arguments, find ffmpeg, run it and check that the output exists. They give
 * none without ffmpeg or without an output file, and throw when the run fails. Backend jobs
 * prepare a request and leave the waiting to MediaRequest. The single instance shares the ffmpeg
 * it found, the network manager, and a process runner and clock that can be replaced.
 */
#include "domain/media/media_tools.h"

#include "domain/api/api_exception.h"
#include "domain/api/multipart_form.h"
#include "domain/media/media_request.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/network_access.h"
#include "platform/scheduler.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

namespace {
// Ten seconds, twenty minutes and thirty minutes. The conversion limit ends when the reply starts,
// while the other two cover the whole exchange.
constexpr qint64 kCapabilitiesTimeoutMs = 10'000;
constexpr qint64 kConvertTimeoutMs = 1'200'000;
constexpr qint64 kDownloadTimeoutMs = 1'800'000;

const QStringList &defaultCandidates()
{
    static const QStringList list{QStringLiteral("/opt/homebrew/bin/ffmpeg"), QStringLiteral("/usr/local/bin/ffmpeg"),
                                  QStringLiteral("/usr/bin/ffmpeg")};
    return list;
}

// Starts `program` without a shell, standard output discarded, and waits for
// it to end.
QCoro::Task<MediaTools::ProcessResult> runProcess(QString program, QStringList arguments)
{
    // The process has no parent, so whichever handler ends the wait also deletes it, and does so
    // later because it is still emitting the signal.
    auto *process = new QProcess();
    process->setStandardOutputFile(QProcess::nullDevice());
    // ffmpeg reads key presses from standard input; the null device leaves it nothing to wait for.
    process->setStandardInputFile(QProcess::nullDevice());
    Completer<MediaTools::ProcessResult> done;
    QObject::connect(process, &QProcess::finished, process, [process, done](int code, QProcess::ExitStatus status) mutable {
        MediaTools::ProcessResult result;
        result.started = true;
        // After a crash the code has no meaning, so -1 makes sure that a test for 0 fails.
        result.exitCode = status == QProcess::NormalExit ? code : -1;
        result.errorText = QString::fromLocal8Bit(process->readAllStandardError());
        done.complete(result);
        process->deleteLater();
    });
    // QProcess does not emit finished() for a program that could not start, so this handler has to
    // complete the wait, or the coroutine would hang.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) mutable {
        if (error != QProcess::FailedToStart)
            return; // a crash still ends in finished()
        MediaTools::ProcessResult result;
        result.errorText = process->errorString();
        done.complete(result);
        process->deleteLater();
    });
    // Comes after both connections, since a failed start may be reported before start() returns.
    process->start(program, arguments);
    co_return co_await done.future();
}

// `ext` with a leading dot, adding one when it lacks it.
QString dotted(const QString &ext)
{
    return ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
}

QString decimals(double value, int places)
{
    // QString::number ignores the user's locale, so the decimal separator is a point, as ffmpeg
    // expects: 1.5 with two places is "1.50".
    return QString::number(value, 'f', places);
}

// A number of the effects description; a missing one is its neutral value.
std::optional<double> effectNumber(const QVariantMap &eq, const QString &key, double neutral)
{
    // Missing and invalid values are neutral, numbers are returned as they are, and other types
    // give none. A numeric string such as "1.2" or a bool is therefore not accepted as a number.
    if (!eq.contains(key) || !eq.value(key).isValid())
        return neutral;
    const QVariant value = eq.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

bool flagSet(const QVariantMap &effects, const QString &key)
{
    const QVariant value = effects.value(key);
    // Only a real bool counts: 1 or "true" leaves the effect off, and so does a missing key.
    return value.typeId() == QMetaType::Bool && value.toBool();
}
} // namespace

MediaTools &MediaTools::instance()
{
    // Created on first use and not deleted, so it lives until the process ends.
    static MediaTools *tools = new MediaTools();
    return *tools;
}

MediaTools::MediaTools() : m_candidates(defaultCandidates()) {}

void MediaTools::setProcessRunner(ProcessRunner runner)
{
    // Replaces runProcess both for the probe and for the real runs; an empty runner brings
    // runProcess back.
    m_runner = std::move(runner);
}

void MediaTools::setFfmpegCandidates(QStringList absolutePaths)
{
    // An ffmpeg already found stays in use until forgetFfmpeg() clears it, so new candidates take
    // effect only after that.
    m_candidates = std::move(absolutePaths);
}

void MediaTools::forgetFfmpeg()
{
    m_ffmpeg.reset();
}

void MediaTools::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 MediaTools::now() const
{
    return m_clock ? m_clock() : Scheduler::instance().nowMs();
}

QNetworkAccessManager *MediaTools::network()
{
    if (!m_network) {
        m_network = new NetworkAccess(this);
        // MediaRequest::await takes over each reply and deletes it, so the manager must not do so
        // as well.
        m_network->setAutoDeleteReplies(false);
        m_network->setTransferTimeout(0);
    }
    return m_network;
}

QString MediaTools::outputPath(const QString &folder, const QString &prefix, const QString &ext, qint64 nowMs)
{
    // "/m", "convert_", "mp3" and 1700 give "/m/convert_1700.mp3"; the extension may come with or
    // without its dot.
    return folder + QLatin1Char('/') + prefix + QString::number(nowMs) + dotted(ext);
}

// Expects the dot and lower case, because the comparison is exact. An extension outside the list
// falls back to AAC.
QString MediaTools::audioCodec(const QString &dottedExt)
{
    static const QList<QPair<QString, QString>> codecs{
        {QStringLiteral(".mp3"), QStringLiteral("libmp3lame")}, {QStringLiteral(".m4a"), QStringLiteral("aac")},
        {QStringLiteral(".aac"), QStringLiteral("aac")},        {QStringLiteral(".wav"), QStringLiteral("pcm_s16le")},
        {QStringLiteral(".flac"), QStringLiteral("flac")},      {QStringLiteral(".ogg"), QStringLiteral("libvorbis")},
        {QStringLiteral(".opus"), QStringLiteral("libopus")},
    };
    for (const auto &[ext, codec] : codecs) {
        if (ext == dottedExt)
            return codec;
    }
    return QStringLiteral("aac");
}

QString MediaTools::buildFilter(const QVariantMap &effects)
{
    const QVariantMap eq = effects.value(QStringLiteral("eq")).toMap();
    struct Level {
        const char *key;
        double neutral;
    };
    static const Level levels[] = {{"brightness", 0.0}, {"contrast", 1.0}, {"saturation", 1.0}, {"gamma", 1.0}};
    QStringList parts;
    QStringList eqParts;
    bool changed = false;
    for (const Level &level : levels) {
        const QString key = QString::fromLatin1(level.key);
        const std::optional<double> value = effectNumber(eq, key, level.neutral);
        // A value that is not a number counts as a change but cannot be
        // written into the filter: the effects cannot be applied.
        if (!value)
            throw ApiException(QStringLiteral("Effect value %1 is not a number").arg(key));
        // One changed level is enough to write all four, the others at their neutral value: a
        // contrast of 1.2 gives "eq=brightness=0.00:contrast=1.20:saturation=1.00:gamma=1.00".
        // With none changed the eq filter is left out.
        changed = changed || *value != level.neutral;
        eqParts << key + QLatin1Char('=') + decimals(*value, 2);
    }
    if (changed)
        parts << QStringLiteral("eq=") + eqParts.join(QLatin1Char(':'));
    if (flagSet(effects, QStringLiteral("grayscale")))
        parts << QStringLiteral("hue=s=0");
    if (flagSet(effects, QStringLiteral("blur")))
        parts << QStringLiteral("boxblur=10:5");
    if (flagSet(effects, QStringLiteral("sharpen")))
        parts << QStringLiteral("unsharp=5:5:1.0");
    // ffmpeg applies a comma-separated chain from left to right, so the order of the steps above
    // is the order of the effects. An empty string means there is nothing to filter.
    return parts.join(QLatin1Char(','));
}

QCoro::Task<std::optional<QString>> MediaTools::localFfmpeg()
{
    // A cached program is returned without looking at the disk again.
    if (m_ffmpeg)
        co_return std::optional<QString>(*m_ffmpeg); // a copy: the cached text stays
    for (const QString &candidate : std::as_const(m_candidates)) {
        if (QFileInfo(candidate).isFile()) {
            m_ffmpeg = candidate;
            co_return std::optional<QString>(*m_ffmpeg); // a copy: the cached text stays
        }
    }
    // With no candidate on disk, the bare name is tried through the search path by asking for its
    // version. The runner is copied, so replacing it during the wait does not destroy the one in
    // use.
    const ProcessRunner runner = m_runner ? m_runner : ProcessRunner(runProcess);
    const QString program = QStringLiteral("ffmpeg");
    const QStringList version{QStringLiteral("-version")};
    QCoro::Task<ProcessResult> probing = runner(program, version);
    const ProcessResult probe = co_await std::move(probing);
    if (probe.started && probe.exitCode == 0) {
        m_ffmpeg = QStringLiteral("ffmpeg");
        co_return std::optional<QString>(*m_ffmpeg); // a copy: the cached text stays
    }
    // The failure is not cached: the next call searches again and can find an ffmpeg installed in
    // the meantime.
    co_return std::nullopt;
}

QCoro::Task<> MediaTools::runLocal(QString command, QStringList arguments, QString outputPath)
{
    const ProcessRunner runner = m_runner ? m_runner : ProcessRunner(runProcess);
    QCoro::Task<ProcessResult> running = runner(command, arguments);
    const ProcessResult result = co_await std::move(running);
    if (result.started && result.exitCode == 0)
        co_return;
    // A failed run leaves no half-written result behind.
    if (QFileInfo::exists(outputPath))
        QFile::remove(outputPath);
    // ffmpeg writes its messages to standard error, so that text becomes the exception's message.
    const QString text = result.errorText.trimmed();
    throw ApiException(text.isEmpty() ? QStringLiteral("ffmpeg failed") : text);
}

QCoro::Task<std::optional<QString>> MediaTools::runToOutput(QString outputPath, QStringList arguments)
{
    const std::optional<QString> ffmpeg = co_await localFfmpeg();
    if (!ffmpeg)
        co_return std::nullopt;
    // ffmpeg takes the output as its last argument. It is added here, so the callers' lists end
    // with their options.
    arguments << outputPath;
    co_await runLocal(*ffmpeg, arguments, outputPath);
    // An exit code of 0 is not enough: the path is returned only if the file is there.
    if (QFileInfo(outputPath).isFile())
        co_return outputPath;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MediaTools::convertAudio(QString input, QString folder, QString targetExt)
{
    const QString output = outputPath(folder, QStringLiteral("convert_"), targetExt, now());
    // "-y" overwrites without asking, and "-vn" leaves out video streams, which include cover art.
    const QStringList arguments{QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-vn"), QStringLiteral("-c:a"),
                                audioCodec(dotted(targetExt))};
    co_return co_await runToOutput(output, arguments);
}

QCoro::Task<std::optional<QString>> MediaTools::convertVideo(QString input, QString folder, QString quality, QString targetExt)
{
    const QString output = outputPath(folder, QStringLiteral("convert_"), targetExt, now());
    // These defaults also serve any quality other than "high" and "low". A lower factor means
    // better quality and a larger file: 18 for high, 23 by default, 28 for low.
    QString preset = QStringLiteral("medium");
    QString factor = QStringLiteral("23");
    if (quality == QLatin1String("high")) {
        preset = QStringLiteral("slow");
        factor = QStringLiteral("18");
    } else if (quality == QLatin1String("low")) {
        preset = QStringLiteral("ultrafast");
        factor = QStringLiteral("28");
    }
    // "+faststart" moves the index to the front of the file, so that playback can begin before all
    // of it has been read.
    const QStringList arguments{QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-c:v"),
                                            QStringLiteral("libx264"), QStringLiteral("-preset"), preset, QStringLiteral("-crf"), factor,
                                            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k"),
                                            QStringLiteral("-movflags"), QStringLiteral("+faststart")};
    co_return co_await runToOutput(output, arguments);
}

QCoro::Task<std::optional<QString>> MediaTools::captureFrame(bool jpeg, QString input, QString folder, qint64 positionMs)
{
    const QString output = outputPath(folder, QStringLiteral("capture_"), jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"), now());
    // "-ss" stands before "-i" so that ffmpeg seeks in the input and does not decode everything up
    // to the position. 83456 ms is written as "83.456".
    const QStringList arguments{QStringLiteral("-ss"), decimals(double(positionMs) / 1000.0, 3), QStringLiteral("-i"), input,
                                            QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2")};
    co_return co_await runToOutput(output, arguments);
}

QCoro::Task<std::optional<QString>> MediaTools::applyEffects(QVariantMap effects, QString input, QString folder)
{
    const QString output = outputPath(folder, QStringLiteral("fx_"), QStringLiteral(".mp4"), now());
    // Built before ffmpeg is looked for, so a value that is not a number throws without any
    // process being started.
    const QString filter = buildFilter(effects);
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-i"), input};
    // ffmpeg does not accept an empty filter, so the option is left out; the video is still
    // encoded again.
    if (!filter.isEmpty())
        arguments << QStringLiteral("-vf") << filter;
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("medium")
              << QStringLiteral("-crf") << QStringLiteral("20") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
              << QStringLiteral("192k") << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    co_return co_await runToOutput(output, arguments);
}

QCoro::Task<QVariantMap> MediaTools::serverCapabilities(QString base, std::optional<QString> token)
{
    try {
        QNetworkRequest request(QUrl(base + QStringLiteral("/api/media-tools/capabilities")));
        MediaRequest::prepare(request, token, "application/json");
        const MediaRequest::Reply reply = co_await MediaRequest::await(network()->get(request), kCapabilitiesTimeoutMs,
                                                                       MediaRequest::Limit::WholeRequest, MediaRequest::kMaxJsonBytes);
        // An error status, a reply that is not a JSON object and an exception all end in an empty
        // map, so this call does not throw for a backend that cannot be reached.
        if (reply.status >= 400)
            co_return QVariantMap();
        const std::optional<JsonValue> parsed = Json::parse(reply.body);
        if (parsed && parsed->isMap())
            co_return parsed->toMap().toVariantMap();
    } catch (const std::exception &) {
        logSetAside(lcLocal, "Asking the backend what media tools it has");
    }
    co_return QVariantMap();
}

QCoro::Task<QByteArray> MediaTools::serverConvert(QString base, QString tool, QList<QPair<QString, QString>> fields, QString inputPath,
                                                  std::optional<QString> token)
{
    auto input = std::make_unique<QFile>(inputPath);
    if (!QFileInfo(inputPath).isFile() || !input->open(QIODevice::ReadOnly))
        throw ApiException(QStringLiteral("File not found: ") + inputPath);
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields)
        multipart->append(MultipartForm::textPart(name, value));
    QHttpPart file = MultipartForm::filePart(QStringLiteral("file"), QFileInfo(inputPath).fileName(), "application/octet-stream");
    file.setBodyDevice(input.get());
    // The part only points to the file while its content is read during the upload. The file
    // therefore belongs to the multipart, which below belongs to the reply, and all three go
    // together.
    input.release()->setParent(multipart);
    multipart->append(file);

    QNetworkRequest request(QUrl(base + QStringLiteral("/api/media-tools/") + tool));
    MediaRequest::prepare(request, token, "*/*");
    QNetworkReply *sent = network()->post(request, multipart);
    multipart->setParent(sent);
    // The limit covers the upload and the wait for the server's first answer; the converted file
    // is then read whole into memory for as long as it takes.
    const MediaRequest::Reply reply =
        co_await MediaRequest::await(sent, kConvertTimeoutMs, MediaRequest::Limit::UntilReplyStarts, MediaRequest::kNoLimit);
    if (reply.status >= 400)
        throw ApiException(MediaRequest::detail(reply.body), reply.status);
    co_return reply.body;
}

QCoro::Task<> MediaTools::downloadFromWeb(QString base, QString outputPath, bool preferAudio, std::optional<QString> token, QString pageUrl)
{
    JsonMap body;
    body.insert(QStringLiteral("url"), pageUrl);
    body.insert(QStringLiteral("prefer_audio"), preferAudio);
    QNetworkRequest request(QUrl(base + QStringLiteral("/api/media-tools/download-video")));
    MediaRequest::prepare(request, token, "*/*");
    request.setRawHeader("Content-Type", "application/json");
    // The body goes to a side file first and takes the output's name only
    // once it is complete.
    const QString part = outputPath + QStringLiteral(".part");
    const MediaRequest::Reply reply = co_await MediaRequest::await(network()->post(request, Json::write(body)), kDownloadTimeoutMs,
                                                                   MediaRequest::Limit::WholeRequest, MediaRequest::kNoLimit, part);
    // Nothing needs removing here: an error body is held in memory, so no side file was created
    // for it.
    if (reply.status >= 400)
        throw ApiException(MediaRequest::detail(reply.body), reply.status);
    // QFile::rename does not overwrite, so an older output has to go first. That happens only now,
    // after the download is complete, so a failed download leaves it in place.
    if (QFileInfo::exists(outputPath))
        QFile::remove(outputPath);
    if (!QFile::rename(part, outputPath)) {
        QFile::remove(part);
        throw PlainError(QStringLiteral("Could not write %1").arg(outputPath));
    }
}
