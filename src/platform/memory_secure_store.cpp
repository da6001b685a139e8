#include "memory_secure_store.h"

QCoro::Task<std::optional<QString>> MemorySecureStore::read(const QString &key)
{
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<> MemorySecureStore::write(const QString &key, const QString &value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecureStore::remove(const QString &key)
{
    m_values.remove(key);
    co_return;
}
