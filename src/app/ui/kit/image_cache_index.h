#pragma once
#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

// The image cache's index: one SQLite table mapping an image URL to the file
// that holds its bytes. A damaged index file is deleted and made anew (the
// images it listed are fetched again); every failure leaves the index
// usable, at worst empty. URLs are bound as statement parameters, never
// pasted into SQL.
//
// The total of the listed bytes is kept as a running figure: summed once when
// the index opens (or is made anew), then adjusted by each write in the same
// transaction as its row, so that a store costs the same however many images
// are listed.
class ImageCacheIndex {
public:
    struct Entry {
        QString url;
        QString file; // name inside the cache folder
        qint64 bytes = 0;
        qint64 lastUsedMs = 0;
    };

    // What the index has asked of SQLite since it was made (tests).
    struct Work {
        qint64 statements = 0;
        // Rows stepped over by full table scans.
        qint64 fullScanSteps = 0;
    };

    ImageCacheIndex() = default;
    ~ImageCacheIndex();
    ImageCacheIndex(const ImageCacheIndex &) = delete;
    ImageCacheIndex &operator=(const ImageCacheIndex &) = delete;

    // Opens (or creates) the index at `path`; true when it is usable.
    // `recreated` tells whether a damaged file had to be replaced.
    bool open(const QString &path, bool *recreated = nullptr);
    bool isOpen() const { return m_db != nullptr; }
    void close();

    std::optional<Entry> find(const QString &url);
    void put(const Entry &entry);
    void touch(const QString &url, qint64 nowMs);
    void remove(const QString &url);
    // The bytes of every listed image (the running total; no query).
    qint64 totalBytes() const { return m_totalBytes; }
    // The least recently used entries first.
    QList<Entry> oldest(int limit);

    const Work &work() const { return m_work; }

private:
    bool openFile();
    bool prepareSchema();
    // Sums the table into the running total.
    bool loadTotal();
    // Runs one statement without results (BEGIN, COMMIT, ROLLBACK).
    int exec(const char *sql);
    // The bytes listed for `url` (0 when it is not listed); false on failure.
    bool bytesOf(const QString &url, qint64 *bytes, int *code);
    // Handles a failed step: a damaged file is replaced.
    void failed(int code, const char *what);
    void recreate(const QString &reason);

    sqlite3 *m_db = nullptr;
    QString m_path;
    qint64 m_totalBytes = 0;
    Work m_work;
};
