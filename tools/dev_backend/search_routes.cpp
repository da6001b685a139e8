// Search routes of the development backend: suggestions while typing, the
// ordinary search over the catalogue (with Jamendo-only albums and NetEase
// songs mixed in, as the real service does), the search report and the AI
// search with its canned answer.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

using namespace DevHttp;

namespace {
constexpr int kMaxSuggestions = 8;
constexpr int kMaxTracks = 50;
constexpr qsizetype kMaxBody = 16 * 1024;

// Copies only the listed fields, and the catalogue's "cover_url" goes out as "image_url". A field
// the artist lacks is left out, since inserting an undefined value adds no key.
QJsonObject artistRow(const QJsonObject &artist)
{
    return QJsonObject{{QStringLiteral("id"), artist.value(QStringLiteral("id"))},
                       {QStringLiteral("name"), artist.value(QStringLiteral("name"))},
                       {QStringLiteral("mbid"), artist.value(QStringLiteral("mbid"))},
                       {QStringLiteral("jamendo_artist_id"), artist.value(QStringLiteral("jamendo_artist_id"))},
                       {QStringLiteral("country"), artist.value(QStringLiteral("country"))},
                       {QStringLiteral("image_url"), artist.value(QStringLiteral("cover_url"))}};
}

// Gathers rows over one or more calls of collect(), which checks new rows against those already
// here.
struct Results {
    QJsonArray tracks;
    QJsonArray artists;
    QJsonArray albums;

    bool isEmpty() const { return tracks.isEmpty() && artists.isEmpty() && albums.isEmpty(); }
    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("tracks"), tracks}, {QStringLiteral("artists"), artists}, {QStringLiteral("albums"), albums}};
    }
};

// Compares JSON values with their type, so the number 5 and the string "5" are different ids.
bool containsId(const QJsonArray &list, const QJsonValue &id)
{
    return std::any_of(list.begin(), list.end(), [&id](const QJsonValue &v) { return v[QStringLiteral("id")] == id; });
}

bool containsTitle(const QJsonArray &list, const QString &title)
{
    return std::any_of(list.begin(), list.end(), [&title](const QJsonValue &v) {
        return v[QStringLiteral("title")].toString().compare(title, Qt::CaseInsensitive) == 0;
    });
}

// Adds what matches one search key to `out`, skipping rows already there.
void collect(const DevCatalogue &catalogue, const QString &key, Results &out)
{
    // The limit covers catalogue and NetEase songs together, and the catalogue goes first, so
    // NetEase songs only get the places it leaves free. When `out` already holds rows from an
    // earlier key, they count towards the limit too.
    for (const QJsonValue &t : catalogue.tracks())
        if (out.tracks.size() < kMaxTracks && trackMatches(t.toObject(), key) && !containsId(out.tracks, t[QStringLiteral("id")]))
            out.tracks.append(t);
    for (const QJsonValue &t : catalogue.neteaseTracks()) {
        // Songs without an audio address can't be played and stay out of the results.
        const bool playable = !t[QStringLiteral("audio_url")].toString().isEmpty();
        if (playable && out.tracks.size() < kMaxTracks && trackMatches(t.toObject(), key) && !containsId(out.tracks, t[QStringLiteral("id")]))
            out.tracks.append(t);
    }
    for (const QJsonValue &a : catalogue.artists())
        if (matches(a[QStringLiteral("name")].toString(), key) && !containsId(out.artists, a[QStringLiteral("id")]))
            out.artists.append(artistRow(a.toObject()));
    for (const QJsonValue &a : catalogue.albums()) {
        if (!matches(a[QStringLiteral("title")].toString(), key) && !matches(a[QStringLiteral("owner_username")].toString(), key))
            continue;
        if (containsId(out.albums, a[QStringLiteral("id")]))
            continue;
        QJsonObject row = a.toObject();
        // Gives catalogue albums the key with an explicit null, which sets them apart from the
        // Jamendo rows added below.
        row.insert(QStringLiteral("jamendo_album_id"), QJsonValue::Null);
        out.albums.append(row);
    }
    // Jamendo albums the catalogue does not have itself: id 0, only a
    // Jamendo id.
    for (const QJsonValue &a : catalogue.jamendoAlbums()) {
        const QString title = a[QStringLiteral("title")].toString();
        if (!matches(title, key) && !matches(a[QStringLiteral("artist_name")].toString(), key))
            continue;
        // Looks through the whole catalogue, not just the albums found so far. A Jamendo album can
        // match by its artist name while the catalogue's album of the same title did not match the
        // key, and it must still be held back.
        const bool inCatalogue = std::any_of(catalogue.albums().begin(), catalogue.albums().end(), [&title](const QJsonValue &c) {
            return c[QStringLiteral("title")].toString().compare(title, Qt::CaseInsensitive) == 0;
        });
        // Jamendo rows share id 0, so containsId() can't tell them apart; the title does that job
        // here.
        if (!inCatalogue && !containsTitle(out.albums, title))
            out.albums.append(a);
    }
}

Results search(const DevCatalogue &catalogue, const QString &query)
{
    Results out;
    // A blank query becomes an empty key, which matches() refuses, so the result is empty.
    collect(catalogue, searchKey(query.trimmed()), out);
    return out;
}

// The AI search reads a whole sentence: when the sentence as such finds
// nothing, each longer word of it is searched on its own.
Results aiSearch(const DevCatalogue &catalogue, const QString &query)
{
    // The words are a fallback only: a single hit of any kind for the whole sentence ends the
    // search here.
    Results out = search(catalogue, query);
    if (!out.isEmpty())
        return out;
    static const QRegularExpression spaces(QStringLiteral("[\\s,.;:!?]+"));
    // Words under four characters are skipped, as they would match too much: "any jazz for me"
    // searches only for "jazz". All words add to the same `out`, so a row found by two of them
    // appears once. Text without spaces or the listed punctuation stays one word.
    for (const QString &word : query.split(spaces, Qt::SkipEmptyParts))
        if (word.size() >= 4)
            collect(catalogue, searchKey(word), out);
    return out;
}

QString aiReply(const QString &query, const QString &locale, const Results &results)
{
    // Only songs are counted, while isEmpty() also looks at artists and albums.
    const qsizetype songs = results.tracks.size();
    if (locale.startsWith(QLatin1String("zh"), Qt::CaseInsensitive)) {
        if (results.isEmpty())
            return QStringLiteral("抱歉，没有找到和“%1”相关的音乐，换个说法试试？").arg(query);
        return QStringLiteral("为你找到了和“%1”相关的 %2 首歌曲，希望你喜欢！").arg(query).arg(songs);
    }
    if (results.isEmpty())
        return QStringLiteral("Sorry, I found nothing for “%1”. Try describing it another way?").arg(query);
    const QString count = songs == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(songs);
    // Both values are filled in by one call, so a "%2" typed in the query is shown as it is and
    // not taken for the place of the count.
    return QStringLiteral("Here is what I found for “%1”: %2 to start with. Enjoy!").arg(query, count);
}

// A suggestion, ranked: names that start with the text come before names
// that only contain it; artists, then albums, then songs.
struct Suggestion {
    // 0 when the text begins the name or one of its words, 1 when it only occurs inside; lower
    // comes first.
    int rank;
    // 0 for artists, 1 for albums and 2 for songs; it decides only between equal ranks.
    int kindOrder;
    QJsonObject row;
};

void suggest(std::vector<Suggestion> &out, const QString &name, const QString &key, int kindOrder, QJsonObject row)
{
    // Only the name is folded here; `key` must already come from searchKey().
    const QString folded = searchKey(name);
    if (!folded.contains(key))
        return;
    // The start of a later word counts as well: "moon" ranks 0 in "Blue Moon" and 1 in
    // "Honeymoon".
    const bool prefix = folded.startsWith(key) || folded.contains(QLatin1Char(' ') + key);
    out.push_back({prefix ? 0 : 1, kindOrder, std::move(row)});
}

QJsonObject suggestions(const DevCatalogue &catalogue, const QString &text)
{
    const QString key = searchKey(text.trimmed());
    std::vector<Suggestion> found;
    // suggest() tests with contains(), which is true for an empty key, so without this check an
    // empty box would suggest the whole catalogue.
    if (!key.isEmpty()) {
        for (const QJsonValue &a : catalogue.artists()) {
            const QString name = a[QStringLiteral("name")].toString();
            const qsizetype albums = catalogue.albumsOfArtist(name).size();
            suggest(found, name, key, 0,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("artist")},
                                {QStringLiteral("text"), name},
                                {QStringLiteral("sub"), albums == 1 ? QStringLiteral("Artist · 1 album") : QStringLiteral("Artist · %1 albums").arg(albums)},
                                {QStringLiteral("id"), a[QStringLiteral("id")]}});
        }
        for (const QJsonValue &a : catalogue.albums())
            suggest(found, a[QStringLiteral("title")].toString(), key, 1,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("album")},
                                {QStringLiteral("text"), a[QStringLiteral("title")]},
                                {QStringLiteral("sub"), a[QStringLiteral("owner_username")]},
                                {QStringLiteral("id"), a[QStringLiteral("id")]}});
        for (const QJsonValue &t : catalogue.tracks())
            suggest(found, t[QStringLiteral("title")].toString(), key, 2,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("track")},
                                {QStringLiteral("text"), t[QStringLiteral("title")]},
                                {QStringLiteral("sub"), t[QStringLiteral("artist_name")]},
                                {QStringLiteral("id"), t[QStringLiteral("id")]}});
    }
    // Rank outweighs kind: a song that starts with the text comes before an artist that merely
    // contains it. Full ties keep the order in which they were found. Sorting has to come before
    // the cut to kMaxSuggestions, or late but better matches would be lost.
    std::stable_sort(found.begin(), found.end(), [](const Suggestion &a, const Suggestion &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.kindOrder < b.kindOrder;
    });
    QJsonArray rows;
    for (const Suggestion &s : found)
        if (rows.size() < kMaxSuggestions)
            rows.append(s.row);
    return QJsonObject{{QStringLiteral("suggestions"), rows}};
}

// The body of a POST as a JSON object, or nothing when it is too large or
// not an object.
std::optional<QJsonObject> bodyObject(const RecordedRequest &r)
{
    // The single argument tells this function apart from DevHttp::bodyObject(), which is also
    // visible here and takes the limit as its second argument.
    if (r.body.size() > kMaxBody)
        return std::nullopt;
    // Malformed JSON gives a null document, which is not an object, so it needs no separate error
    // check.
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}
} // namespace

// The handlers that search hold the catalogue by reference, so it must stay alive as long as they
// can be called.
CLM_DEV_ROUTES(search)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/suggest"), [&catalogue](const RecordedRequest &r) {
        return FakeResponse::json(suggestions(catalogue, r.queryValue(QStringLiteral("q"))));
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/search"), [&catalogue](const RecordedRequest &r) {
        // Trimmed before the check, so a query of nothing but spaces is answered with 422 too.
        const QString q = r.queryValue(QStringLiteral("q")).trimmed();
        if (q.isEmpty())
            return failure(422, QStringLiteral("q is required"));
        return FakeResponse::json(search(catalogue, q).toJson());
    });
    // Checks the report and acknowledges it; nothing is stored, which is why this handler captures
    // nothing.
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/discover/hit"), [](const RecordedRequest &r) {
        const std::optional<QJsonObject> body = bodyObject(r);
        if (!body || body->value(QStringLiteral("q")).toString().trimmed().isEmpty())
            return failure(422, QStringLiteral("q is required"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/discover/ai-search"), [&catalogue](const RecordedRequest &r) {
        const std::optional<QJsonObject> body = bodyObject(r);
        // An unusable body, a missing "q" and one that is not a string all end up as an empty
        // string and share the 422 below. Past that check `body` is known to hold a value, which
        // the use of body-> for the locale relies on.
        const QString q = body ? body->value(QStringLiteral("q")).toString().trimmed() : QString();
        if (q.isEmpty())
            return failure(422, QStringLiteral("q is required"));
        const Results results = aiSearch(catalogue, q);
        QJsonObject reply = results.toJson();
        // A missing locale reads as an empty string and gives the English reply. The text is added
        // next to the three lists, so the answer has the shape of an ordinary search plus "reply".
        reply.insert(QStringLiteral("reply"), aiReply(q, body->value(QStringLiteral("locale")).toString(), results));
        return FakeResponse::json(reply);
    });
}
