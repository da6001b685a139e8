/*
 * Makes media files by running ffmpeg on its generated lavfi sources and returns the path, or an
 * empty string on failure. Each maker creates the folder, hands back a non-empty file that already
 * has the name, and otherwise builds an argument list for runFfmpeg(). Reuse looks at name and
 * size alone, so a caller that wants another length, pitch or colour must choose another name.
 */
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

bool MediaFixtures::ffmpegAvailable() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

bool MediaFixtures::runFfmpeg(const QStringList &arguments)
{
    QProcess process;
    // ffmpeg reports errors on standard error; merging puts them into what readAll() returns for
    // the warning below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -nostdin keeps ffmpeg from reading the terminal, and -y lets it overwrite without asking, as
    // when an empty file failed the reuse check.
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                        QStringLiteral("-nostdin"), QStringLiteral("-y")} + arguments);
    // Also false when ffmpeg could not be started. After a timeout, leaving the function destroys
    // the QProcess, which kills the run.
    if (!process.waitForFinished(120000))
        return false;
    // Both are checked because the exit code means nothing after a crash.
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
    // QFileInfo gives size 0 for a missing file, so missing and empty files both lead to a new
    // run.
    if (QFileInfo(path).size() > 0)
        return path;
    const QString ext = QFileInfo(name).suffix().toLower();
    // With the default Tone the source reads sine=frequency=440:sample_rate=44100:duration=2.000.
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                         .arg(tone.frequency)
                         .arg(tone.sampleRate)
                         .arg(QString::number(tone.seconds, 'f', 3)),
                     QStringLiteral("-ac"), QString::number(tone.channels),
                     QStringLiteral("-metadata"), QStringLiteral("title=") + tone.title,
                     QStringLiteral("-metadata"), QStringLiteral("artist=") + tone.artist,
                     QStringLiteral("-metadata"), QStringLiteral("album=") + tone.album};
    // An extension not listed, such as wav, adds no codec, and ffmpeg picks one from the output
    // name.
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
    // testsrc produces RGB, from which libx264 would choose a 4:4:4 format that many decoders
    // reject, so yuv420p is forced for H.264. The test is case-sensitive, and names without .webm
    // take this second branch.
    if (name.endsWith(QLatin1String(".webm")))
        args << QStringLiteral("-c:v") << QStringLiteral("libvpx") << QStringLiteral("-c:a") << QStringLiteral("libvorbis");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << path;
    return runFfmpeg(args) ? path : QString();
}

QString MediaFixtures::multiTrackVideo(const QString &dir, const QString &name, double seconds)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    if (QFileInfo(path).size() > 0)
        return path;
    const QString srt = path + QStringLiteral(".srt");
    {
        // The enclosing block closes the file, so the text is on disk before ffmpeg opens it.
        QFile file(srt);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        // The two cues fill 3 seconds, the default length; -t below cuts the output at `seconds`.
        file.write("1\n00:00:00,000 --> 00:00:01,500\nFirst line\n\n2\n00:00:01,500 --> 00:00:03,000\nSecond line\n");
    }
    const QString d = QString::number(seconds, 'f', 3);
    // Written beside the target and renamed, so a failed run leaves no file to reuse.
    const QString partial = path + QStringLiteral(".part.mkv");
    // Inputs count from 0 in the order given: pattern, 440 Hz tone, 880 Hz tone, subtitles.
    // Without the -map options ffmpeg would keep just one audio stream. In the metadata options,
    // s:a:1 is likewise the second audio stream.
    const QStringList args{
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10:duration=") + d,
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=44100:duration=") + d,
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=880:sample_rate=48000:duration=") + d,
        QStringLiteral("-i"), srt,
        QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
        QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"), QStringLiteral("3:s"),
        QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("10"),
        QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-c:s"), QStringLiteral("srt"),
        QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
        QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=fre"),
        QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=Commentary"),
        QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng"),
        QStringLiteral("-t"), d, partial};
    const bool made = runFfmpeg(args);
    QFile::remove(srt);
    if (!made) {
        QFile::remove(partial);
        return QString();
    }
    // QFile::rename does not replace an existing file, so an empty one left at the target has to
    // go first.
    QFile::remove(path);
    return QFile::rename(partial, path) ? path : QString();
}
