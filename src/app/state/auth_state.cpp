/*
 * Signs the user in and out and keeps the account's details and two preferences in step with the
 * backend. The sign-in methods build a JSON body and post it, _tokenOf picks the token out of the
 * reply, and _storeToken hands it to the ApiClient, saves it, loads the profile and then notifies
 * listeners. At start-up, bootstrap follows a similar path from the saved token instead of
 * credentials. These are coroutines that may outlive the object, so those that touch members after
 * a co_await hold a QPointer to this and test it first.
 */
#include "state/auth_state.h"

#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "domain/desktop/platform_style.h"
#include "platform/app_scope.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scheduler.h"
#include "platform/secure_store.h"
#include "state/favorite_state.h"
#include "state/theme_state.h"

#include <QPointer>
#include <QRegularExpression>

namespace {
// The token key names the entry in both SecureStore and, for older installs, Preferences. Changing
// it would orphan saved sign-ins in both places.
const QString kTokenKey = QStringLiteral("clm_token");
const QString kLyricsLangKey = QStringLiteral("clm_lyrics_lang");
const QString kShareRegionKey = QStringLiteral("clm_share_region");

const QString kNoToken = QStringLiteral("Login succeeded but no access token was returned");
const QString kPasswordShort = QStringLiteral("Password must be at least 8 characters");
const QString kInvalidEmail = QStringLiteral("Enter a valid email");
const QString kResetCode = QStringLiteral("Enter the reset code");

Preferences &prefsOr(Preferences *prefs) { return prefs ? *prefs : Preferences::instance(); }

QString normalizedEmail(const QString &email) { return email.trimmed().toLower(); }

// A field of the profile reply that must be text or null (absent counts as null).
std::optional<QString> textOrNull(const JsonMap &map, const QString &key)
{
    // The three outcomes matter to callers: text is returned, null or absent gives nullopt, and
    // anything else throws. For example, {"phone": 5} throws a TypeError instead of being read as
    // "no phone".
    const JsonValue v = map.value(key);
    if (v.isString())
        return v.toString();
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    throw TypeError(QStringLiteral("\"%1\" of the profile is not text").arg(key));
}

// These two statuses make bootstrap discard a saved token. A 500 or a timeout says nothing about
// the token, so widening this test would sign users out during an outage.
bool rejectsToken(int status) { return status == 401 || status == 403; }
} // namespace

// Makes no request and reads no preferences; until bootstrap runs, the share region is the one
// passed in. The client is not owned and has to outlive this object's use of it.
AuthState::AuthState(ApiClient *api, QString shareRegion, QObject *parent)
    : Observable(parent), m_api(api), m_shareRegion(std::move(shareRegion))
{
}

AuthState::~AuthState() = default;

// A null client counts as signed out here. The methods that send requests dereference m_api
// directly, so they need a real one.
bool AuthState::signedIn() const { return m_api && m_api->signedIn(); }

bool AuthState::looksEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

bool AuthState::looksCnPhone(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    // Drops everything but ASCII digits, so "+86 138-0000-0000" becomes "8613800000000".
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    // The length test keeps a short number that merely begins with 86 from losing digits. With
    // "8613800000000" (13 digits) the last 11 remain, "13800000000", which then passes the test
    // below.
    if (digits.startsWith(QLatin1String("86")) && digits.size() >= 13)
        digits = digits.right(11);
    // The length is compared first, so at(0) is not reached on an empty string.
    return digits.size() == 11 && digits.at(0) == QLatin1Char('1');
}

std::optional<QString> AuthState::_tokenOf(const JsonValue &reply)
{
    if (!reply.isMap())
        return std::nullopt;
    const JsonMap map = reply.toMap();
    // "token" is consulted when "access_token" is absent or null. An "access_token" that is
    // present but empty or not text gives no token, even if "token" is filled.
    JsonValue token = map.value(QStringLiteral("access_token"));
    if (token.isUndefined() || token.isNull())
        token = map.value(QStringLiteral("token"));
    if (token.isString() && !token.toString().isEmpty())
        return token.toString();
    return std::nullopt;
}

// Common tail of the password and SMS logins. The arguments are taken by value because the
// coroutine frame must own them across the suspension; a reference could dangle by the time the
// reply arrives.
QCoro::Task<> AuthState::_signInWith(QString path, JsonMap body)
{
    QPointer<AuthState> self(this);
    const JsonValue reply = co_await m_api->post(path, JsonValue(body));
    // If the object died during the request, the token is dropped and the call ends without an
    // error.
    if (!self)
        co_return;
    const std::optional<QString> token = _tokenOf(reply);
    if (!token)
        throw ApiException(kNoToken);
    co_await _storeToken(*token);
}

QCoro::Task<> AuthState::login(QString identifier, QString password, QString locale)
{
    const QString id = identifier.trimmed().toLower();
    if (id.isEmpty())
        throw ApiException(QStringLiteral("Enter your email or username"));
    if (password.isEmpty())
        throw ApiException(QStringLiteral("Enter your password"));
    JsonMap body;
    body.insert(QStringLiteral("username"), id);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("client"), authClientHint());
    body.insert(QStringLiteral("locale"), locale);
    co_await _signInWith(QStringLiteral("/api/auth/login"), body);
}

QCoro::Task<> AuthState::loginWithSms(QString phone, QString code, std::optional<QString> country, QString locale,
                                      std::optional<QString> displayName)
{
    JsonMap body;
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("code"), code.trimmed());
    body.insert(QStringLiteral("terms_accepted"), true);
    body.insert(QStringLiteral("client"), authClientHint());
    body.insert(QStringLiteral("locale"), locale);
    // Optional fields are left out of the body when blank, so the backend sees them as absent and
    // not as empty text.
    if (displayName && !displayName->trimmed().isEmpty())
        body.insert(QStringLiteral("display_name"), displayName->trimmed());
    if (country && !country->trimmed().isEmpty())
        body.insert(QStringLiteral("country"), country->trimmed().toUpper());
    co_await _signInWith(QStringLiteral("/api/auth/sms/login"), body);
}

QCoro::Task<> AuthState::registerAccount(QString country, QString displayName, QString email, QString locale,
                                         QString password, QStringList preferredGenres, std::optional<QString> username)
{
    // Input is normalized before the checks, and the same normalized values are sent. A country of
    // " us " is therefore judged and posted as "US", and a name made of spaces counts as empty.
    const QString name = displayName.trimmed();
    const QString mail = normalizedEmail(email);
    const QString land = country.trimmed().toUpper();
    if (name.isEmpty())
        throw ApiException(QStringLiteral("Enter your name"));
    if (!looksEmail(mail))
        throw ApiException(kInvalidEmail);
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two towards the minimum.
    if (password.size() < kMinPasswordLength)
        throw ApiException(kPasswordShort);
    if (land.size() < 2)
        throw ApiException(QStringLiteral("Please select your country"));
    JsonMap body;
    body.insert(QStringLiteral("email"), mail);
    body.insert(QStringLiteral("display_name"), name);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("country"), land);
    body.insert(QStringLiteral("preferred_genres"), JsonList::fromStringList(preferredGenres));
    body.insert(QStringLiteral("terms_accepted"), true);
    body.insert(QStringLiteral("client"), authClientHint());
    body.insert(QStringLiteral("locale"), locale);
    if (username && !username->trimmed().isEmpty())
        body.insert(QStringLiteral("username"), username->trimmed());
    QPointer<AuthState> self(this);
    const JsonValue reply = co_await m_api->post(QStringLiteral("/api/auth/register"), JsonValue(body));
    if (!self)
        co_return;
    // The token in the reply saves a second request. Either way the path ends in _storeToken, so
    // registration has the same after-effects as a login.
    if (const std::optional<QString> token = _tokenOf(reply)) {
        co_await _storeToken(*token);
        co_return;
    }
    // The account exists but no token came back: sign in with it.
    co_await login(mail, password, locale);
}

// Same shape as registerAccount, but it checks just the name here; the phone and code are left to
// the backend to judge.
QCoro::Task<> AuthState::registerWithSms(QString code, QString country, QString displayName, QString locale,
                                         QString phone, QStringList preferredGenres)
{
    const QString name = displayName.trimmed();
    if (name.isEmpty())
        throw ApiException(QStringLiteral("Enter your name"));
    JsonMap body;
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("code"), code.trimmed());
    body.insert(QStringLiteral("display_name"), name);
    body.insert(QStringLiteral("country"), country.trimmed().toUpper());
    body.insert(QStringLiteral("preferred_genres"), JsonList::fromStringList(preferredGenres));
    body.insert(QStringLiteral("terms_accepted"), true);
    body.insert(QStringLiteral("client"), authClientHint());
    body.insert(QStringLiteral("locale"), locale);
    QPointer<AuthState> self(this);
    const JsonValue reply = co_await m_api->post(QStringLiteral("/api/auth/sms/register"), JsonValue(body));
    if (!self)
        co_return;
    if (const std::optional<QString> token = _tokenOf(reply)) {
        co_await _storeToken(*token);
        co_return;
    }
    // Without a token in the reply, the same phone and code are used for a login. The raw
    // arguments are fine here because loginWithSms trims them and upper-cases the country itself.
    co_await loginWithSms(phone, code, country, locale, name);
}

// The reply is ignored, so returning normally means no more than that the request did not fail.
// The purpose is passed on unchanged.
QCoro::Task<> AuthState::sendSms(QString phone, QString purpose)
{
    JsonMap body;
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("purpose"), purpose);
    co_await m_api->post(QStringLiteral("/api/auth/sms/send"), JsonValue(body));
}

// The address is sent even when it looks malformed, since the reply itself can report that. A
// failed request throws; the fallback covers a reply that is not an object.
QCoro::Task<JsonMap> AuthState::checkEmail(QString email)
{
    const QString mail = normalizedEmail(email);
    ApiClient::Query query;
    query.append(qMakePair(QStringLiteral("email"), mail));
    const JsonValue reply = co_await m_api->get(QStringLiteral("/api/auth/check-email"), query);
    if (reply.isMap())
        co_return reply.toMap();
    // Stands in for an unusable reply: the address is presumed free so that sign-up is not
    // blocked, and "valid" comes from the local pattern.
    JsonMap fallback;
    fallback.insert(QStringLiteral("available"), true);
    fallback.insert(QStringLiteral("valid"), looksEmail(mail));
    co_return fallback;
}

QCoro::Task<> AuthState::forgotPassword(QString email)
{
    const QString mail = normalizedEmail(email);
    if (!looksEmail(mail))
        throw ApiException(kInvalidEmail);
    JsonMap body;
    body.insert(QStringLiteral("email"), mail);
    co_await m_api->post(QStringLiteral("/api/auth/forgot-password"), JsonValue(body));
}

// Checks run in the order e-mail, code, password, and the first failure decides the message. The
// new password does not sign the user in; the reply is discarded and the client's token is left as
// it was.
QCoro::Task<> AuthState::resetPassword(QString code, QString email, QString newPassword)
{
    const QString mail = normalizedEmail(email);
    if (!looksEmail(mail))
        throw ApiException(kInvalidEmail);
    if (code.trimmed().size() < 4)
        throw ApiException(kResetCode);
    if (newPassword.size() < kMinPasswordLength)
        throw ApiException(kPasswordShort);
    JsonMap body;
    body.insert(QStringLiteral("email"), mail);
    body.insert(QStringLiteral("code"), code.trimmed());
    body.insert(QStringLiteral("password"), newPassword);
    co_await m_api->post(QStringLiteral("/api/auth/reset-password"), JsonValue(body));
}

QCoro::Task<> AuthState::resetPasswordSms(QString code, QString newPassword, QString phone)
{
    // The check looks at the digits alone, but the number is posted as typed apart from outer
    // white space, separators and prefix included.
    if (!looksCnPhone(phone))
        throw ApiException(QStringLiteral("Enter a valid mobile number"));
    if (code.trimmed().size() < 4)
        throw ApiException(kResetCode);
    if (newPassword.size() < kMinPasswordLength)
        throw ApiException(kPasswordShort);
    JsonMap body;
    body.insert(QStringLiteral("phone"), phone.trimmed());
    body.insert(QStringLiteral("code"), code.trimmed());
    body.insert(QStringLiteral("password"), newPassword);
    co_await m_api->post(QStringLiteral("/api/auth/sms/reset-password"), JsonValue(body));
}

QCoro::Task<> AuthState::changePassword(std::optional<QString> code, std::optional<QString> currentPassword,
                                        QString newPassword)
{
    // An absent value and a blank one are folded into the same empty string, so the tests below
    // need a single isEmpty() each.
    const QString smsCode = code.value_or(QString()).trimmed();
    const QString current = currentPassword.value_or(QString()).trimmed();
    if (newPassword.size() < kMinPasswordLength)
        throw ApiException(kPasswordShort);
    // One proof of identity is enough. When both are given, both are sent and the choice is the
    // backend's.
    if (smsCode.isEmpty() && current.isEmpty())
        throw ApiException(QStringLiteral("Enter the SMS code or your current password"));
    JsonMap body;
    body.insert(QStringLiteral("new_password"), newPassword);
    if (!smsCode.isEmpty())
        body.insert(QStringLiteral("code"), smsCode);
    if (!current.isEmpty())
        body.insert(QStringLiteral("current_password"), current);
    co_await m_api->post(QStringLiteral("/api/auth/change-password"), JsonValue(body));
}

// The request carries an empty object and no phone number, so the backend has to work out the
// recipient from the signed-in account.
QCoro::Task<JsonMap> AuthState::sendSmsSelf()
{
    const JsonValue reply = co_await m_api->post(QStringLiteral("/api/auth/sms/send-self"), JsonValue(JsonMap()));
    if (reply.isMap())
        co_return reply.toMap();
    // Any reply that is not an object still means the request went through, so callers get {"ok":
    // true}.
    JsonMap fallback;
    fallback.insert(QStringLiteral("ok"), true);
    co_return fallback;
}

// The local sign-out follows a successful deletion; if the request fails, the exception leaves the
// user signed in. An error from logout also reaches the caller, so a failure here can mean that
// the account is gone but its token is still in the keyring.
QCoro::Task<> AuthState::deleteAccount(QString password)
{
    if (password.isEmpty())
        throw ApiException(QStringLiteral("Enter your password to continue"));
    JsonMap body;
    body.insert(QStringLiteral("password"), password);
    QPointer<AuthState> self(this);
    co_await m_api->del(QStringLiteral("/api/auth/account"), JsonValue(body));
    if (!self)
        co_return;
    co_await logout();
}

QCoro::Task<> AuthState::logout()
{
    QPointer<AuthState> self(this);
    // Memory is cleared before the first suspension, so code that runs while the keyring is
    // working already finds the user signed out. The lyrics language and share region stay, as
    // they apply without an account too.
    m_api->setToken(std::nullopt);
    m_username.reset();
    m_displayName.reset();
    m_phone.reset();
    // Asked every time, whatever failed before: a token the store still holds
    // would sign the user in again at the next start.
    std::exception_ptr removal;
    try {
        co_await SecureStore::instance().remove(kTokenKey);
    } catch (...) {
        removal = std::current_exception();
    }
    // Listeners are told before the stored failure is thrown, otherwise screens would go on
    // showing the old account. The throw below uses locals alone and so works even when the object
    // is gone.
    if (self)
        notifyListeners();
    if (removal) {
        throw PlainError(QStringLiteral("Signed out, but the saved sign-in could not be removed from the keyring, "
                                        "so the next start may sign you in again (%1)")
                             .arg(redactSecrets(formatApiError(removal))));
    }
}

QCoro::Task<> AuthState::setLyricsDisplayLang(QString code)
{
    QPointer<AuthState> self(this);
    // Kept in memory and stored before the request, so the choice survives a failed patch. Signed
    // out, it is a local setting and no request is made.
    m_lyricsDisplayLang = code;
    Preferences::instance().setString(kLyricsLangKey, code);
    if (signedIn()) {
        JsonMap body;
        body.insert(QStringLiteral("lyrics_display_lang"), code);
        co_await m_api->patch(QStringLiteral("/api/auth/me/settings"), body);
        if (!self)
            co_return;
    }
    notifyListeners();
}

// Tells no listeners itself. Its callers in this class run inside bootstrap or _storeToken, which
// notify once at the end.
void AuthState::setShareRegion(const std::optional<QString> &region, Preferences *prefs)
{
    if (!region || (*region != QLatin1String("cn") && *region != QLatin1String("intl")))
        return;
    m_shareRegion = *region;
    prefsOr(prefs).setString(kShareRegionKey, *region);
}

// Static, and it touches no object state, so it can run before an AuthState exists. An error while
// reading the credential store passes to the caller, and the preferences are then not consulted.
QCoro::Task<std::optional<QString>> AuthState::_readStoredToken()
{
    std::optional<QString> token = co_await SecureStore::instance().read(kTokenKey);
    if (token && !token->isEmpty())
        co_return token;
    // Older versions kept the token in the preferences: move it to the
    // credential store and out of the preferences file.
    if (!Preferences::instance().contains(kTokenKey))
        co_return std::nullopt;
    const std::optional<QString> legacy = Preferences::instance().getString(kTokenKey);
    if (legacy && !legacy->isEmpty()) {
        try {
            co_await SecureStore::instance().write(kTokenKey, *legacy);
        } catch (...) {
            // Kept for this run only.
            logSetAside(lcAccount, "Moving the saved sign-in into the credential store");
        }
    }
    // Runs whether or not the write above succeeded, so the token does not stay in the plain
    // preferences. An empty leftover value is removed as well. The removal comes after the attempt
    // to write, so the value is in memory throughout.
    Preferences::instance().remove(kTokenKey);
    Preferences::instance().sync();
    if (legacy && !legacy->isEmpty())
        co_return legacy;
    co_return std::nullopt;
}

QCoro::Task<> AuthState::restoreSavedToken(ApiClient *api, qint64 limitMs)
{
    try {
        const std::optional<QString> token =
            co_await Scheduler::instance().timeout(_readStoredToken(), limitMs, QStringLiteral("The credential store did not answer"));
        // The client is asked again after the wait, since a sign-in may have finished meanwhile
        // and must not be replaced by the older token. The pointer is used after a suspension, so
        // the client has to live until this call ends.
        if (token && api && !api->signedIn())
            api->setToken(token);
    } catch (...) {
        // Start signed out; the account's own bootstrap reads the store again.
        logSetAside(lcAccount, "Restoring the saved sign-in at start-up");
    }
}

// Loads the profile into the members. It does not notify, and its failures pass to the caller,
// which decides whether they end the sign-in.
QCoro::Task<> AuthState::_hydrateMe(Preferences *prefs)
{
    QPointer<AuthState> self(this);
    const JsonValue reply = co_await m_api->get(QStringLiteral("/api/auth/me"));
    if (!self)
        co_return;
    if (!reply.isMap())
        throw TypeError(QStringLiteral("The profile reply is not an object"));
    const JsonMap me = reply.toMap();
    // Every field is parsed before a member is assigned, so a bad one throws while the old details
    // are still whole. With a numeric "phone", for instance, the username is not updated either.
    const std::optional<QString> username = textOrNull(me, QStringLiteral("username"));
    const std::optional<QString> displayName = textOrNull(me, QStringLiteral("display_name"));
    // Called for its type check alone; the value is not kept.
    textOrNull(me, QStringLiteral("country"));
    const std::optional<QString> phone = textOrNull(me, QStringLiteral("phone"));
    const std::optional<QString> lyricsLang = textOrNull(me, QStringLiteral("lyrics_display_lang"));
    const std::optional<QString> shareRegion = textOrNull(me, QStringLiteral("share_region"));

    // A null name or phone clears the old one, so details of a previous account cannot linger. A
    // null language or region, by contrast, leaves the current preference standing.
    m_username = username;
    m_displayName = displayName;
    m_phone = phone;
    if (lyricsLang)
        m_lyricsDisplayLang = lyricsLang;
    setShareRegion(shareRegion, prefs);
    // Writes the value in force back to the preferences, so that the next start begins with the
    // account's choice even before the profile has loaded.
    if (m_lyricsDisplayLang)
        prefsOr(prefs).setString(kLyricsLangKey, *m_lyricsDisplayLang);
}

QCoro::Task<> AuthState::_storeToken(QString token)
{
    QPointer<AuthState> self(this);
    // The client gets the token first: the profile request below depends on it, and the user is
    // signed in even if the keyring refuses the write.
    m_api->setToken(token);
    try {
        co_await SecureStore::instance().write(kTokenKey, token);
    } catch (...) {
        // Signed in for this run; the next start asks for the credentials again.
        logSetAside(lcAccount, "Saving the sign-in to the credential store");
    }
    if (!self)
        co_return;
    try {
        co_await _hydrateMe(nullptr);
    } catch (...) {
        // The client holds the token, so the screens must show the sign-in
        // even though the details are missing; the caller still gets the failure.
        if (self)
            notifyListeners();
        // Rethrowing also skips _afterSignIn, so the palette and favourites are not loaded after a
        // failed profile request.
        throw;
    }
    if (!self)
        co_return;
    co_await _afterSignIn();
    if (!self)
        co_return;
    notifyListeners();
}

// Static because it needs nothing from the account object, which may be destroyed while these
// loads are still running.
QCoro::Task<> AuthState::_afterSignIn()
{
    AppScope *scope = AppScope::current();
    if (!scope)
        co_return;
    // Guarded pointers, because the favourites object could be deleted while the palette is being
    // awaited. They start null, and if the second lookup throws, the palette found by the first is
    // still loaded.
    QPointer<ThemeState> theme;
    QPointer<FavoriteState> favorites;
    try {
        theme = scope->read<ThemeState>();
        favorites = scope->read<FavoriteState>();
    } catch (...) {
        // An app without them (a test's scope, say) has nothing to load.
        logSetAside(lcAccount, "Finding the palette and favourites after a sign-in");
    }
    try {
        // The account's palette first, then its favourites; each keeps what
        // it had when its request fails.
        if (theme)
            co_await theme->bootstrap();
        if (favorites)
            co_await favorites->refresh();
    } catch (...) {
        logSetAside(lcAccount, "Loading the palette and favourites after a sign-in");
    }
}

QCoro::Task<> AuthState::bootstrap()
{
    QPointer<AuthState> self(this);
    // Remembered so that a change during the read can be noticed. If this was empty and the user
    // logs in meanwhile, the client's token no longer equals it and the stored one is ignored.
    const std::optional<QString> before = m_api->token();
    std::optional<QString> stored;
    try {
        stored = co_await _readStoredToken();
    } catch (...) {
        // Unreadable store: no saved sign-in.
        logSetAside(lcAccount, "Reading the saved sign-in");
    }
    if (!self)
        co_return;
    // A sign-in or sign-out that finished while the store was read wins.
    if (m_api->token() == before)
        m_api->setToken(stored);

    Preferences &prefs = Preferences::instance();
    // Read before the profile so that the account's own values can override them in _hydrateMe.
    m_lyricsDisplayLang = prefs.getString(kLyricsLangKey, QStringLiteral("auto"));
    m_shareRegion = prefs.getString(kShareRegionKey, QStringLiteral("intl"));

    if (m_api->signedIn()) {
        // The rejection is only noted in the handler, because C++ does not allow co_await inside a
        // catch block and the removal has to be awaited.
        bool rejected = false;
        try {
            co_await _hydrateMe(nullptr);
        } catch (const ApiException &e) {
            rejected = rejectsToken(e.status());
            if (!rejected)
                logSetAside(lcAccount, "Loading the account at start");
        } catch (...) {
            // Offline, timed out, a server error or an odd reply: the token
            // stays, and the next start asks again.
            logSetAside(lcAccount, "Loading the account at start");
        }
        if (!self)
            co_return;
        if (rejected) {
            // Clears the same members as logout, but a failed removal is logged instead of thrown,
            // as start-up must go on.
            m_api->setToken(std::nullopt);
            m_username.reset();
            m_displayName.reset();
            m_phone.reset();
            try {
                co_await SecureStore::instance().remove(kTokenKey);
            } catch (...) {
                // The next start finds it rejected again and tries once more.
                logSetAside(lcAccount, "Removing a rejected saved sign-in");
            }
            if (!self)
                co_return;
        }
    }

    // Tested again and not as an else, so a user whose token was just rejected also gets the
    // region lookup. Signed-in users take their region from the profile.
    if (!m_api->signedIn()) {
        try {
            const JsonValue reply = co_await m_api->get(QStringLiteral("/api/auth/region"));
            if (!self)
                co_return;
            if (!reply.isMap())
                throw TypeError(QStringLiteral("The region reply is not an object"));
            setShareRegion(textOrNull(reply.toMap(), QStringLiteral("share_pack")));
        } catch (...) {
            // The stored or default region stands.
            logSetAside(lcAccount, "Looking up the share region");
        }
    }
    // One notification after all the steps, so listeners see the token, details and region
    // together.
    if (self)
        notifyListeners();
}
