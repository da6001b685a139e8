#include "domain/cache/cache_index_file.h"

#include "domain/cache/cache_index_reader.h"
#include "domain/cache/smart_cache.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/log.h"

#include <QFile>

namespace {
// Finds the end of the JSON object that starts at `begin` ('{'), minding
// strings; -1 when the text ends first.
qsizetype objectEnd(const QByteArray &text, qsizetype begin)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = begin; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

void readHeader(const JsonMap &doc, CacheIndexFile::Header &header)
{
    const JsonValue budget = doc.value(QStringLiteral("budgetBytes"));
    // The budget is never set below the minimum; a smaller one is damage.
    if (Json::isNumber(budget)) {
        const double b = budget.isInteger() ? double(budget.toInteger()) : budget.toDouble();
        if (b >= double(SmartCache::kMinBudgetMb * 1048576) && b < 9.2e18)
            header.budgetBytes = budget.isInteger() ? budget.toInteger() : qint64(b);
    }
    for (auto [key, target] : {std::pair{QStringLiteral("hits"), &header.hits}, std::pair{QStringLiteral("misses"), &header.misses}}) {
        // The counters never pass the trimming limit; larger ones are damage.
        const JsonValue v = doc.value(key);
        if (v.isInteger() && v.toInteger() >= 0)
            *target = qMin(v.toInteger(), SmartCache::kStatsLimit);
        else if (v.isDouble() && v.toDouble() >= 0 && v.toDouble() < 9.2e18)
            *target = qMin(qint64(v.toDouble()), SmartCache::kStatsLimit);
    }
}
} // namespace

bool CacheIndexFile::isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

bool CacheIndexFile::read(const QString &path, CacheEntryTable &table, Header &header, const Accept &accept)
{
    table.clear();
    header = Header();

    // An entry is kept when it is well formed, its file name stays inside its
    // folder and `accept` takes it.
    auto keep = [&](const CacheEntry &e, const QByteArray &text) {
        if (!isPlainFileName(e.fileName) || e.bytes < 0 || e.bytes > SmartCache::kMaxEntryCount || e.listenCount < 0
            || e.listenCount > SmartCache::kMaxEntryCount) {
            header.whole = false;
            return;
        }
        if (!accept(e))
            return;
        table.put(e);
        if (!text.isEmpty())
            table.setJson(e.id, text);
    };
    auto keepValue = [&](const JsonValue &value) {
        if (!value.isMap()) {
            header.whole = false;
            return;
        }
        try {
            keep(CacheEntry::fromJson(value.toMap()), QByteArray());
        } catch (const AppError &) {
            logSetAside(lcCache, "Reading an entry of the cache index");
            header.whole = false;
        }
    };

    QFile file(path);
    if (!file.exists())
        return true;
    QByteArray text;
    header.whole = false;
    if (file.size() > SmartCache::kMaxIndexBytes || !file.open(QIODevice::ReadOnly))
        return false;
    text = file.readAll();
    if (file.error() != QFileDevice::NoError || text.size() > SmartCache::kMaxIndexBytes)
        return false;
    header.whole = true;

    // Entries whose text is already what a save writes keep it (as a view
    // into the document, which stays in memory).
    table.keepDocument(text);
    table.reserve(text.size() / 256); // an entry takes about 300 bytes
    CacheIndexReader::Header fast;
    const bool wellFormed = CacheIndexReader::read(
        text.constData(), text.constData() + text.size(), fast, [&](std::optional<CacheEntry> entry, QByteArrayView canonical) {
            if (entry)
                keep(*entry, canonical.isEmpty() ? QByteArray() : QByteArray::fromRawData(canonical.data(), canonical.size()));
            else
                header.whole = false;
        });
    if (wellFormed) {
        JsonMap map;
        if (fast.budgetBytes)
            map.insert(QStringLiteral("budgetBytes"), *fast.budgetBytes);
        if (fast.hits)
            map.insert(QStringLiteral("hits"), *fast.hits);
        if (fast.misses)
            map.insert(QStringLiteral("misses"), *fast.misses);
        readHeader(map, header);
        // Every index written here lists its entries; one without the list
        // has lost them.
        if (!fast.entriesListed)
            header.whole = false;
        return true;
    }

    table.clear();
    header.whole = false;
    // A damaged document: take every entry that can still be read.
    const std::optional<JsonValue> doc = Json::parse(text, SmartCache::kMaxIndexBytes);
    if (doc && doc->isMap()) {
        readHeader(doc->toMap(), header);
        const JsonValue list = doc->toMap().value(QStringLiteral("entries"));
        if (list.isArray())
            for (const JsonValue &item : list.toArray())
                keepValue(item);
        return true;
    }
    const qsizetype key = text.indexOf("\"entries\"");
    if (key >= 0) {
        QByteArray head = text.left(key);
        while (!head.isEmpty() && (isSpace(head.back()) || head.back() == ','))
            head.chop(1);
        if (const auto map = Json::parse(head + '}'); map && map->isMap())
            readHeader(map->toMap(), header);
        qsizetype i = text.indexOf('[', key);
        while (i >= 0 && ++i < text.size()) {
            while (i < text.size() && (isSpace(text.at(i)) || text.at(i) == ','))
                ++i;
            if (i >= text.size() || text.at(i) != '{')
                break;
            const qsizetype end = objectEnd(text, i);
            if (end < 0)
                break;
            if (const auto item = Json::parse(text.mid(i, end - i + 1)))
                keepValue(*item);
            i = end;
        }
    }
    return true;
}

void CacheIndexFile::compose(CacheEntryTable &table, qint64 budgetBytes, qint64 hits, qint64 misses, QByteArray &doc)
{
    // The document Json::write gives for {"budgetBytes", "hits", "misses",
    // "entries"}, put together from each entry's own text, which is kept
    // between saves until the entry changes.
    qsizetype total = 128;
    const QList<qint64> ids = table.ids();
    for (qint64 id : ids)
        total += table.jsonOf(id).size() + 1;
    doc.resize(0);
    doc.reserve(total);
    doc.append("{\"budgetBytes\":").append(QByteArray::number(budgetBytes));
    doc.append(",\"hits\":").append(QByteArray::number(hits));
    doc.append(",\"misses\":").append(QByteArray::number(misses));
    doc.append(",\"entries\":[");
    bool first = true;
    for (qint64 id : ids) {
        if (!first)
            doc.append(',');
        first = false;
        doc.append(table.jsonOf(id));
    }
    doc.append("]}");
}
