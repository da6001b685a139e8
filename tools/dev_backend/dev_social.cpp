/*
 * Keeps friendships and open requests in one process-wide Graph, which the functions reach through
 * graph(), so the first call of any of them also seeds it. A request turns into a friendship when
 * the other side asks back or accepts.
 */
#include "dev_social.h"

#include "dev_auth.h"

#include <QString>

namespace {
struct Graph {
    bool seeded = false;
    QList<QPair<qint64, qint64>> friendships; // each pair once
    QList<QPair<qint64, qint64>> requests;    // (from, to)
};

Graph &graph()
{
    static Graph g;
    // The sample accounts exist from the start; the graph between them is
    // made on first use, once their ids are known.
    if (!g.seeded) {
        // Until "demo" has a positive id nothing is marked as seeded, and the next call tries
        // again.
        const qint64 demo = DevAuth::userIdOfName(QStringLiteral("demo"));
        const qint64 mia = DevAuth::userIdOfName(QStringLiteral("mia"));
        const qint64 liwei = DevAuth::userIdOfName(QStringLiteral("liwei"));
        if (demo > 0) {
            g.seeded = true;
            if (mia > 0)
                g.friendships.append({demo, mia});
            if (liwei > 0)
                g.requests.append({liwei, demo});
        }
    }
    return g;
}
} // namespace

bool DevSocial::areFriends(qint64 a, qint64 b)
{
    const auto &list = graph().friendships;
    // A pair is stored in one direction only, so both are checked.
    return list.contains({a, b}) || list.contains({b, a});
}

QList<qint64> DevSocial::friendsOf(qint64 user)
{
    QList<qint64> out;
    for (const auto &pair : graph().friendships) {
        if (pair.first == user)
            out.append(pair.second);
        else if (pair.second == user)
            out.append(pair.first);
    }
    return out;
}

QList<QPair<qint64, qint64>> DevSocial::pending() { return graph().requests; }

const char *DevSocial::request(qint64 from, qint64 to)
{
    Graph &g = graph();
    if (areFriends(from, to))
        return "already_friends";
    // Requests that cross count as consent: if 2 asked 1 and 1 now asks 2, (2, 1) is removed and
    // becomes a friendship.
    if (g.requests.removeAll({to, from}) > 0) {
        g.friendships.append({to, from});
        return "accepted";
    }
    // Asking again adds no second entry.
    if (!g.requests.contains({from, to}))
        g.requests.append({from, to});
    return "pending";
}

bool DevSocial::answer(qint64 from, qint64 to, bool accept)
{
    Graph &g = graph();
    // Removing doubles as the check that the request exists.
    if (g.requests.removeAll({from, to}) == 0)
        return false;
    if (accept)
        g.friendships.append({from, to});
    return true;
}
