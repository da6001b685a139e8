/*
 * Keeps cache entries by id along with their order, their byte total and JSON text built on
 * demand. m_places maps an id to its slot in m_order; erase marks slots dead and compacts them
 * later. put and erase discard the entry's stored text, so jsonOf never returns an outdated one
 * after them.
 */
#include "domain/cache/cache_entry_table.h"

#include "platform/json.h"

void CacheEntryTable::clear()
{
    m_entries.clear();
    m_places.clear();
    m_order.clear();
    m_deadSlots = 0;
    m_entryJson.clear();
    m_document.clear();
    m_usedBytes = 0;
}

void CacheEntryTable::reserve(qsizetype count)
{
    m_entries.reserve(count);
    m_places.reserve(count);
    m_order.reserve(count);
}

void CacheEntryTable::put(const CacheEntry &e)
{
    m_entryJson.remove(e.id);
    auto it = m_entries.find(e.id);
    if (it != m_entries.end()) {
        // A replaced entry keeps its slot, and so its position; its old size leaves the total
        // before the new one is added.
        m_usedBytes -= it->bytes;
        *it = e;
    } else {
        // The size before the append is the index the new slot will get.
        m_places.insert(e.id, m_order.size());
        m_order.append(Slot{e.id, true});
        m_entries.insert(e.id, e);
    }
    m_usedBytes += e.bytes;
}

void CacheEntryTable::erase(qint64 id)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end())
        return;
    m_entryJson.remove(id);
    m_usedBytes -= it->bytes;
    m_entries.erase(it);
    // Marking the slot instead of removing it keeps the other indexes in m_places valid.
    m_order[m_places.take(id)].alive = false;
    // Compact once half the slots are dead.
    if (++m_deadSlots > 64 && m_deadSlots * 2 > m_order.size()) {
        // With 100 slots, the 65th dead one triggers this; survivors shift, so their places are
        // rewritten.
        m_order.removeIf([](const Slot &slot) { return !slot.alive; });
        for (qsizetype i = 0; i < m_order.size(); ++i)
            m_places[m_order[i].id] = i;
        m_deadSlots = 0;
    }
}

const CacheEntry *CacheEntryTable::find(qint64 id) const
{
    auto it = m_entries.constFind(id);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

std::optional<CacheEntry> CacheEntryTable::entry(qint64 id) const
{
    if (const CacheEntry *e = find(id))
        return *e;
    return std::nullopt;
}

QList<CacheEntry> CacheEntryTable::entries() const
{
    QList<CacheEntry> out;
    out.reserve(m_entries.size());
    forEach([&](const CacheEntry &e) { out.append(e); });
    return out;
}

QList<qint64> CacheEntryTable::ids() const
{
    QList<qint64> out;
    out.reserve(m_entries.size());
    for (const Slot &slot : m_order)
        if (slot.alive)
            out.append(slot.id);
    return out;
}

const QByteArray &CacheEntryTable::jsonOf(qint64 id)
{
    auto text = m_entryJson.find(id);
    if (text == m_entryJson.end())
        text = m_entryJson.insert(id, Json::write(m_entries.value(id).toJson()));
    return *text;
}
