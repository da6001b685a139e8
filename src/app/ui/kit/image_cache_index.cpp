/*
 * Keeps one SQLite row per URL with its file, size and last use, and mirrors the sum of the sizes
 * in m_totalBytes so that reading the total needs no query. open checks the database and replaces
 * it once if it cannot be used. Later calls hand unexpected result codes to failed, which rebuilds
 * a damaged database and lets other errors pass. put and remove move the total only after a
 * commit; deleting the image files is left to the caller.
 */
#include "ui/kit/image_cache_index.h"

#include "platform/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {
// A prepared statement that finalises itself and adds what it cost to the
// index's work figures.
class Statement {
public:
    // With a null database nothing is prepared and the code stays SQLITE_ERROR, which is not
    // damage. Lookups on a closed index therefore just find nothing.
    Statement(sqlite3 *db, const char *sql, ImageCacheIndex::Work &work) : m_work(work)
    {
        if (db)
            m_code = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement()
    {
        // The counters must be read before the statement is finalised. Full scan steps show
        // queries that walk the table instead of using an index.
        if (m_stmt) {
            ++m_work.statements;
            m_work.fullScanSteps += sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
        }
        sqlite3_finalize(m_stmt);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    // Meaningful only before the first step, which overwrites the code with SQLITE_ROW or
    // SQLITE_DONE.
    bool ok() const { return m_stmt && m_code == SQLITE_OK; }
    int code() const { return m_code; }
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, as `utf8` is gone when this method returns.
        sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return m_code = sqlite3_step(m_stmt); }
    QString text(int column) const
    {
        // The text is fetched before its length, so that sqlite3_column_bytes counts the UTF-8
        // form. SQL NULL becomes a null string.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    ImageCacheIndex::Work &m_work;
    sqlite3_stmt *m_stmt = nullptr;
    int m_code = SQLITE_ERROR;
};

bool isDamage(int code)
{
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT. A busy or full database does not count as damage and is
    // kept.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}
} // namespace

ImageCacheIndex::~ImageCacheIndex() { close(); }

void ImageCacheIndex::close()
{
    if (m_db) {
        // The v2 form accepts statements that are not yet finalised and frees the connection after
        // the last one. This matters because failed can close the database while its caller's
        // Statement still exists.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_totalBytes = 0;
}

// Tries twice: any failure of the first attempt, not just damage, deletes the file and starts
// anew. `recreated` stays true even when the second attempt fails, since the old rows are gone
// either way.
bool ImageCacheIndex::open(const QString &path, bool *recreated)
{
    close();
    m_path = path;
    if (recreated)
        *recreated = false;
    // SQLite creates a missing file but not its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (openFile() && prepareSchema() && loadTotal())
        return true;
    recreate(QStringLiteral("it could not be read"));
    if (recreated)
        *recreated = true;
    if (openFile() && prepareSchema() && loadTotal())
        return true;
    close();
    return false;
}

bool ImageCacheIndex::openFile()
{
    close();
    const QByteArray path = QFile::encodeName(m_path);
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close_v2(db);
        return false;
    }
    // Waits up to 200 ms for another connection's lock before reporting SQLITE_BUSY; the calling
    // thread is blocked meanwhile.
    sqlite3_busy_timeout(db, 200);
    m_db = db;
    return true;
}

bool ImageCacheIndex::prepareSchema()
{
    if (!m_db)
        return false;
    // quick_check reads every page: a damaged file fails here rather than on
    // some later lookup.
    {
        Statement check(m_db, "PRAGMA quick_check", m_work);
        // A sound database gives the single row "ok"; otherwise the rows describe the problems.
        if (!check.ok() || check.step() != SQLITE_ROW || check.text(0) != QLatin1String("ok"))
            return false;
    }
    // Runs on new and existing files alike. The primary key serves lookups by URL and makes INSERT
    // OR REPLACE replace; the second index lets `oldest` read in order without sorting.
    const char *schema =
        "CREATE TABLE IF NOT EXISTS images ("
        " url TEXT PRIMARY KEY NOT NULL,"
        " file TEXT NOT NULL,"
        " bytes INTEGER NOT NULL,"
        " last_used INTEGER NOT NULL);"
        "CREATE INDEX IF NOT EXISTS images_last_used ON images(last_used);";
    return sqlite3_exec(m_db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ImageCacheIndex::loadTotal()
{
    m_totalBytes = 0;
    // SUM over an empty table is NULL, which COALESCE turns into 0.
    Statement q(m_db, "SELECT COALESCE(SUM(bytes), 0) FROM images", m_work);
    if (!q.ok() || q.step() != SQLITE_ROW)
        return false;
    m_totalBytes = q.integer(0);
    return true;
}

// For statements without result rows: SQLITE_DONE is turned into SQLITE_OK so that callers compare
// with one value.
int ImageCacheIndex::exec(const char *sql)
{
    Statement q(m_db, sql, m_work);
    if (!q.ok())
        return q.code();
    const int code = q.step();
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

// An unknown URL is a success with 0 bytes, so put then adds the full size and remove subtracts
// nothing. On success `code` holds SQLITE_ROW or SQLITE_DONE, and callers must set it anew before
// testing for SQLITE_OK.
bool ImageCacheIndex::bytesOf(const QString &url, qint64 *bytes, int *code)
{
    *bytes = 0;
    Statement q(m_db, "SELECT bytes FROM images WHERE url = ?1", m_work);
    if (!q.ok()) {
        *code = q.code();
        return false;
    }
    q.bind(1, url);
    *code = q.step();
    if (*code == SQLITE_ROW)
        *bytes = q.integer(0);
    return *code == SQLITE_ROW || *code == SQLITE_DONE;
}

void ImageCacheIndex::recreate(const QString &reason)
{
    qCWarning(lcUi).noquote() << "Image cache: the index" << m_path << "is damaged (" + reason + "); making a new one";
    close();
    // The side files go too, since a leftover journal could be applied to the new database.
    for (const QString &suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_path + suffix);
}

// Rebuilds only on damage, leaving an empty table and a total of 0. The operation that failed is
// not repeated.
void ImageCacheIndex::failed(int code, const char *what)
{
    if (isDamage(code)) {
        recreate(QString::fromUtf8(what));
        if (!(openFile() && prepareSchema() && loadTotal()))
            close();
    }
}

std::optional<ImageCacheIndex::Entry> ImageCacheIndex::find(const QString &url)
{
    Statement q(m_db, "SELECT file, bytes, last_used FROM images WHERE url = ?1", m_work);
    if (!q.ok()) {
        failed(q.code(), "lookup");
        return std::nullopt;
    }
    q.bind(1, url);
    const int code = q.step();
    if (code == SQLITE_ROW)
        return Entry{url, q.text(0), q.integer(1), q.integer(2)};
    // SQLITE_DONE is an ordinary miss, not a failure.
    if (code != SQLITE_DONE)
        failed(code, "lookup");
    return std::nullopt;
}

void ImageCacheIndex::put(const Entry &entry)
{
    if (!m_db)
        return;
    // The row and the total change together: the total moves only once the
    // transaction has committed.
    int code = exec("BEGIN IMMEDIATE");
    qint64 before = 0;
    // The old size is read inside the transaction. BEGIN IMMEDIATE already holds the write lock,
    // so no other connection can change the row before it is replaced.
    if (code == SQLITE_OK && bytesOf(entry.url, &before, &code)) {
        Statement q(m_db, "INSERT OR REPLACE INTO images (url, file, bytes, last_used) VALUES (?1, ?2, ?3, ?4)", m_work);
        code = q.code();
        if (q.ok()) {
            q.bind(1, entry.url);
            q.bind(2, entry.file);
            q.bind(3, entry.bytes);
            q.bind(4, entry.lastUsedMs);
            code = q.step() == SQLITE_DONE ? SQLITE_OK : q.code();
        }
    }
    if (code == SQLITE_OK)
        code = exec("COMMIT");
    if (code == SQLITE_OK) {
        // Replacing a 300 byte entry with one of 500 adds 200; a new URL has `before` 0 and adds
        // all 500.
        m_totalBytes += entry.bytes - before;
        return;
    }
    // Comes before failed, which may delete the database. If BEGIN itself failed there is nothing
    // to roll back, and the error from this call is ignored.
    exec("ROLLBACK");
    failed(code, "write");
}

void ImageCacheIndex::touch(const QString &url, qint64 nowMs)
{
    // A single statement commits by itself, and the total is not affected. An unknown URL changes
    // no row and still ends in SQLITE_DONE.
    Statement q(m_db, "UPDATE images SET last_used = ?2 WHERE url = ?1", m_work);
    if (!q.ok()) {
        failed(q.code(), "write");
        return;
    }
    q.bind(1, url);
    q.bind(2, nowMs);
    if (const int code = q.step(); code != SQLITE_DONE)
        failed(code, "write");
}

void ImageCacheIndex::remove(const QString &url)
{
    if (!m_db)
        return;
    int code = exec("BEGIN IMMEDIATE");
    qint64 before = 0;
    if (code == SQLITE_OK && bytesOf(url, &before, &code)) {
        Statement q(m_db, "DELETE FROM images WHERE url = ?1", m_work);
        code = q.code();
        if (q.ok()) {
            q.bind(1, url);
            code = q.step() == SQLITE_DONE ? SQLITE_OK : q.code();
        }
    }
    if (code == SQLITE_OK)
        code = exec("COMMIT");
    if (code == SQLITE_OK) {
        // Reached only after the commit, so a failed removal leaves the total alone unless failed
        // rebuilds the index. The eviction loop in ImageCache relies on this to notice a pass that
        // frees nothing.
        m_totalBytes -= before;
        return;
    }
    exec("ROLLBACK");
    failed(code, "write");
}

QList<ImageCacheIndex::Entry> ImageCacheIndex::oldest(int limit)
{
    QList<Entry> out;
    Statement q(m_db, "SELECT url, file, bytes, last_used FROM images ORDER BY last_used ASC LIMIT ?1", m_work);
    if (!q.ok()) {
        failed(q.code(), "lookup");
        return out;
    }
    q.bind(1, qint64(limit));
    int code;
    while ((code = q.step()) == SQLITE_ROW)
        out.append(Entry{q.text(0), q.text(1), q.integer(2), q.integer(3)});
    // Rows read before an error are still returned, so the list can be shorter than the limit even
    // when more rows exist.
    if (code != SQLITE_DONE)
        failed(code, "lookup");
    return out;
}
