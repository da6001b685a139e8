#pragma once
#include "domain/cache/cache_entry.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

// The cache's entries by id, in insertion order (a replaced id keeps its
// place), with the running total of their sizes and each entry's text in the
// index, kept until the entry changes.
class CacheEntryTable {
public:
    void clear();
    void reserve(qsizetype count);

    // Adds `e`, or replaces the entry with its id in place.
    void put(const CacheEntry &e);
    void erase(qint64 id);

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(qint64 id) const { return m_entries.contains(id); }
    const CacheEntry *find(qint64 id) const;
    std::optional<CacheEntry> entry(qint64 id) const;
    QList<CacheEntry> entries() const;
    QList<qint64> ids() const;
    qint64 usedBytes() const { return m_usedBytes; }

    // Calls fn(const CacheEntry &) for each entry in order.
    template<typename Fn>
    void forEach(Fn fn) const
    {
        for (const Slot &slot : m_order)
            if (slot.alive)
                fn(*m_entries.constFind(slot.id));
    }
    template<typename Pred>
    int countIf(Pred pred) const
    {
        int n = 0;
        for (const CacheEntry &e : m_entries)
            n += pred(e) ? 1 : 0;
        return n;
    }

    // The entry's text in the index: the text it was read with when that is
    // what writing it gives, else written now and kept.
    const QByteArray &jsonOf(qint64 id);
    // Keeps `text` as the entry's text; it may be a view into the document
    // handed to keepDocument.
    void setJson(qint64 id, const QByteArray &text) { m_entryJson.insert(id, text); }
    // Holds the index document that kept texts may point into.
    void keepDocument(const QByteArray &text) { m_document = text; }

private:
    QHash<qint64, CacheEntry> m_entries;
    // Insertion order: ids by place; an erased id leaves a dead slot until
    // the list is compacted.
    struct Slot {
        qint64 id;
        bool alive;
    };
    QList<Slot> m_order;
    QHash<qint64, qsizetype> m_places;
    qsizetype m_deadSlots = 0;
    qint64 m_usedBytes = 0;
    QHash<qint64, QByteArray> m_entryJson;
    QByteArray m_document;
};
