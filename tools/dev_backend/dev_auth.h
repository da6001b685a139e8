#pragma once
#include <QString>

struct RecordedRequest;

// The development backend's accounts, as the other route groups see them.
namespace DevAuth {
// The id of the user whose bearer token the request carries; 0 when it
// carries none or one that was never handed out.
qint64 userIdOf(const RecordedRequest &request);
// The id of the user a bearer token was handed to; 0 for an unknown token.
// For sockets, which carry the token in their address.
qint64 userIdOfToken(const QString &token);
// The user name of an account; empty for an unknown id.
QString usernameOf(qint64 userId);
// The display name of an account; empty for an unknown id or none set.
QString displayNameOf(qint64 userId);
// The id of the account with this user name (exact match); 0 when none.
qint64 userIdOfName(const QString &username);
} // namespace DevAuth
