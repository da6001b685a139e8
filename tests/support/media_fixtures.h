#pragma once
#include <QString>
#include <QStringList>

// Media files made with ffmpeg at test time: short tagged tones in several
// formats and a cover image. Files are made once per folder and reused.
struct ToneSpec {
    double seconds = 2.0;
    int frequency = 440;
    int sampleRate = 44100;
    int channels = 2;
    QString title = QStringLiteral("Test Tone");
    QString artist = QStringLiteral("Test Artist");
    QString album = QStringLiteral("Test Album");
};

class MediaFixtures {
public:
    using Tone = ToneSpec;

    // Makes (or reuses) `<dir>/<name>` with the format given by its extension
    // (mp3, ogg, opus, flac, wav, m4a); returns the path, or an empty
    // text when ffmpeg fails.
    static QString tone(const QString &dir, const QString &name, const Tone &tone = Tone());
    static QString tone(const QString &dir, const QString &name, double seconds);
    // A small PNG or JPEG (by extension) of one colour, width x height.
    static QString cover(const QString &dir, const QString &name, int width = 64, int height = 64, const QString &colour = QStringLiteral("orange"));
    // A short video (mp4 or webm) with a test pattern and a tone.
    static QString video(const QString &dir, const QString &name, double seconds = 2.0);
    // A short Matroska video (test pattern, MPEG-4 Visual) with two audio
    // streams and one subtitle stream: audio 1 is a 440 Hz tone at 44.1 kHz
    // in English, audio 2 an 880 Hz tone at 48 kHz in French titled
    // "Commentary", the subtitles English SubRip.
    static QString multiTrackVideo(const QString &dir, const QString &name, double seconds = 3.0);

    static bool ffmpegAvailable();
    // Runs ffmpeg quietly with `arguments`; returns whether it succeeded.
    static bool runFfmpeg(const QStringList &arguments);
};
