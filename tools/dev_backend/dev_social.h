#pragma once
#include <QList>
#include <QPair>

// The development backend's social graph between its accounts, kept in
// memory for the run: friendships and friend requests not yet answered. The
// sample accounts start with "demo" and "mia" as friends and a request from
// "liwei" to "demo".
namespace DevSocial {
bool areFriends(qint64 a, qint64 b);
// The friends of `user`, in the order the friendships were made.
QList<qint64> friendsOf(qint64 user);
// Open requests as (from, to), oldest first.
QList<QPair<qint64, qint64>> pending();
// A request from `from` to `to`: "accepted" when `to` had asked `from`
// already (they are friends now), "already_friends", or "pending".
const char *request(qint64 from, qint64 to);
// Answers the open request from `from` to `to`; false when there is none.
bool answer(qint64 from, qint64 to, bool accept);
} // namespace DevSocial
