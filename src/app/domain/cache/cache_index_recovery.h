#pragma once
#include "domain/cache/cache_entry_table.h"
#include "domain/cache/cache_kind.h"

#include <QString>

#include <optional>

class CacheFolderNames;

// What the cache does at start when its index was not read whole: the damaged
// file is kept aside for a later look, and the audio files that no readable
// entry names are taken back where their track can be told from the file
// name, instead of being swept away as left-overs.
class CacheIndexRecovery {
public:
    // The kept copy of a damaged index: "index.json.damaged" beside it.
    static QString damagedPath(const QString &indexPath) { return indexPath + QStringLiteral(".damaged"); }
    // Puts a copy of the index at damagedPath(), replacing an older copy in
    // one step (the newest damage is the one kept). False when no copy could
    // be made; the index itself is never changed here.
    static bool keepDamagedCopy(const QString &indexPath);

    // The track id a cache file stands for: files are named "<id><ext>"
    // (".mp3", ".flac", …). None for any other name, for a download still in
    // progress (".part") and for id 0, which is never cached.
    static std::optional<qint64> idFromFileName(const QString &name);

    // Whether the file is a whole cached file of `kind`: audio by its first
    // bytes, and for a full copy at least the smallest size one can have.
    static bool isCompleteAudio(const QString &path, CacheKind kind);

    struct Adopted {
        int taken = 0;       // new entries
        int leftInPlace = 0; // files not taken (unknown track, not audio, track already held)
    };
    // Adds an entry of `kind` for each file of `names` (the files of `dir`)
    // that no entry names, whose track is known from its name, whose track
    // has no entry yet and that is a complete audio file. The entry has the
    // file's size and time and defaults for what only the index knew.
    static Adopted adopt(CacheEntryTable &table, CacheKind kind, const QString &dir, const CacheFolderNames &names);
};
