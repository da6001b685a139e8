#pragma once
#include "memory_secure_store.h"

// Secrets in the desktop keyring (Secret Service, through QtKeychain). When no
// keyring answers, or it fails, secrets are kept in memory for this run only:
// nothing is ever written in the clear.
//
// With no session bus to reach (see SessionBus::available), the keyring is not
// tried at all: libdbus would otherwise launch a bus daemon of its own that
// outlives the app.
class KeychainSecureStore : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // Removes the secret from memory and from the keyring, asking the keyring
    // every time; fails with PlainError when the keyring could not remove it.
    QCoro::Task<> remove(QString key) override;

    // True once the keyring has failed in this run, or there is no session
    // bus, and secrets stay in memory.
    bool usingMemoryFallback() const { return m_fallback; }

private:
    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};
