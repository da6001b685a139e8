/*
 * Gives a test its own preferences and credential store under a temporary root by installing them
 * as the global instances, and uninstalls them at the end.
 */
#include "test_environment.h"

#include "platform/platform_dirs.h"
#include "platform/secure_store.h"

TestEnvironment::TestEnvironment()
{
    PlatformDirs::setRoot(m_dir.path());
    m_preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("preferences.json")));
    Preferences::setInstance(m_preferences.get());
    SecureStore::setInstance(&m_secureStore);
}

TestEnvironment::~TestEnvironment()
{
    // The global pointers are cleared before the members they point to are destroyed.
    SecureStore::setInstance(nullptr);
    Preferences::setInstance(nullptr);
    PlatformDirs::setRoot(QString());
}

Preferences &TestEnvironment::reopenPreferences()
{
    m_preferences->sync();
    // The assignment below destroys the old object, so the global pointer must let go of it first.
    Preferences::setInstance(nullptr);
    m_preferences = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("preferences.json")));
    Preferences::setInstance(m_preferences.get());
    return *m_preferences;
}
