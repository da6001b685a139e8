#pragma once
#include <QLoggingCategory>
#include <QString>

#include <exception>

// One logging category per subsystem. Debug output is off unless turned on,
// e.g. QT_LOGGING_RULES="calimora.*.debug=true" or "calimora.cache.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // calimora.platform
Q_DECLARE_LOGGING_CATEGORY(lcPreferences) // calimora.preferences: the preferences file
Q_DECLARE_LOGGING_CATEGORY(lcApi)      // calimora.api: the backend client
Q_DECLARE_LOGGING_CATEGORY(lcCache)    // calimora.cache: the audio cache, downloads, offline state
Q_DECLARE_LOGGING_CATEGORY(lcPlayback) // calimora.playback: engines and both players
Q_DECLARE_LOGGING_CATEGORY(lcLocal)    // calimora.local: local media library and files
Q_DECLARE_LOGGING_CATEGORY(lcMesh)     // calimora.mesh: the LAN mesh
Q_DECLARE_LOGGING_CATEGORY(lcDevices)  // calimora.devices: casting and media servers
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)  // calimora.desktop: window, hotkeys, host channel
Q_DECLARE_LOGGING_CATEGORY(lcAccount)  // calimora.account: sign-in, tokens, account settings
Q_DECLARE_LOGGING_CATEGORY(lcState)    // calimora.state: the other state objects
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // calimora.ui: screens and the UI kit

// Logs at debug level a failure that was caught and set aside by design:
// `what` says what was being done, the text is the failure's own (errorText),
// with secrets removed. Call it inside a catch block; outside one it logs
// `what` alone. Nothing is formatted while the category's debug output is off.
//
//     } catch (...) {
//         logSetAside(lcCache, "Removing a left-over download");
//     }
void logSetAside(const QLoggingCategory &category, const char *what,
                 std::exception_ptr error = std::current_exception());

// The same, given the category as declared above (`lcCache` rather than `lcCache()`).
inline void logSetAside(const QLoggingCategory &(*category)(), const char *what,
                        std::exception_ptr error = std::current_exception())
{
    logSetAside(category(), what, std::move(error));
}

// `text` with secrets replaced by "…": the credentials of an Authorization
// header or a bearer token, the values of secret-bearing query parameters and
// JSON or form fields (token, access_token, password, api_key, secret, code,
// sig, …), and the user-info part of URLs. Everything else is kept.
QString redactSecrets(QString text);
