#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// The rules by which the artist page reads the lists of its sources and
// merges them without repeats. Pure functions, no state.
class ArtistHistoryMerge {
public:
    // A backend list read loosely: anything but a list is empty, elements
    // that are not maps are dropped.
    static QList<JsonMap> maps(const JsonValue &value);
    // The playable songs of a list of track maps: maps that read as a track
    // with a non-empty audio URL (the others are left out).
    static QList<Track> tracksOf(const JsonValue &value);

    // The text of a present value: texts as they are, numbers in decimal;
    // none for an absent or null value.
    static std::optional<QString> text(const JsonValue &value);
    // The same, with an empty text counted as absent.
    static std::optional<QString> nonEmptyText(const JsonValue &value);

    // "title|artist", both in lower case.
    static QString songKey(const Track &track);
    // The first present of title, id and jamendo_album_id, as text, in lower
    // case; empty when none is present.
    static QString albumKey(const JsonMap &album);

    // Appends the songs of `added` whose key is not yet in `into` (nor
    // earlier in `added`). The songs already in `into` are left as they are.
    static void mergeTracks(QList<Track> &into, const QList<Track> &added);
    // Appends the albums of `added` with a non-empty key not yet in `into`
    // (nor earlier in `added`).
    static void mergeAlbums(QList<JsonMap> &into, const QList<JsonMap> &added);
};
