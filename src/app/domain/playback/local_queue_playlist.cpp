/*
 * Translates between queue positions and engine playlist positions. Opening and syncing turn
 * entries into media strings, in shuffle order if one is given, and find where to start. The way
 * back takes the engine's position through the same order and checks it by building the entry's
 * media string again, so both directions depend on mediaFor giving equal strings for an unchanged
 * entry.
 */
#include "domain/playback/local_queue_playlist.h"

#include "domain/remote/stream_credentials.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>

QString LocalQueuePlaylist::fileUri(const QString &path)
{
    // A relative path is resolved against the working directory, and a space becomes %20.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

QString LocalQueuePlaylist::mediaFor(const LocalMediaItem &item)
{
    if (!item.path.contains(QLatin1String("://")))
        return fileUri(item.path);
    // A remote server's stream: the engine alone gets its sign-in details.
    return StreamCredentials::forEngine(item.path);
}

LocalQueuePlaylist::Plan LocalQueuePlaylist::forOpen(const QList<LocalMediaItem> &queue, int index, bool gapless,
                                                     const QList<int> &order)
{
    Plan plan;
    // An index outside the queue leaves the plan without media.
    if (!gapless || queue.size() < 2) {
        if (index >= 0 && index < queue.size())
            plan.medias.append(mediaFor(queue.at(index)));
        return plan;
    }
    plan.wholeQueue = true;
    if (order.isEmpty()) {
        for (const LocalMediaItem &item : queue)
            plan.medias.append(mediaFor(item));
        plan.start = index;
    } else {
        for (int i : order)
            plan.medias.append(mediaFor(queue.at(i)));
        // With order 2, 0, 1 and index 0 the start is 1. An index missing from the order gives -1,
        // raised to 0.
        plan.start = int(std::max<qsizetype>(0, order.indexOf(index)));
    }
    return plan;
}

std::optional<LocalQueuePlaylist::Plan> LocalQueuePlaylist::forSync(const QList<LocalMediaItem> &queue, int index,
                                                                    const QList<int> &order)
{
    Plan plan = forOpen(queue, index, true, order);
    // forOpen would quietly start such an entry at 0, on a different track, so the plan is
    // dropped.
    if (!order.isEmpty() && !order.contains(index))
        return std::nullopt;
    return plan;
}

std::optional<int> LocalQueuePlaylist::queueIndexFor(const LocalMediaEngine::Playlist &playlist,
                                                     const QList<LocalMediaItem> &queue, const QList<int> &order)
{
    const int n = int(queue.size());
    // An engine with no current entry (idle after its end) has moved nowhere.
    if (n == 0 || playlist.medias.isEmpty() || playlist.index < 0)
        return std::nullopt;
    // The engine's list can still be longer than the queue after a removal, so its position is
    // limited to the last entry.
    const int at = std::clamp(playlist.index, 0, n - 1);
    int index = order.size() == n ? order.at(at) : at;
    const QString media = playlist.medias.value(playlist.index);
    // With order 2, 0, 1, engine position 0 means entry 2. If the engine's list has no medium at
    // its position, there is nothing to compare and the position decides.
    if (media.isEmpty() || mediaFor(queue.at(index)) == media)
        return index;
    // When several entries share the medium, the first one is returned.
    for (int i = 0; i < n; ++i) {
        if (mediaFor(queue.at(i)) == media)
            return i;
    }
    return std::nullopt;
}
