#pragma once
#include "domain/local/local_media_item.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The file from which the local library is shown at once on the next launch:
// {"items": [<item>, …]} in the items' JSON form, in list order.
//
// Reading is tolerant: a damaged, partial or oversized file gives an empty
// library (and a later scan rebuilds it); it never throws. Writing goes
// through a temporary file and a rename, so a crash leaves the old file
// whole. Everything but path() may run on a worker thread.
class LocalLibraryCache {
public:
    // Files larger than this are not read (an empty library instead).
    static constexpr qsizetype kMaxBytes = 256 * 1024 * 1024;

    // local_media/clm_local_library.json under the support folder. Call it on
    // the UI thread (the folder may be redirected by tests).
    static QString path();

    // The file's bytes for `items`.
    static QByteArray encode(const QList<LocalMediaItem> &items);
    // The items of a file's bytes; fails with TypeError or FormatError when
    // the text is no such document or any element is malformed.
    static QList<LocalMediaItem> decode(const QByteArray &bytes);

    // The cached items whose files still exist, in file order; none when
    // there is no file, an empty list when it cannot be read or decoded.
    // Creates the folder.
    static std::optional<QList<LocalMediaItem>> load(const QString &path);

    // A number for a write about to be made: later requests get larger ones.
    static quint64 nextSequence();
    // Writes `bytes` to `path` unless a write with a larger sequence number
    // has already been made there (an older library never replaces a newer
    // one). Writers of the file are serialised. False when it was not
    // written; failures are logged, never thrown.
    static bool write(const QString &path, const QByteArray &bytes, quint64 sequence);
};
