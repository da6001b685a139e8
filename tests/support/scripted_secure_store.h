#pragma once
#include "platform/errors.h"
#include "platform/memory_secure_store.h"

#include <QString>

// A credential store whose reads, writes and removals fail on demand, and
// which counts the calls it gets. What does not fail is kept in memory.
class ScriptedSecureStore : public SecureStore {
public:
    bool failReads = false;
    bool failWrites = false;
    bool failRemovals = false;
    int reads = 0;
    int writes = 0;
    int removals = 0;

    bool contains(const QString &key) const { return m_memory.contains(key); }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw PlainError(QStringLiteral("the keyring is locked"));
        co_return co_await m_memory.read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        ++writes;
        if (failWrites)
            throw PlainError(QStringLiteral("the keyring refused the secret"));
        co_await m_memory.write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        ++removals;
        if (failRemovals)
            throw PlainError(QStringLiteral("the keyring is locked"));
        co_await m_memory.remove(key);
    }

private:
    MemorySecureStore m_memory;
};
