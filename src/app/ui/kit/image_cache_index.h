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
class ImageCacheIndex {
public:
    struct Entry {
        QString url;
        QString file; // name inside the cache folder
        qint64 bytes = 0;
        qint64 lastUsedMs = 0;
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
    qint64 totalBytes();
    // The least recently used entries first.
    QList<Entry> oldest(int limit);

private:
    bool openFile();
    bool prepareSchema();
    // Handles a failed step: a damaged file is replaced.
    void failed(int code, const char *what);
    void recreate(const QString &reason);

    sqlite3 *m_db = nullptr;
    QString m_path;
};
