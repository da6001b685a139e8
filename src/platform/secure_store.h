#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The platform's credential store for secrets (the account token, passwords of
// remote media servers). Secrets never go to the preferences, logs or screen.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    static SecureStore &instance();
    static void setInstance(SecureStore *store);

    // The secret under `key`, none when absent or unreadable.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
