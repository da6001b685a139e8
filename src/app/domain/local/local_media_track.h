#pragma once
#include <QList>
#include <QString>
#include <QVariantMap>

// One track of the playback engine: a real stream of the media, or one of the
// two pseudo tracks "auto" (the engine chooses) and "no" (the kind is off).
class LocalMediaTrack {
public:
    enum class Kind { video, audio, subtitle };

    Kind kind = Kind::audio;
    QString id;
    // The engine's descriptive fields (title, lang, codec, demux-w, ...).
    QVariantMap fields;

    static LocalMediaTrack autoTrack(Kind kind) { return {kind, QStringLiteral("auto"), {}}; }
    static LocalMediaTrack noTrack(Kind kind) { return {kind, QStringLiteral("no"), {}}; }
    bool isPseudo() const { return id == QLatin1String("auto") || id == QLatin1String("no"); }
    QString title() const { return fields.value(QStringLiteral("title")).toString(); }
    QString language() const { return fields.value(QStringLiteral("lang")).toString(); }
    QString codec() const { return fields.value(QStringLiteral("codec")).toString(); }

    bool operator==(const LocalMediaTrack &other) const = default;
};

// The engine's track lists, each beginning with the pseudo tracks auto and no.
struct LocalMediaTracks {
    QList<LocalMediaTrack> video{LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::video), LocalMediaTrack::noTrack(LocalMediaTrack::Kind::video)};
    QList<LocalMediaTrack> audio{LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::audio), LocalMediaTrack::noTrack(LocalMediaTrack::Kind::audio)};
    QList<LocalMediaTrack> subtitle{LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::subtitle),
                                    LocalMediaTrack::noTrack(LocalMediaTrack::Kind::subtitle)};
    bool operator==(const LocalMediaTracks &other) const = default;
};

// The engine's selection; "auto" for each kind at first.
struct LocalMediaTrackSelection {
    LocalMediaTrack video = LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::video);
    LocalMediaTrack audio = LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::audio);
    LocalMediaTrack subtitle = LocalMediaTrack::autoTrack(LocalMediaTrack::Kind::subtitle);
    bool operator==(const LocalMediaTrackSelection &other) const = default;
};
