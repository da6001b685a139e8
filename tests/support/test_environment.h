#pragma once
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points the app's folders, preferences and credential store at a fresh
// temporary home for one test, and puts everything back afterwards.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    Preferences &preferences() { return *m_preferences; }
    MemorySecureStore &secureStore() { return m_secureStore; }
    // Reopens the preferences from their file, as a restart of the app would.
    Preferences &reopenPreferences();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_preferences;
    MemorySecureStore m_secureStore;
};
