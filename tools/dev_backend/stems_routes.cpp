// Stems and karaoke scores of the development backend. A separation job for
// a catalogue track moves on with each look at the track's stems: queued on
// the first, running on the next two, ready after that. On the first ready
// reply the four stems are made with ffmpeg from the track's audio (vocals
// from the centre of the mix, drums high-passed, bass low-passed, the rest a
// mid band) and served under /media/stems/<track id>/<stem>.mp3. Karaoke
// scores are checked and kept in memory for the run.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTextStream>

#include <memory>

using DevHttp::failure;

namespace {
constexpr qsizetype kMaxScores = 500;

const QStringList &stemNames()
{
    static const QStringList names{QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"), QStringLiteral("other")};
    return names;
}

struct Job {
    int looks = 0;
    bool made = false;
    bool failed = false;
};

struct StemsState {
    QHash<qint64, Job> jobs;
    QList<QJsonObject> scores;
};

QString stemsFolder(const DevCatalogue &catalogue, qint64 trackId)
{
    return QDir(catalogue.dataDir()).filePath(QStringLiteral("stems/%1").arg(trackId));
}

QString stemPath(const DevCatalogue &catalogue, qint64 trackId, const QString &stem)
{
    return QDir(stemsFolder(catalogue, trackId)).filePath(stem + QStringLiteral(".mp3"));
}

// Makes the four stems of a track in one ffmpeg run; each is written under a
// temporary name and renamed into place once ffmpeg has succeeded.
bool makeStems(const DevCatalogue &catalogue, qint64 trackId)
{
    const QString source = catalogue.audioPath(trackId);
    if (!QFileInfo(source).isFile())
        return false;
    QDir().mkpath(stemsFolder(catalogue, trackId));
    const QString graph = QStringLiteral("[0:a]aformat=channel_layouts=stereo,asplit=4[a][b][c][d];"
                                         "[a]pan=mono|c0=0.5*c0+0.5*c1[vocals];"
                                         "[b]highpass=f=1800,highpass=f=1800[drums];"
                                         "[c]lowpass=f=220,lowpass=f=220[bass];"
                                         "[d]bandpass=f=700:width_type=o:w=2[other]");
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-nostdin"),
                          QStringLiteral("-y"), QStringLiteral("-i"), source, QStringLiteral("-filter_complex"), graph};
    for (const QString &stem : stemNames())
        arguments << QStringLiteral("-map") << QStringLiteral("[%1]").arg(stem) << QStringLiteral("-f") << QStringLiteral("mp3")
                  << stemPath(catalogue, trackId, stem) + QStringLiteral(".part");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), arguments);
    const bool ran = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    bool ok = ran;
    if (!ran)
        QTextStream(stderr) << "ffmpeg could not make the stems of track " << trackId << ": " << QString::fromLocal8Bit(process.readAll()) << '\n';
    for (const QString &stem : stemNames()) {
        const QString part = stemPath(catalogue, trackId, stem) + QStringLiteral(".part");
        if (ok) {
            QFile::remove(stemPath(catalogue, trackId, stem));
            ok = QFile::rename(part, stemPath(catalogue, trackId, stem));
        }
        QFile::remove(part);
    }
    return ok;
}

// The catalogue track a path's last segment names, or 0.
qint64 trackOf(const DevCatalogue &catalogue, const QString &segment)
{
    bool numeric = false;
    const qint64 id = segment.toLongLong(&numeric);
    return numeric && !catalogue.track(id).isEmpty() ? id : 0;
}
} // namespace

CLM_DEV_ROUTES(stems)
{
    auto state = std::make_shared<StemsState>();
    const DevCatalogue *source = &catalogue;

    backend.on("GET", "/api/stems/tracks/*", [state, source](const RecordedRequest &r) {
        const qint64 id = trackOf(*source, DevHttp::lastSegment(r));
        if (id == 0)
            return DevHttp::notFound();
        auto it = state->jobs.find(id);
        if (it == state->jobs.end())
            return FakeResponse::json(QJsonObject{{"ready", false}, {"job", QJsonValue()}});
        Job &job = *it;
        ++job.looks;
        QJsonObject reply{{"track_id", id}};
        if (job.looks >= 4 && !job.made && !job.failed) {
            job.made = makeStems(*source, id);
            job.failed = !job.made;
        }
        if (job.failed) {
            reply.insert("status", "failed");
            return FakeResponse::json(QJsonObject{{"ready", false}, {"job", reply}});
        }
        if (!job.made) {
            reply.insert("status", job.looks == 1 ? "queued" : "running");
            return FakeResponse::json(QJsonObject{{"ready", false}, {"job", reply}});
        }
        reply.insert("status", "ready");
        for (const QString &stem : stemNames())
            reply.insert(stem + QStringLiteral("_url"), source->base() + QStringLiteral("/media/stems/%1/%2.mp3").arg(id).arg(stem));
        return FakeResponse::json(QJsonObject{{"ready", true}, {"job", reply}});
    });

    backend.on("POST", "/api/stems/jobs", [state, source](const RecordedRequest &r) {
        const QJsonValue trackId = r.json().toObject().value("track_id");
        const qint64 id = trackId.isDouble() ? trackOf(*source, QString::number(trackId.toInteger())) : 0;
        if (id == 0)
            return failure(404, QStringLiteral("No such track"));
        Job &job = state->jobs[id];
        if (job.failed)
            job = Job();
        return FakeResponse::json(QJsonObject{{"track_id", id}, {"status", job.made ? "ready" : "queued"}});
    });

    // /media/stems/<track id>/<stem>.mp3, for the stems made so far. The file
    // is found from the track id and the stem's own name, not from the path.
    backend.on("GET", "/media/stems/*", [state, source](const RecordedRequest &r) {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            return DevHttp::notFound();
        const qint64 id = trackOf(*source, parts.at(2));
        const qsizetype index = stemNames().indexOf(parts.at(3).chopped(parts.at(3).endsWith(QLatin1String(".mp3")) ? 4 : 0));
        if (id == 0 || index < 0 || !parts.at(3).endsWith(QLatin1String(".mp3")) || !state->jobs.value(id).made)
            return DevHttp::notFound();
        return FakeResponse::file(stemPath(*source, id, stemNames().at(index)), "audio/mpeg");
    });

    backend.on("POST", "/api/gamify/karaoke/score", [state](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QJsonValue score = body.value("score");
        const QJsonValue accuracy = body.value("accuracy");
        if (!body.value("track_id").isDouble() || !score.isDouble() || score.toDouble() < 0 || score.toDouble() > 100
            || !accuracy.isDouble() || !body.value("samples").isDouble())
            return failure(422, QStringLiteral("A score needs track_id, score (0..100), accuracy and samples"));
        state->scores.append(body);
        if (state->scores.size() > kMaxScores)
            state->scores.removeFirst();
        QTextStream(stderr) << "karaoke score " << score.toInteger() << " for track " << body.value("track_id").toInteger() << '\n';
        return FakeResponse::json(QJsonObject{{"ok", true}, {"coins_awarded", score.toInteger() / 10}, {"scores", qint64(state->scores.size())}});
    });
}
