#pragma once
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ApiClient;

// What the sources know of one artist, merged.
struct ArtistHistory {
    std::optional<QString> mbid;     // the MusicBrainz id in use
    std::optional<QString> imageUrl; // the first source's picture
    std::optional<QString> country;  // the first source's country
    std::optional<QString> aiBlurb;  // the AI biography (never blank)
    QList<Track> tracks;             // playable songs, without repeats
    QList<JsonMap> albums;
    QList<JsonMap> timeline;

    bool isEmpty() const { return tracks.isEmpty() && albums.isEmpty() && !aiBlurb; }
};

// The artist page's one load, its steps one after the other: the backend's
// catalogue of the name; the MusicBrainz search when no id is known; the
// MusicBrainz record for a full id; the Jamendo artist when its id is known
// (an id that is no path segment, such as "..", counts as none);
// and a track search by name when none of these gave a song. Each step that
// fails is passed over and leaves what the others gave.
class ArtistHistoryLoader {
public:
    static constexpr int kMbidLength = 36;

    // `stillWanted` is asked before each step: once it says no, the steps
    // left are not made (the caller has gone away).
    static QCoro::Task<ArtistHistory> load(QPointer<ApiClient> api, QString name, std::optional<QString> mbid,
                                           std::optional<QString> jamendoArtistId, std::function<bool()> stillWanted = {});

private:
    static void takeJamendo(ArtistHistory &into, const JsonMap &reply);
};
