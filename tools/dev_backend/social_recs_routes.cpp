// What the caller's friends have been playing, on the development backend:
// their latest plays (from each friend's play history), a mix of those
// tracks and a playlist per friend.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "dev_social.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {
// Builds one reply from the friends' play histories: a feed of recent plays, a mix without repeats
// and a playlist for each friend with known tracks. Each history is first cut to its latest
// distinct tracks, and the feed, mix and playlists all read from those lists. The feed takes one
// track per friend in turn, and the mix is filled in the same pass. Nothing is kept between
// requests.
constexpr int kPlaysPerFriend = 6;
// With six plays per friend, three friends give at most 18 entries, so this limit can only cut the
// feed from the fourth friend on.
constexpr int kMaxActivity = 20;
constexpr int kMaxMix = 15;

// A friend's latest plays, newest first, without repeats.
QList<qint64> latestPlays(const DevCatalogue &catalogue, qint64 friendId)
{
    // The history is read from its end, where the newest plays are. A history of 5, 7, 5, 9 gives
    // 9, 5, 7: a repeated track keeps its most recent place, and repeats do not use up the limit.
    const QList<qint64> played = DevLibrary::playedTrackIds(catalogue, friendId);
    QList<qint64> out;
    for (auto it = played.crbegin(); it != played.crend() && out.size() < kPlaysPerFriend; ++it)
        if (!out.contains(*it))
            out.append(*it);
    return out;
}

QJsonObject socialRecs(const DevCatalogue &catalogue, qint64 user)
{
    const QList<qint64> friends = DevSocial::friendsOf(user);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QJsonArray activity;
    QJsonArray playlists;
    QJsonArray mixTracks;
    QSet<qint64> inMix;
    // Plays are spread out over the last hours: each friend's newest first,
    // friends taking turns.
    QList<QList<qint64>> plays;
    // plays.at(f) belongs to friends.at(f) in both loops below, so a friend without plays still
    // needs an empty list here.
    for (qint64 friendId : friends)
        plays.append(latestPlays(catalogue, friendId));
    // Round 0 takes everyone's newest track, round 1 the next. Lists of 1, 2 and 3 for two friends
    // come out as 1, 3, 2, so one busy friend cannot fill the feed.
    for (int round = 0; round < kPlaysPerFriend && activity.size() < kMaxActivity; ++round) {
        for (int f = 0; f < friends.size() && activity.size() < kMaxActivity; ++f) {
            if (round >= plays.at(f).size())
                continue;
            const qint64 trackId = plays.at(f).at(round);
            const QJsonObject track = catalogue.track(trackId);
            if (track.isEmpty())
                continue;
            const qint64 friendId = friends.at(f);
            // The time is made up from the position in the feed, not taken from the history: 3,
            // 50, 97 minutes ago and so on, up to 896 for the twentieth entry. Tracks missing from
            // the catalogue add no entry and so leave no gap.
            const qint64 minutesAgo = 3 + qint64(activity.size()) * 47;
            activity.append(QJsonObject{
                {QStringLiteral("username"), DevAuth::usernameOf(friendId)},
                {QStringLiteral("display_name"), DevAuth::displayNameOf(friendId)},
                {QStringLiteral("avatar_url"), QJsonValue::Null},
                {QStringLiteral("at"), now.addSecs(-minutesAgo * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                {QStringLiteral("track"), track}});
            // Two friends playing the same track give two feed entries but one mix track.
            if (mixTracks.size() < kMaxMix && !inMix.contains(trackId)) {
                inMix.insert(trackId);
                mixTracks.append(track);
            }
        }
    }
    // Playlists use the full lists, including plays the feed had no room for.
    for (int f = 0; f < friends.size(); ++f) {
        QJsonArray tracks;
        for (qint64 id : plays.at(f)) {
            const QJsonObject track = catalogue.track(id);
            if (!track.isEmpty())
                tracks.append(track);
        }
        // A friend left out here still counts in friend_count. The check also guarantees the first
        // track that supplies the cover.
        if (tracks.isEmpty())
            continue;
        const QString owner = DevAuth::usernameOf(friends.at(f));
        playlists.append(QJsonObject{{QStringLiteral("title"), DevAuth::displayNameOf(friends.at(f)) + QStringLiteral("’s repeats")},
                                     {QStringLiteral("cover_url"), tracks.first().toObject().value(QStringLiteral("cover_url"))},
                                     {QStringLiteral("owner_username"), owner},
                                     {QStringLiteral("track_count"), tracks.size()},
                                     {QStringLiteral("tracks"), tracks}});
    }
    return QJsonObject{{QStringLiteral("signed_in"), true},
                       {QStringLiteral("friend_count"), friends.size()},
                       {QStringLiteral("mix"), QJsonObject{{QStringLiteral("title"), QStringLiteral("好友混音")},
                                                           {QStringLiteral("title_en"), QStringLiteral("Friends mix")},
                                                           {QStringLiteral("tracks"), mixTracks}}},
                       {QStringLiteral("activity"), activity},
                       {QStringLiteral("playlists"), playlists}};
}
} // namespace

CLM_DEV_ROUTES(social_recs)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/recs/social"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        // A signed-out caller gets this short reply, not a failure, and must check signed_in
        // before reading other fields.
        if (user == 0)
            return FakeResponse::json(QJsonObject{{QStringLiteral("signed_in"), false}});
        return FakeResponse::json(socialRecs(catalogue, user));
    });
}
