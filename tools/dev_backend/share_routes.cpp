// Direct shares of the development backend: a user sends a catalogue album or
// track, with an optional message, to a friend; the recipient's inbox lists
// them newest first. Kept in memory for the run; the sample account "demo"
// starts with one share from its friend "mia".
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "dev_social.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <cmath>
#include <memory>
#include <optional>

using DevHttp::failure;

namespace {
// Keeps shares in one in-memory list used by two handlers: the POST checks a request and appends
// to it, the inbox GET walks it backwards and turns the caller's entries into JSON. A shared
// pointer captured by both handlers keeps the list alive between requests. Each handler tries the
// sample share first, so it can appear whichever route is called first. A share stores ids only;
// user names and titles are looked up whenever an inbox is read.
constexpr qsizetype kMaxBody = 8192;
// Counted in UTF-16 units; a longer message is cut to this length, not refused.
constexpr qsizetype kMaxMessage = 1000;
// The limit covers all users together, so a busy sender can push another user's old shares out of
// the inbox.
constexpr qsizetype kMaxShares = 500;

struct Share {
    qint64 id = 0;
    qint64 sharer = 0;
    qint64 recipient = 0;
    // At least one of trackId and albumId is set, as the POST handler requires; both may be.
    std::optional<qint64> trackId;
    std::optional<qint64> albumId;
    std::optional<QString> message;
    QString createdAt;
};

struct Shares {
    bool seeded = false;
    QList<Share> list; // oldest first
    qint64 nextId = 1;

    // Whatever id and createdAt the caller filled in are overwritten. Ids keep counting when old
    // entries are dropped: after 501 calls the list holds ids 2 to 501, so an id is not reused.
    void add(Share share)
    {
        share.id = nextId++;
        share.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        list.append(std::move(share));
        while (list.size() > kMaxShares)
            list.removeFirst();
    }

    // The sample share, once the sample accounts' ids are known.
    void seed(const DevCatalogue &catalogue)
    {
        if (seeded)
            return;
        const qint64 mia = DevAuth::userIdOfName(QStringLiteral("mia"));
        const qint64 demo = DevAuth::userIdOfName(QStringLiteral("demo"));
        if (mia <= 0 || demo <= 0 || catalogue.tracks().isEmpty())
            return;
        // Set only once both accounts and a first track have been found. Until then each request
        // tries again; afterwards the sample is not added a second time, even when trimming has
        // dropped it.
        seeded = true;
        Share share;
        share.sharer = mia;
        share.recipient = demo;
        share.trackId = catalogue.tracks().first()[QStringLiteral("id")].toInteger();
        share.message = QStringLiteral("This one is on repeat here, give it a listen");
        add(std::move(share));
    }
};

// A body id: none for null or absent; false in `ok` for anything but a whole
// number.
std::optional<qint64> idOf(const QJsonValue &value, bool &ok)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // The flag is only ever cleared here, so one flag can cover several calls. 12 and 12.0 pass;
    // 12.5 and the text "12" clear it. A refused value still returns a filled optional, so the
    // caller must test the flag before using the id.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::isnan(number) || std::trunc(number) != number)
        ok = false;
    return value.toInteger();
}

QJsonValue orNull(const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

QJsonObject inboxEntry(const Share &share, const DevCatalogue &catalogue)
{
    // A title stays null when the share has no such id or the catalogue no longer knows it; the id
    // itself is still reported.
    QJsonValue trackTitle = QJsonValue::Null;
    QJsonValue albumTitle = QJsonValue::Null;
    if (share.trackId) {
        const QJsonObject track = catalogue.track(*share.trackId);
        if (!track.isEmpty())
            trackTitle = track.value(QStringLiteral("title"));
    }
    if (share.albumId) {
        const QJsonObject album = catalogue.album(*share.albumId);
        if (!album.isEmpty())
            albumTitle = album.value(QStringLiteral("title"));
    }
    return QJsonObject{{QStringLiteral("id"), share.id},
                       {QStringLiteral("track_id"), orNull(share.trackId)},
                       {QStringLiteral("track_title"), trackTitle},
                       {QStringLiteral("album_id"), orNull(share.albumId)},
                       {QStringLiteral("album_title"), albumTitle},
                       {QStringLiteral("sharer_username"), DevAuth::usernameOf(share.sharer)},
                       {QStringLiteral("message"), share.message ? QJsonValue(*share.message) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("created_at"), share.createdAt}};
}
} // namespace

CLM_DEV_ROUTES(share)
{
    auto state = std::make_shared<Shares>();
    // The catalogue is captured by reference and must outlive the registered handlers.
    backend.on("POST", "/api/shares", [state, &catalogue](const RecordedRequest &r) {
        state->seed(catalogue);
        const qint64 me = DevAuth::userIdOf(r);
        if (me <= 0)
            return failure(401, QStringLiteral("Not signed in"));
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBody);
        if (!body)
            return failure(400, QStringLiteral("The body must be a JSON object"));
        const QString recipientName = body->value(QStringLiteral("recipient_username")).toString().trimmed();
        const qint64 recipient = recipientName.isEmpty() ? 0 : DevAuth::userIdOfName(recipientName);
        if (recipient <= 0)
            return failure(404, QStringLiteral("No such user"));
        // Naming oneself is refused here whatever the friends list says.
        if (recipient == me || !DevSocial::areFriends(me, recipient))
            return failure(403, QStringLiteral("You can only share with friends"));
        bool ok = true;
        Share share;
        share.sharer = me;
        share.recipient = recipient;
        share.trackId = idOf(body->value(QStringLiteral("track_id")), ok);
        share.albumId = idOf(body->value(QStringLiteral("album_id")), ok);
        if (!ok || (!share.trackId && !share.albumId))
            return failure(400, QStringLiteral("Share a track or an album by its id"));
        // When both ids are given, both must exist; one good id does not excuse the other.
        if ((share.trackId && catalogue.track(*share.trackId).isEmpty())
            || (share.albumId && catalogue.album(*share.albumId).isEmpty()))
            return failure(400, QStringLiteral("No such track or album"));
        const QJsonValue message = body->value(QStringLiteral("message"));
        if (message.isString())
            share.message = message.toString().left(kMaxMessage);
        else if (!message.isNull() && !message.isUndefined())
            return failure(400, QStringLiteral("The message must be text"));
        state->add(share);
        // The id is read back from the list because add() numbers its own copy and leaves the
        // local share at 0. The last entry is the new one, since trimming takes from the front.
        return FakeResponse::json(QJsonObject{{QStringLiteral("id"), state->list.last().id}}, 201);
    });
    backend.on("GET", "/api/shares/inbox", [state, &catalogue](const RecordedRequest &r) {
        state->seed(catalogue);
        const qint64 me = DevAuth::userIdOf(r);
        if (me <= 0)
            return failure(401, QStringLiteral("Not signed in"));
        QJsonArray items;
        for (auto it = state->list.crbegin(); it != state->list.crend(); ++it) {
            if (it->recipient == me)
                items.append(inboxEntry(*it, catalogue));
        }
        return FakeResponse::json(items);
    });
}
