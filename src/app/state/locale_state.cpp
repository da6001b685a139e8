/*
 * Picks the app's UI language at start and changes it on request. The bootstrap takes the saved
 * choice, or else asks the injected device source, whose environment variables are weighed against
 * the system language. Both the bootstrap and a later change store a normalized code before
 * notifying, so listeners read the new value.
 */
#include "state/locale_state.h"

#include "platform/log.h"
#include "platform/preferences.h"

#include <QLocale>

namespace {
const QString kLangKey = QStringLiteral("clm_ui_lang");
}

DeviceLocale DeviceLocale::process()
{
    DeviceLocale device;
    device.env = [](const QString &name) -> std::optional<QString> {
        const QByteArray key = name.toLatin1();
        if (!qEnvironmentVariableIsSet(key.constData()))
            return std::nullopt;
        return qEnvironmentVariable(key.constData());
    };
    // The system's first UI language, as the desktop reports it (LANGUAGE and
    // the locale categories on Linux).
    device.systemLanguage = [] {
        const QLocale system = QLocale::system();
        const QStringList ui = system.uiLanguages();
        return ui.isEmpty() ? QLocale::languageToCode(system.language()) : ui.constFirst();
    };
    return device;
}

LocaleState::LocaleState(DeviceLocale device, QObject *parent) : Observable(parent), m_device(std::move(device)) {}

LocaleState::~LocaleState() = default;

QCoro::Task<> LocaleState::bootstrap()
{
    // An empty saved value counts as no choice. A detected language is not written back, so
    // detection runs again at each start until setCode saves one.
    const std::optional<QString> saved = Preferences::instance().getString(kLangKey);
    if (saved && !saved->isEmpty())
        m_locale = AppStrings::normalize(*saved);
    else
        m_locale = _detectDeviceLang();
    notifyListeners();
    co_return;
}

QCoro::Task<> LocaleState::setCode(QString code)
{
    m_locale = AppStrings::normalize(code);
    Preferences::instance().setString(kLangKey, m_locale);
    notifyListeners();
    co_return;
}

QString LocaleState::_detectDeviceLang() const
{
    const QString system = AppStrings::normalize(m_device.systemLanguage ? m_device.systemLanguage() : QString());

    // The first of the three that is present decides, even when it is empty.
    std::optional<QString> fromEnv;
    try {
        for (const QString &name : {QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"), QStringLiteral("LANG")}) {
            const std::optional<QString> value = m_device.env ? m_device.env(name) : std::nullopt;
            if (!value)
                continue;
            const QString lower = value->toLower();
            if (!value->isEmpty() && lower != QLatin1String("c") && lower != QLatin1String("posix"))
                fromEnv = AppStrings::normalize(*value);
            // Ends the search at the first variable that is set, even if its value was rejected:
            // with LC_ALL=C and LANG=fr, LANG is not read and the system language decides.
            break;
        }
    } catch (...) {
        // An environment that cannot be read is ignored.
        logSetAside(lcState, "Reading the language from the environment");
        fromEnv.reset();
    }
    // English from the environment does not override the system: "en" there with a system language
    // of "fr" gives "fr".
    if (fromEnv && *fromEnv != QLatin1String("en"))
        return *fromEnv;
    return system;
}
