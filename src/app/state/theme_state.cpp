/*
 * Keeps the chosen palette id in step between the preferences and the account. At the start the
 * stored id is read first and an id from the account replaces it; a choice goes the other way, to
 * the preferences and then to the account. A failed request is logged and leaves the local id in
 * force.
 */
#include "state/theme_state.h"

#include "domain/api/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QPointer>

namespace {
const QString kThemeKey = QStringLiteral("clm_theme");
}

ThemeState::ThemeState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

ThemeState::~ThemeState() = default;

QCoro::Task<> ThemeState::bootstrap()
{
    QPointer<ThemeState> self(this);
    m_uiTheme = Preferences::instance().getString(kThemeKey, QStringLiteral("bright"));

    if (m_api && m_api->signedIn()) {
        try {
            const JsonValue reply = co_await m_api->get(QStringLiteral("/api/auth/me"));
            if (!self)
                co_return;
            const JsonValue theme = reply.isMap() ? reply.toMap().value(QStringLiteral("ui_theme")) : JsonValue();
            // Any other reply, such as one without the field, keeps the stored id.
            if (theme.isString() && !theme.toString().isEmpty()) {
                m_uiTheme = theme.toString();
                // Written back so that the next start has this id even without the account.
                Preferences::instance().setString(kThemeKey, m_uiTheme);
            }
        } catch (...) {
            // The stored palette stands.
            logSetAside(lcState, "Loading the account's palette");
        }
    }
    if (self)
        notifyListeners();
}

QCoro::Task<> ThemeState::setTheme(QString id)
{
    // Stores the id of the palette the lookup returns, not the caller's text.
    const QString resolved = paletteById(id).id;
    m_uiTheme = resolved;
    Preferences::instance().setString(kThemeKey, resolved);

    QPointer<ThemeState> self(this);
    if (m_api && m_api->signedIn()) {
        try {
            JsonMap body;
            body.insert(QStringLiteral("ui_theme"), resolved);
            co_await m_api->patch(QStringLiteral("/api/auth/me/settings"), body);
        } catch (...) {
            // The local choice stands.
            logSetAside(lcState, "Saving the palette to the account");
        }
    }
    // When signed in, listeners hear of the choice only after the request has ended, though
    // uiTheme() already returns it.
    if (self)
        notifyListeners();
}
