#pragma once
#include "secure_store.h"

#include <QHash>

// Secrets kept in memory for the life of the process.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    bool contains(const QString &key) const { return m_values.contains(key); }
    int size() const { return int(m_values.size()); }

private:
    QHash<QString, QString> m_values;
};
