#pragma once
#include "l10n/app_strings.h"
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Where the device's language comes from: the environment and the system
// locale. Tests put their own in place of the process's.
struct DeviceLocale {
    // The value of an environment variable; none when it is not set (a
    // variable set to "" gives the empty text).
    std::function<std::optional<QString>(const QString &name)> env;
    // The system locale's language code ("fr", "zh", ...).
    std::function<QString()> systemLanguage;

    static DeviceLocale process();
};

// The UI language of the whole app: chosen at start from the saved choice or
// the device, changed by the user, and saved.
class LocaleState : public Observable {
    Q_OBJECT
public:
    explicit LocaleState(DeviceLocale device = DeviceLocale::process(), QObject *parent = nullptr);
    ~LocaleState() override;

    // One of en, zh, ja, ko, es, fr; "en" until the bootstrap completes.
    const QString &locale() const { return m_locale; }
    AppStrings s() const { return AppStrings(m_locale); }

    // Chooses the language: the saved choice, else the device's. Notifies.
    QCoro::Task<> bootstrap();
    // Sets, saves and notifies.
    QCoro::Task<> setCode(QString code);

    QString _detectDeviceLang() const;

private:
    DeviceLocale m_device;
    QString m_locale = QStringLiteral("en");
};
