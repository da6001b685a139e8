#pragma once
#include "memory_secure_store.h"

// Secrets in the desktop keyring (Secret Service, through QtKeychain). When no
// keyring answers, or it fails, secrets are kept in memory for this run only:
// nothing is ever written in the clear.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // Removes the secret from memory and from the keyring, asking the keyring
    // every time; fails with PlainError when the keyring could not remove it.
    QCoro::Task<> remove(QString key) override;

    // True once the keyring has failed in this run and secrets stay in memory.
    bool usingMemoryFallback() const { return m_fallback; }

private:
    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};
