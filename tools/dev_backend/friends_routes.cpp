// Social routes of the development backend (see dev_social.h): friends,
// friend requests and public profiles.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "dev_social.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

namespace {
// Handlers here keep no state: accounts come from DevAuth, and friendships and requests from
// DevSocial. Each one resolves the signed-in user first and answers 401 when the id is 0, so the
// code after that can rely on a real id. Names in a path or body are turned into ids before
// DevSocial is asked, and ids are turned back into user names for the replies, which carry no
// numeric ids.
constexpr qsizetype kMaxBodyBytes = 16 * 1024;

FakeResponse signedOut() { return DevHttp::failure(401, QStringLiteral("Not signed in")); }

// Lets replies say null for a missing name or biography instead of an empty string.
QJsonValue orNull(const QString &text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// The shape shared by the friends list and the pending list, which adds a status to it.
QJsonObject personOf(qint64 user)
{
    return QJsonObject{{QStringLiteral("username"), DevAuth::usernameOf(user)},
                       {QStringLiteral("display_name"), orNull(DevAuth::displayNameOf(user))}};
}

// A few lines about the sample accounts; others have none.
QString bioOf(const QString &username)
{
    // Compared exactly, so callers pass the user name as the account stores it.
    if (username == QLatin1String("mia"))
        return QStringLiteral("Piano at night, synths by day. Always looking for new jazz.");
    if (username == QLatin1String("liwei"))
        return QStringLiteral("Mandopop and film scores.");
    if (username == QLatin1String("demo"))
        return QStringLiteral("Listening to everything once.");
    return QString();
}

// The one decoded path segment between `prefix` and `suffix` ("" for none).
QString segmentBetween(const QString &path, const QString &prefix, const QString &suffix)
{
    // The length test demands at least one character in between and stops the two ends from
    // sharing a slash. "/api/friends/accept" starts with the 13-character prefix and ends with the
    // 7-character "/accept", but has only 19 characters, so it is refused.
    if (!path.startsWith(prefix) || !path.endsWith(suffix) || path.size() <= prefix.size() + suffix.size())
        return QString();
    // For "/api/friends/mia/accept" this is 23 - 13 - 7 = 3 characters from position 13: "mia".
    const QString raw = path.mid(prefix.size(), path.size() - prefix.size() - suffix.size());
    // Tested before decoding, so a literal slash means a further segment, while an encoded %2F
    // stays part of the name.
    if (raw.contains(QLatin1Char('/')))
        return QString();
    return QUrl::fromPercentEncoding(raw.toUtf8());
}
} // namespace

CLM_DEV_ROUTES(friends)
{
    Q_UNUSED(catalogue);

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/friends"), [](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        QJsonArray list;
        for (qint64 id : DevSocial::friendsOf(user))
            list.append(personOf(id));
        return FakeResponse::json(list);
    });

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/friends/pending"), [](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        QJsonArray list;
        for (const auto &[from, to] : DevSocial::pending()) {
            // The pending list covers all accounts; only requests the user sent or received may go
            // out.
            if (from != user && to != user)
                continue;
            // Names the other side of the request. If mia has asked liwei, mia sees liwei as
            // outgoing and liwei sees mia as incoming.
            QJsonObject entry = personOf(from == user ? to : from);
            entry.insert(QStringLiteral("status"), to == user ? QStringLiteral("incoming") : QStringLiteral("outgoing"));
            list.append(entry);
        }
        return FakeResponse::json(list);
    });

    backend.on(QStringLiteral("POST"), QStringLiteral("/api/friends/request"), [](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBodyBytes);
        // An unusable body gives a null value, so it meets the same 422 as a missing, non-text or
        // empty user name.
        const QJsonValue name = body ? body->value(QStringLiteral("username")) : QJsonValue();
        if (!name.isString() || name.toString().isEmpty())
            return DevHttp::failure(422, QStringLiteral("A user name is required"));
        const qint64 other = DevAuth::userIdOfName(name.toString());
        if (other == 0)
            return DevHttp::failure(404, QStringLiteral("No user named %1").arg(name.toString()));
        // Compares ids, not the text typed, so it holds for whatever spelling the lookup accepts.
        if (other == user)
            return DevHttp::failure(400, QStringLiteral("You cannot add yourself"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("status"), QLatin1String(DevSocial::request(user, other))}});
    });

    // POST /api/friends/<username>/accept and /decline.
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/friends/*"), [](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const QString prefix = QStringLiteral("/api/friends/");
        bool accept = true;
        // Tries "/accept" first and "/decline" only when that yields no name; a path that fits
        // neither ends in a plain not found.
        QString name = segmentBetween(r.path, prefix, QStringLiteral("/accept"));
        if (name.isEmpty()) {
            accept = false;
            name = segmentBetween(r.path, prefix, QStringLiteral("/decline"));
        }
        if (name.isEmpty())
            return DevHttp::notFound();
        const qint64 from = DevAuth::userIdOfName(name);
        // The sender goes first and the signed-in user second, so users can answer only requests
        // addressed to them. An unknown name stops before DevSocial is asked and gets the same 404
        // as a missing request.
        if (from == 0 || !DevSocial::answer(from, user, accept))
            return DevHttp::failure(404, QStringLiteral("No friend request from %1").arg(name));
        return FakeResponse::json(QJsonObject{{QStringLiteral("status"), accept ? QStringLiteral("accepted") : QStringLiteral("declined")}});
    });

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/users/*"), [](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        // With an empty suffix, all that follows the prefix is the name, provided it is a single
        // segment.
        const QString name = segmentBetween(r.path, QStringLiteral("/api/users/"), QString());
        const qint64 other = name.isEmpty() ? 0 : DevAuth::userIdOfName(name);
        if (other == 0)
            return DevHttp::failure(404, QStringLiteral("No user named %1").arg(name));
        // Taken from the account rather than the path, so the biography and private checks below
        // see the stored spelling.
        const QString username = DevAuth::usernameOf(other);
        // Looks in one direction only: a request the user sent counts as "pending", while one
        // received from this person leaves request_status null.
        const bool asked = DevSocial::pending().contains(QPair<qint64, qint64>(user, other));
        return FakeResponse::json(QJsonObject{{QStringLiteral("username"), username},
                                              {QStringLiteral("display_name"), orNull(DevAuth::displayNameOf(other))},
                                              {QStringLiteral("avatar_url"), QJsonValue(QJsonValue::Null)},
                                              {QStringLiteral("bio"), orNull(bioOf(username))},
                                              {QStringLiteral("private"), username == QLatin1String("liwei")},
                                              {QStringLiteral("is_self"), other == user},
                                              {QStringLiteral("is_friend"), DevSocial::areFriends(user, other)},
                                              {QStringLiteral("request_status"), asked ? QJsonValue(QStringLiteral("pending")) : QJsonValue(QJsonValue::Null)}});
    });
}
