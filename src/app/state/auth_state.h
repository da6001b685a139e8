#pragma once
#include "platform/json.h"
#include "platform/observable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;
class Preferences;

// The account: whether the user is signed in, the few facts about the account
// that screens show, two account-wide preferences (lyrics display language,
// share region) and every account operation against /api/auth/....
//
// The user is signed in exactly when the ApiClient holds a token; this object
// keeps no copy of it. The token is kept in the SecureStore under `clm_token`,
// never in the preferences, and is never shown or logged.
//
// Input checks fail before any request with ApiException and a fixed English
// message; backend failures reach the caller unchanged.
//
// Every sign-in (password, SMS code, registration, each with its fallback)
// ends by loading what belongs to the account: the palette
// (ThemeState::bootstrap), then the favourites (FavoriteState::refresh), both
// taken from the app's scope (AppScope::current()) and awaited before
// listeners are told of the sign-in and before it returns. A restored token needs neither: start-up puts it into the
// client before those objects bootstrap (restoreSavedToken).
class AuthState : public Observable {
    Q_OBJECT
public:
    static constexpr int kMinPasswordLength = 8;
    // How long start-up waits for the credential store before it goes on
    // without the saved token (a locked keyring may ask the user first).
    static constexpr qint64 kStartupRestoreLimitMs = 3000;

    AuthState(ApiClient *api, QString shareRegion = QStringLiteral("intl"), QObject *parent = nullptr);
    ~AuthState() override;

    ApiClient *api() const { return m_api; }
    bool signedIn() const;

    const std::optional<QString> &username() const { return m_username; }
    const std::optional<QString> &displayName() const { return m_displayName; }
    const std::optional<QString> &phone() const { return m_phone; }
    // Absent until bootstrap has read the preferences; readers treat absent as "auto".
    const std::optional<QString> &lyricsDisplayLang() const { return m_lyricsDisplayLang; }
    const QString &shareRegion() const { return m_shareRegion; }
    bool isChinaShare() const { return m_shareRegion == QLatin1String("cn"); }
    bool hasChinaPhone() const { return m_phone && !m_phone->isEmpty(); }

    // One "@", no white space, and a dot after the "@" with a character on each side.
    static bool looksEmail(const QString &text);
    // A mainland China mobile number, separators, spaces and "+86" ignored.
    static bool looksCnPhone(const QString &text);

    QCoro::Task<> login(QString identifier, QString password, QString locale);
    QCoro::Task<> loginWithSms(QString phone, QString code, std::optional<QString> country, QString locale,
                               std::optional<QString> displayName = std::nullopt);
    // Registration by e-mail (named so because `register` is a C++ keyword).
    QCoro::Task<> registerAccount(QString country, QString displayName, QString email, QString locale, QString password,
                                  QStringList preferredGenres, std::optional<QString> username = std::nullopt);
    QCoro::Task<> registerWithSms(QString code, QString country, QString displayName, QString locale, QString phone,
                                  QStringList preferredGenres);
    QCoro::Task<> sendSms(QString phone, QString purpose);
    QCoro::Task<JsonMap> checkEmail(QString email);
    QCoro::Task<> forgotPassword(QString email);
    QCoro::Task<> resetPassword(QString code, QString email, QString newPassword);
    QCoro::Task<> resetPasswordSms(QString code, QString newPassword, QString phone);
    QCoro::Task<> changePassword(std::optional<QString> code, std::optional<QString> currentPassword, QString newPassword);
    QCoro::Task<JsonMap> sendSmsSelf();
    QCoro::Task<> deleteAccount(QString password);
    // Signs out: the client's token and the account's details go, the saved
    // token is removed from the credential store, and listeners are told.
    // When the store fails to remove it (so a later start could sign the user
    // in again), the user is signed out for this run all the same and the
    // call fails with a PlainError whose message says so.
    QCoro::Task<> logout();
    QCoro::Task<> setLyricsDisplayLang(QString code);
    // Takes "cn" or "intl" (exactly); anything else changes nothing. Writes
    // `clm_share_region` through `prefs` (the process's store when null).
    void setShareRegion(const std::optional<QString> &region, Preferences *prefs = nullptr);

    // Restores the saved token and preferences and loads the account's
    // details. Never fails. The saved token is dropped only when the backend
    // rejects it (401 or 403); when the backend cannot be asked, the user
    // stays signed in and the next start asks again.
    QCoro::Task<> bootstrap();

    // Puts the saved token (if any) into `api` without asking the backend, so
    // that bootstraps that start before this object's own see the sign-in.
    // Waits at most `limitMs` for the credential store. Never fails.
    static QCoro::Task<> restoreSavedToken(ApiClient *api, qint64 limitMs = kStartupRestoreLimitMs);

private:
    // The saved token: the credential store, else a value left in the
    // preferences by older versions (moved into the credential store).
    static QCoro::Task<std::optional<QString>> _readStoredToken();
    QCoro::Task<> _hydrateMe(Preferences *prefs);
    QCoro::Task<> _storeToken(QString token);
    // The loads that follow a sign-in (see above). Never fails.
    static QCoro::Task<> _afterSignIn();
    // The usable token of a sign-in or registration reply, if any.
    static std::optional<QString> _tokenOf(const JsonValue &reply);
    QCoro::Task<> _signInWith(QString path, JsonMap body);

    ApiClient *m_api;
    std::optional<QString> m_username;
    std::optional<QString> m_displayName;
    std::optional<QString> m_lyricsDisplayLang;
    QString m_shareRegion;
    std::optional<QString> m_phone;
};
