#pragma once
#include "domain/cache/cache_entry.h"
#include "domain/cache/cache_entry_table.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// index.json of the audio cache: {"budgetBytes", "hits", "misses", "entries"}.
// Reading takes every well-formed entry whose file name stays inside its
// folder, and from a damaged document every entry that can still be read.
class CacheIndexFile {
public:
    // The counters as read; each is absent or zero when missing or damaged.
    struct Header {
        std::optional<qint64> budgetBytes;
        qint64 hits = 0;
        qint64 misses = 0;
        // False when anything in the file could not be read: a document that
        // is not well formed, or an entry of the wrong shape or with values
        // out of range. Entries whose file is missing do not count.
        bool whole = true;
    };
    // Whether a well-formed entry is kept (its file is there).
    using Accept = std::function<bool(const CacheEntry &)>;

    // Empties `table` and fills it from the index at `path`. False when the
    // file is there but cannot be read at all (too large, unreadable); a
    // missing file reads as an empty index.
    static bool read(const QString &path, CacheEntryTable &table, Header &header, const Accept &accept);

    // Puts the document together in `doc` from each entry's kept text.
    static void compose(CacheEntryTable &table, qint64 budgetBytes, qint64 hits, qint64 misses, QByteArray &doc);

    // A file name that stays inside its folder: not empty, no separators, no
    // "." or "..", no control characters.
    static bool isPlainFileName(const QString &name);
};
