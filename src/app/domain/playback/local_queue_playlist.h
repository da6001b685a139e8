#pragma once
#include "domain/local/local_media_item.h"
#include "domain/playback/local_media_engine.h"

#include <QList>
#include <QStringList>

#include <optional>

// How the local play queue maps onto the engine's own playlist: what an open
// hands to the engine, how the engine's playlist is kept in step with queue
// edits and which queue entry an engine position stands for. `order` is the
// shuffle order while shuffling and empty otherwise.
class LocalQueuePlaylist {
public:
    struct Plan {
        QStringList medias;
        int start = 0;
        // The engine holds the whole queue (gapless, two entries or more).
        bool wholeQueue = false;
    };

    // The engine media of an item: a local path becomes its file URI, anything
    // with "://" is taken as it is, with the sign-in details remembered for
    // it (StreamCredentials) put in; the item keeps the URL without them.
    static QString mediaFor(const LocalMediaItem &item);
    static QString fileUri(const QString &path);

    // What an open of entry `index` hands to the engine: with gapless and two
    // or more entries the whole queue (in `order` when shuffling; `order`
    // must then be as long as the queue), starting at the entry; otherwise
    // the entry alone.
    static Plan forOpen(const QList<LocalMediaItem> &queue, int index, bool gapless, const QList<int> &order);
    // The whole queue as the engine's playlist around entry `index`; none when
    // the entry is not in `order` (while shuffling).
    static std::optional<Plan> forSync(const QList<LocalMediaItem> &queue, int index, const QList<int> &order);
    // The queue entry the engine's current playlist entry stands for: its
    // position through `order` when that is as long as the queue, else the
    // position itself; when the engine's medium there is not that entry's
    // (edits it has not caught up with), the entry with that medium. None
    // when the engine has no current entry or plays nothing in the queue.
    static std::optional<int> queueIndexFor(const LocalMediaEngine::Playlist &playlist, const QList<LocalMediaItem> &queue,
                                            const QList<int> &order);
};
