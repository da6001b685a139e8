/*
 * Hands out one process-wide credential store: the set override, else a keychain-backed one built
 * on first use.
 */
#include "secure_store.h"

#include "keychain_secure_store.h"

namespace {
SecureStore *g_override = nullptr;
}

SecureStore &SecureStore::instance()
{
    if (g_override)
        return *g_override;
    static KeychainSecureStore real(QStringLiteral("Calimora Music"));
    return real;
}

void SecureStore::setInstance(SecureStore *store) { g_override = store; }
