// Recommendations of the development backend: the For You home (mixes,
// artist mixes, themes and charts built from the catalogue), the daily pick
// with a short blurb in the asked language, and the signed-in account's taste
// profile worked out from its plays.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>

using DevHttp::failure;

namespace {
constexpr int kChartSize = 10;
constexpr int kDailySize = 8;
constexpr int kTopGenres = 4;

QString str(const char *utf8) { return QString::fromUtf8(utf8); }

// The catalogue's tracks whose album is `albumId`.
QJsonArray tracksOfAlbum(const DevCatalogue &catalogue, qint64 albumId) { return catalogue.tracksOfAlbum(albumId); }

// Every `step`-th track from `first`, at most `count` of them.
QJsonArray picks(const QJsonArray &tracks, int first, int step, int count)
{
    QJsonArray out;
    // The index below is taken modulo the list size, which must not be zero.
    if (tracks.isEmpty())
        return out;
    // Positions wrap round the end of the list, and the count is capped at its size. When `step`
    // and the size share no common factor, the picks are therefore all different. `first` must not
    // be negative, or the index could be negative too.
    for (int i = 0; i < count && i < tracks.size(); ++i)
        out.append(tracks.at((first + i * step) % tracks.size()));
    return out;
}

// The tracks ordered by a number of theirs, largest first.
QJsonArray rankedBy(const QJsonArray &tracks, const QString &key, int count)
{
    QList<QJsonObject> list;
    for (const QJsonValue &v : tracks)
        list.append(v.toObject());
    // Equal numbers keep their catalogue order because the sort is stable. A track without the key
    // counts as 0.
    std::stable_sort(list.begin(), list.end(), [&key](const QJsonObject &a, const QJsonObject &b) {
        return a.value(key).toInteger() > b.value(key).toInteger();
    });
    QJsonArray out;
    for (int i = 0; i < count && i < list.size(); ++i)
        out.append(list.at(i));
    return out;
}

// An empty title, English title or cover leaves its key out of the map instead of sending an empty
// string; "subtitle" and "tracks" are always present.
QJsonObject mix(const QString &title, const QString &titleEn, const QString &subtitle, const QString &cover, const QJsonArray &tracks)
{
    QJsonObject m{{QStringLiteral("subtitle"), subtitle}, {QStringLiteral("tracks"), tracks}};
    if (!title.isEmpty())
        m.insert(QStringLiteral("title"), title);
    if (!titleEn.isEmpty())
        m.insert(QStringLiteral("title_en"), titleEn);
    if (!cover.isEmpty())
        m.insert(QStringLiteral("cover_url"), cover);
    return m;
}

QString coverOf(const QJsonObject &album) { return album.value(QStringLiteral("cover_url")).toString(); }

QJsonObject home(const DevCatalogue &catalogue)
{
    const QJsonArray &tracks = catalogue.tracks();
    const QJsonArray &albums = catalogue.albums();
    // The index wraps, so a small catalogue still yields a cover: with two albums, album(3) is the
    // second one. With no albums the result is an empty object, whose cover is empty and is then
    // dropped by mix().
    auto album = [&albums](int i) { return albums.isEmpty() ? QJsonObject() : albums.at(i % albums.size()).toObject(); };

    // Mixes: two with both titles, one with the English title only and no
    // cover of its own (it shows its first track's).
    QJsonArray mixes;
    // With 20 tracks this takes positions 0, 3, 6, 9, 12, 15, 18 and then 1, after wrapping.
    mixes.append(mix(str("深夜电子"), QStringLiteral("Late-night electronic"), QStringLiteral("Synths after dark"), coverOf(album(3)),
                     picks(tracks, 0, 3, 8)));
    mixes.append(mix(str("清晨原声"), QStringLiteral("Acoustic mornings"), QStringLiteral("Slow strings, warm wood"), coverOf(album(1)),
                     picks(tracks, 4, 5, 8)));
    mixes.append(mix(QString(), QStringLiteral("On repeat"), QStringLiteral("What you keep coming back to"), QString(),
                     rankedBy(tracks, QStringLiteral("play_count"), 6)));

    // Artist mixes: the catalogue artists that have tracks.
    QJsonArray artists;
    for (const QJsonValue &v : catalogue.artists()) {
        const QJsonObject a = v.toObject();
        const QString name = a.value(QStringLiteral("name")).toString();
        const QJsonArray own = catalogue.tracksOfArtist(name);
        // The reason text below reads the first track's title, so the list must not be empty
        // there.
        if (own.isEmpty())
            continue;
        const QJsonArray mine = catalogue.albumsOfArtist(name);
        QJsonObject entry{{QStringLiteral("name"), name},
                          {QStringLiteral("reason"), QStringLiteral("Because you played ") + own.at(0)[QStringLiteral("title")].toString()},
                          {QStringLiteral("tracks"), own}};
        // The first album lends its cover; an artist with tracks but no album gets no "cover_url"
        // key.
        if (!mine.isEmpty())
            entry.insert(QStringLiteral("cover_url"), coverOf(mine.at(0).toObject()));
        artists.append(entry);
        // Counts the entries built, not the artists looked at, so artists skipped for having no
        // tracks don't use up one of the five places.
        if (artists.size() >= 5)
            break;
    }

    // Themes: one per genre of the catalogue's albums.
    QJsonArray themes;
    // Maps a genre to its Chinese and English titles, which mix() receives as "title" and
    // "title_en". A genre that is not listed is still shown, under a title made from its own name
    // further down.
    const QHash<QString, QPair<QString, QString>> names{
        {QStringLiteral("electronic"), {str("电子"), QStringLiteral("Electronic")}},
        {QStringLiteral("acoustic"), {str("原声"), QStringLiteral("Acoustic")}},
        {QStringLiteral("j-pop"), {str("日系流行"), QStringLiteral("J-pop")}},
        {QStringLiteral("c-pop"), {str("华语流行"), QStringLiteral("C-pop")}},
        {QStringLiteral("folk"), {str("民谣"), QStringLiteral("Nordic folk")}},
        {QStringLiteral("funk"), {str("放克"), QStringLiteral("Funk")}},
    };
    // Genres are compared exactly, including case. Albums without one share the empty string and
    // so end up together in a single theme.
    QSet<QString> seen;
    for (int i = 0; i < albums.size(); ++i) {
        const QJsonObject a = albums.at(i).toObject();
        const QString genre = a.value(QStringLiteral("genre")).toString();
        if (seen.contains(genre))
            continue;
        seen.insert(genre);
        QJsonArray own;
        // Starting at i is enough: had an earlier album carried this genre, it would be in `seen`
        // and the loop would have moved on. The same album i also gives the theme its cover.
        for (int j = i; j < albums.size(); ++j) {
            const QJsonObject b = albums.at(j).toObject();
            if (b.value(QStringLiteral("genre")).toString() != genre)
                continue;
            for (const QJsonValue &t : tracksOfAlbum(catalogue, b.value(QStringLiteral("id")).toInteger()))
                own.append(t);
        }
        // An unlisted genre such as "jazz" gets no Chinese title and "Jazz" as the English one.
        // The empty check keeps at(0) away from an empty string; such a theme has neither title.
        const auto named = names.value(genre, {QString(), genre.isEmpty() ? QString() : genre.at(0).toUpper() + genre.mid(1)});
        themes.append(mix(named.first, named.second, QStringLiteral("Theme"), coverOf(a), own));
    }

    // For "rising", starting at size - 1 and stepping by size - 1 walks backwards from the end
    // once wrapped: with 10 tracks the positions are 9, 8, 7, 6, 5 and 4. With no tracks the start
    // would be -1, but picks() returns before using it.
    QJsonObject charts{{QStringLiteral("global"), rankedBy(tracks, QStringLiteral("play_count"), kChartSize)},
                       {QStringLiteral("rising"), picks(tracks, int(tracks.size()) - 1, int(tracks.size()) - 1, 6)},
                       {QStringLiteral("songbook"), rankedBy(tracks, QStringLiteral("download_count"), 6)},
                       {QStringLiteral("shared"), picks(tracks, 2, 7, 5)}};
    return QJsonObject{{QStringLiteral("mixes"), mixes},
                       {QStringLiteral("artists"), artists},
                       {QStringLiteral("themes"), themes},
                       {QStringLiteral("charts"), charts}};
}

QJsonObject daily(const DevCatalogue &catalogue, const QString &locale)
{
    const QJsonArray &tracks = catalogue.tracks();
    const int day = QDate::currentDate().dayOfYear();
    // The day of the year moves the starting point by one track each day, so the pick stays the
    // same for a whole day. On day 100 with 32 tracks it starts at 4 and takes 4, 9, 14, 19, 24,
    // 29, 2 and 7. qMax avoids a modulo by zero when the catalogue is empty.
    const QJsonArray chosen = picks(tracks, day % qMax<qsizetype>(1, tracks.size()), 5, kDailySize);
    // A prefix test, so "zh" and "zh-CN" both count; other values, including an empty one, get the
    // English texts.
    const bool chinese = locale.startsWith(QLatin1String("zh"));
    const QString blurb = chinese ? str("今天为你挑了几首：从温暖的原声到深夜的合成器，节奏慢慢升起。")
                                  : QStringLiteral("Today's pick runs from warm acoustic openers into late synths, rising gently in tempo.");
    return QJsonObject{{QStringLiteral("blurb"), blurb},
                       {QStringLiteral("subtitle"), chinese ? str("每日推荐") : QStringLiteral("Picked for today")},
                       {QStringLiteral("locale"), locale},
                       {QStringLiteral("tracks"), chosen}};
}

// Keeps two decimals for the reply, as in 2/3 becoming 0.67.
double rounded(double value) { return std::round(value * 100.0) / 100.0; }

// The taste profile of these plays: tempo, genres and four axes between 0
// and 1. Without plays a settled, middle-of-the-road profile.
QJsonObject dna(const DevCatalogue &catalogue, const QList<qint64> &plays)
{
    // This must come first, since the shares worked out below divide by the number of plays.
    if (plays.isEmpty()) {
        return QJsonObject{{QStringLiteral("label"), QStringLiteral("Curious listener")},
                           {QStringLiteral("avg_bpm"), 104},
                           {QStringLiteral("plays_sampled"), 0},
                           {QStringLiteral("axes"), QJsonObject{{QStringLiteral("energy"), 0.5},
                                                                {QStringLiteral("variety"), 0.5},
                                                                {QStringLiteral("loyalty"), 0.5},
                                                                {QStringLiteral("discovery"), 0.5}}},
                           {QStringLiteral("top_genres"), QJsonArray()}};
    }
    qint64 bpmSum = 0;
    int bpmCount = 0;
    QHash<QString, int> genres;
    QStringList genreOrder;
    QHash<QString, int> artists;
    // Repeated plays count each time towards tempo, genres and artists; only this set ignores
    // repeats, which is what "discovery" measures.
    QSet<qint64> distinct;
    for (qint64 id : plays) {
        const QJsonObject t = catalogue.track(id);
        distinct.insert(id);
        // A track with no tempo is left out of the average altogether instead of pulling it
        // towards zero.
        if (const int bpm = t.value(QStringLiteral("bpm")).toInt(); bpm > 0) {
            bpmSum += bpm;
            ++bpmCount;
        }
        const QString genre = catalogue.album(t.value(QStringLiteral("album_id")).toInteger()).value(QStringLiteral("genre")).toString();
        if (!genre.isEmpty()) {
            // QHash has no dependable iteration order, so the order of first appearance is kept
            // separately. It decides ties when the genres are sorted by count.
            if (!genres.contains(genre))
                genreOrder.append(genre);
            ++genres[genre];
        }
        ++artists[t.value(QStringLiteral("artist_name")).toString()];
    }
    const int n = int(plays.size());
    // If no play has a tempo the average is 0, which the clamp below turns into an energy of 0.
    const double avgBpm = bpmCount > 0 ? double(bpmSum) / bpmCount : 0;
    int topArtist = 0;
    for (int count : std::as_const(artists))
        topArtist = qMax(topArtist, count);
    // Looking up genres[...] in the comparison adds no entries, because each name in genreOrder
    // was counted in the loop above.
    std::stable_sort(genreOrder.begin(), genreOrder.end(), [&genres](const QString &a, const QString &b) { return genres[a] > genres[b]; });
    QJsonArray top;
    // The weight is a share of all plays, not just those with a known genre, so the weights may
    // add up to less than 1. Four folk plays out of ten give 0.4.
    for (int i = 0; i < genreOrder.size() && i < kTopGenres; ++i)
        top.append(QJsonObject{{QStringLiteral("genre"), genreOrder.at(i)}, {QStringLiteral("weight"), rounded(double(genres[genreOrder.at(i)]) / n)}});

    // Maps 70 bpm to 0 and 140 bpm to 1, clamped outside that range; 105 bpm gives 0.5.
    const double energy = qBound(0.0, (avgBpm - 70.0) / 70.0, 1.0);
    // Six different genres already fill the axis, and more don't raise it.
    const double variety = qBound(0.0, double(genres.size()) / 6.0, 1.0);
    // The share of plays that went to the most played artist: 6 of 10 gives 0.6. The line below
    // does the same for different tracks, so 4 distinct ids in 10 plays give 0.4. Neither needs
    // clamping, as both counts lie between 1 and n.
    const double loyalty = double(topArtist) / n;
    const double discovery = double(distinct.size()) / n;
    // The unrounded values are compared. The energy steps fall at about 112 and 94.5 bpm. Variety
    // then overrides the tempo label: four genres give 0.67 and "Genre hopper", three give 0.5 and
    // leave the label alone.
    QString label = energy >= 0.6 ? QStringLiteral("Night driver") : energy >= 0.35 ? QStringLiteral("Steady groover") : QStringLiteral("Slow burner");
    if (variety >= 0.6)
        label = QStringLiteral("Genre hopper");
    return QJsonObject{{QStringLiteral("label"), label},
                       {QStringLiteral("avg_bpm"), std::round(avgBpm * 10.0) / 10.0},
                       {QStringLiteral("plays_sampled"), n},
                       {QStringLiteral("axes"), QJsonObject{{QStringLiteral("energy"), rounded(energy)},
                                                            {QStringLiteral("variety"), rounded(variety)},
                                                            {QStringLiteral("loyalty"), rounded(loyalty)},
                                                            {QStringLiteral("discovery"), rounded(discovery)}}},
                       {QStringLiteral("top_genres"), top}};
}
} // namespace

// The handlers keep a reference to the catalogue, so it has to outlive the backend's use of them.
// Only the taste profile asks for a signed-in account; the home and the daily pick are the same
// for everyone.
CLM_DEV_ROUTES(recs)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/recs/home"),
               [&catalogue](const RecordedRequest &) { return FakeResponse::json(home(catalogue)); });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/ai/daily"), [&catalogue](const RecordedRequest &r) {
        // Only the language code is used, and only to choose a blurb.
        const QString locale = r.queryValue(QStringLiteral("locale")).left(8);
        return FakeResponse::json(daily(catalogue, locale));
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/ai/dna"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return failure(401, QStringLiteral("Not signed in"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("dna"), dna(catalogue, DevLibrary::playedTrackIds(catalogue, user))}});
    });
}
