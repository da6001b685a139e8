#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the desktop's media panels are told through MPRIS: the player's
// properties that change, in the units MPRIS uses (microseconds).
struct MprisState {
    static constexpr const char *kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    QString playbackStatus = QStringLiteral("Stopped"); // "Playing", "Paused" or "Stopped"
    QString trackId = QString::fromLatin1(kNoTrack);    // an object path
    bool described = false;                             // title, artist, album and length are known
    qint64 lengthUs = 0;
    QString title;
    QStringList artists;
    QString album;
    QString artUrl; // file:// URL of the cover, or empty
    double volume = 0.85;
    qint64 positionUs = 0; // not signalled: read on demand, jumps announced by Seeked

    // The Metadata property (a{sv}).
    QVariantMap metadata() const;
    bool sameMetadata(const MprisState &other) const;
};
