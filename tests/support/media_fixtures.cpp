#include "media_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

bool MediaFixtures::ffmpegAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

bool MediaFixtures::runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                        QStringLiteral("-nostdin"), QStringLiteral("-y")} + arguments);
    if (!process.waitForFinished(120000))
        return false;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", process.readAll().constData());
        return false;
    }
    return true;
}

QString MediaFixtures::tone(const QString &dir, const QString &name, double seconds)
{
    Tone t;
    t.seconds = seconds;
    return tone(dir, name, t);
}

QString MediaFixtures::tone(const QString &dir, const QString &name, const Tone &tone)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    const QString ext = QFileInfo(name).suffix().toLower();
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                         .arg(tone.frequency)
                         .arg(tone.sampleRate)
                         .arg(QString::number(tone.seconds, 'f', 3)),
                     QStringLiteral("-ac"), QString::number(tone.channels),
                     QStringLiteral("-metadata"), QStringLiteral("title=") + tone.title,
                     QStringLiteral("-metadata"), QStringLiteral("artist=") + tone.artist,
                     QStringLiteral("-metadata"), QStringLiteral("album=") + tone.album};
    if (ext == QLatin1String("mp3"))
        args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a") << QStringLiteral("128k");
    else if (ext == QLatin1String("ogg"))
        args << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
    else if (ext == QLatin1String("opus"))
        args << QStringLiteral("-c:a") << QStringLiteral("libopus");
    else if (ext == QLatin1String("flac"))
        args << QStringLiteral("-c:a") << QStringLiteral("flac");
    else if (ext == QLatin1String("m4a"))
        args << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << path;
    return runFfmpeg(args) ? path : QString();
}

QString MediaFixtures::cover(const QString &dir, const QString &name, int width, int height, const QString &colour)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    const QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("color=c=%1:s=%2x%3").arg(colour).arg(width).arg(height),
                           QStringLiteral("-frames:v"), QStringLiteral("1"), path};
    return runFfmpeg(args) ? path : QString();
}

QString MediaFixtures::video(const QString &dir, const QString &name, double seconds)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    const QString d = QString::number(seconds, 'f', 3);
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25:duration=") + d,
                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=330:duration=") + d,
                     QStringLiteral("-shortest")};
    if (name.endsWith(QLatin1String(".webm")))
        args << QStringLiteral("-c:v") << QStringLiteral("libvpx") << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << path;
    return runFfmpeg(args) ? path : QString();
}
