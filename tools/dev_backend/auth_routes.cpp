// Account routes of the development backend: a few scripted users, sign-in by
// password or SMS code, registration, password reset and the account's
// settings. SMS and reset codes are printed to standard error instead of being
// sent. Everything lives in memory for the run.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

namespace {
// One account as it is kept in memory. An empty email, phone or passwordHash means the account has
// none, and the lookups and the password check test for that, so an empty input cannot match an
// absent value.
struct DevUser {
    qint64 id = 0;
    QString username;
    QString email;
    QString displayName;
    QString phone; // 11 digits, or empty
    QString country;
    QString uiTheme = QStringLiteral("bright");
    QString lyricsLang = QStringLiteral("auto");
    QString shareRegion = QStringLiteral("intl");
    QJsonArray genres;
    // Belongs to passwordHash: the hash can only be checked with the salt it was made from, so
    // setPassword() replaces both together.
    QByteArray salt;
    QByteArray passwordHash;
};

// The state that all account routes share. Tokens refer to users by id and not by pointer, because
// growing or shrinking the list can move its elements.
struct DevAccounts {
    QList<DevUser> users;
    QHash<QString, qint64> tokens;        // bearer token -> user id
    // Shared by sign-in, registration, password reset and password change. Each number has one
    // entry, so a newer code replaces the older one whatever it was asked for.
    QHash<QString, QString> smsCodes;     // phone digits -> last code sent
    QHash<QString, QString> resetCodes;   // e-mail -> last reset code
    // Starts at 1, which leaves 0 free to mean "nobody" in the DevAuth functions. Ids are not
    // handed out again after an account is deleted.
    qint64 nextId = 1;
};

// Built on the first call and returned by reference, so every helper and route works on the same
// data. Access is not locked, so callers must stay on one thread.
DevAccounts &accounts()
{
    static DevAccounts a;
    return a;
}

// The stream buffers its text; the routes flush after writing a code so that it shows up at once
// for whoever has to type it in.
QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// The array starts uninitialised, and the generator then overwrites each byte of it. Used for
// password salts and for bearer tokens.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// The order, salt first and then the UTF-8 password, is part of the stored value: setPassword()
// and passwordMatches() both come through here, so a change applies to both.
QByteArray hashPassword(const QByteArray &salt, const QString &password)
{
    return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

// Draws a new salt each time, so setting the same password again still gives a different hash.
void setPassword(DevUser &user, const QString &password)
{
    user.salt = randomBytes(16);
    user.passwordHash = hashPassword(user.salt, password);
}

// An account without a password, such as one created by SMS, matches nothing here, not even an
// empty password.
bool passwordMatches(const DevUser &user, const QString &password)
{
    return !user.passwordHash.isEmpty() && hashPassword(user.salt, password) == user.passwordHash;
}

// The upper bound is exclusive, so the codes run from 100000 to 999999 and have six digits without
// a leading zero.
QString newCode()
{
    return QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
}

// The number's 11 digits (a leading 86 dropped), or empty when it is not a
// mainland mobile number.
QString phoneDigits(const QString &text)
{
    // Spaces, dashes and the plus sign fall away first. "+86 138 0013 8000" becomes 8613800138000,
    // which is 13 digits starting with 86, and so is cut to 13800138000.
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    if (digits.startsWith(QLatin1String("86")) && digits.size() >= 13)
        digits = digits.right(11);
    // What is left must be 11 digits starting with 1; "12345" gives an empty string, which callers
    // treat as an invalid number.
    return digits.size() == 11 && digits.startsWith(QLatin1Char('1')) ? digits : QString();
}

// A shape test only: one @ with text before it, a dot with text on both sides after it, and no
// white space. The pattern is compiled once and kept.
bool looksEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(text).hasMatch();
}

// Error replies of the account routes carry their message under the key "detail", together with
// the HTTP status.
FakeResponse detail(const QString &message, int status)
{
    return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), message}}, status);
}

FakeResponse ok() { return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}}); }

// The pointer leads into the shared list, so changes made through it are kept. It is valid only
// until a user is added or removed.
DevUser *userById(qint64 id)
{
    for (DevUser &u : accounts().users)
        if (u.id == id)
            return &u;
    return nullptr;
}

// Takes a user name or an e-mail address, ignoring case. The key is lower-cased but the stored
// address is not, so addresses must be stored in lower case, as the register route does. The test
// for an empty address keeps a blank login from matching an account that has only a phone.
DevUser *userByLogin(const QString &login)
{
    const QString key = login.trimmed().toLower();
    for (DevUser &u : accounts().users)
        if (u.username.toLower() == key || (!u.email.isEmpty() && u.email == key))
            return &u;
    return nullptr;
}

DevUser *userByPhone(const QString &digits)
{
    // Accounts without a phone store an empty string, so without this check an invalid number
    // would find the first of them.
    if (digits.isEmpty())
        return nullptr;
    for (DevUser &u : accounts().users)
        if (u.phone == digits)
            return &u;
    return nullptr;
}

// Finds the account behind a request's bearer token. A header without the exact prefix "Bearer ",
// an unknown token and a token whose user is gone all give null, which the routes turn into a 401.
DevUser *userOf(const RecordedRequest &r)
{
    const QByteArray header = r.header("Authorization");
    if (!header.startsWith("Bearer "))
        return nullptr;
    // Skips the seven characters of "Bearer ", space included.
    const QString token = QString::fromLatin1(header.mid(7));
    const auto it = accounts().tokens.constFind(token);
    return it == accounts().tokens.constEnd() ? nullptr : userById(*it);
}

// Signs the user in: 32 random bytes become a token of 64 hex characters, stored under the user's
// id. Each call adds another token and leaves earlier ones working, so one account can be signed
// in several times.
QJsonObject tokenReply(const DevUser &user)
{
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    accounts().tokens.insert(token, user.id);
    return QJsonObject{{QStringLiteral("access_token"), token}, {QStringLiteral("token_type"), QStringLiteral("bearer")}};
}

// The public view of an account, without salt and hash. An empty e-mail, country or phone is sent
// as null, while an empty display name stays an empty string.
QJsonObject profileOf(const DevUser &u)
{
    return QJsonObject{
        {QStringLiteral("id"), u.id},
        {QStringLiteral("username"), u.username},
        {QStringLiteral("display_name"), u.displayName},
        {QStringLiteral("email"), u.email.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(u.email)},
        {QStringLiteral("country"), u.country.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(u.country)},
        {QStringLiteral("phone"), u.phone.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(u.phone)},
        {QStringLiteral("lyrics_display_lang"), u.lyricsLang},
        {QStringLiteral("share_region"), u.shareRegion},
        {QStringLiteral("ui_theme"), u.uiTheme},
        {QStringLiteral("preferred_genres"), u.genres},
    };
}

// A user name that nobody has yet, made from `base`.
QString freeUsername(QString base)
{
    base = base.toLower();
    // Runs after the lower-casing, so capitals are kept as small letters and only other characters
    // are dropped: "Mia.Rose" becomes "miarose".
    base.remove(QRegularExpression(QStringLiteral("[^a-z0-9_]")));
    if (base.isEmpty())
        base = QStringLiteral("listener");
    QString name = base;
    // Numbers are added to the base and not to the previous try: with "mia" taken the next tries
    // are "mia2", then "mia3".
    for (int n = 2; userByLogin(name); ++n)
        name = base + QString::number(n);
    return name;
}

// Stores a copy and returns a reference to the stored user, which carries the new id; the caller's
// own object keeps id 0. An empty password leaves the account without one. Use the reference
// before the user list changes again.
DevUser &addUser(DevUser user, const QString &password)
{
    user.id = accounts().nextId++;
    if (!password.isEmpty())
        setPassword(user, password);
    accounts().users.append(user);
    return accounts().users.last();
}

void seedUsers()
{
    // Keeps a second registration of the routes from adding the sample users twice.
    if (!accounts().users.isEmpty())
        return;
    // Sample accounts of the development backend. Their password is the
    // value of CLM_DEV_DEMO_PASSWORD, "demo-password-1" when it is not set.
    const QString password = qEnvironmentVariable("CLM_DEV_DEMO_PASSWORD", QStringLiteral("demo-password-1"));
    DevUser demo;
    demo.username = QStringLiteral("demo");
    demo.email = QStringLiteral("demo@calimora.test");
    demo.displayName = QStringLiteral("Demo Listener");
    demo.country = QStringLiteral("US");
    addUser(demo, password);
    DevUser mia;
    mia.username = QStringLiteral("mia");
    mia.email = QStringLiteral("mia@calimora.test");
    mia.displayName = QStringLiteral("Mia Rose");
    mia.country = QStringLiteral("FR");
    mia.uiTheme = QStringLiteral("winter");
    mia.lyricsLang = QStringLiteral("fr");
    addUser(mia, password);
    // The one sample account with a phone number and without an e-mail address, so it can be used
    // for the SMS routes as well as for sign-in by user name.
    DevUser li;
    li.username = QStringLiteral("liwei");
    li.displayName = QStringLiteral("Li Wei");
    li.phone = QStringLiteral("13800138000");
    li.country = QStringLiteral("CN");
    li.shareRegion = QStringLiteral("cn");
    addUser(li, password);
}

QJsonArray countries()
{
    struct C {
        const char *code;
        const char *flag;
        const char *name;
    };
    static const C list[] = {
        {"AR", "🇦🇷", "Argentina"},   {"AU", "🇦🇺", "Australia"},     {"AT", "🇦🇹", "Austria"},
        {"BE", "🇧🇪", "Belgium"},     {"BR", "🇧🇷", "Brazil"},        {"CA", "🇨🇦", "Canada"},
        {"CL", "🇨🇱", "Chile"},       {"CN", "🇨🇳", "China"},         {"CO", "🇨🇴", "Colombia"},
        {"DK", "🇩🇰", "Denmark"},     {"FI", "🇫🇮", "Finland"},       {"FR", "🇫🇷", "France"},
        {"DE", "🇩🇪", "Germany"},     {"HK", "🇭🇰", "Hong Kong"},     {"IN", "🇮🇳", "India"},
        {"ID", "🇮🇩", "Indonesia"},   {"IE", "🇮🇪", "Ireland"},       {"IT", "🇮🇹", "Italy"},
        {"JP", "🇯🇵", "Japan"},       {"KR", "🇰🇷", "South Korea"},   {"MX", "🇲🇽", "Mexico"},
        {"NL", "🇳🇱", "Netherlands"}, {"NZ", "🇳🇿", "New Zealand"},   {"NO", "🇳🇴", "Norway"},
        {"PL", "🇵🇱", "Poland"},      {"PT", "🇵🇹", "Portugal"},      {"SG", "🇸🇬", "Singapore"},
        {"ZA", "🇿🇦", "South Africa"}, {"ES", "🇪🇸", "Spain"},        {"SE", "🇸🇪", "Sweden"},
        {"CH", "🇨🇭", "Switzerland"}, {"TW", "🇹🇼", "Taiwan"},        {"TR", "🇹🇷", "Türkiye"},
        {"GB", "🇬🇧", "United Kingdom"}, {"US", "🇺🇸", "United States"}, {"VN", "🇻🇳", "Vietnam"},
    };
    QJsonArray out;
    // The flags and names such as "Türkiye" are not plain ASCII, so the strings must be read as
    // UTF-8.
    for (const C &c : list)
        out.append(QJsonObject{{QStringLiteral("code"), QString::fromUtf8(c.code)},
                               {QStringLiteral("flag"), QString::fromUtf8(c.flag)},
                               {QStringLiteral("name"), QString::fromUtf8(c.name)}});
    return out;
}

// The slug is the key for programs and the name is the text to show; they can differ by more than
// case, as in "rnb" and "R&B".
QJsonArray genres()
{
    static const char *const list[][2] = {
        {"pop", "Pop"},         {"rock", "Rock"},     {"hip-hop", "Hip-Hop"}, {"electronic", "Electronic"},
        {"jazz", "Jazz"},       {"classical", "Classical"}, {"rnb", "R&B"}, {"folk", "Folk"},
        {"lofi", "Lo-fi"},      {"ambient", "Ambient"}, {"metal", "Metal"}, {"latin", "Latin"},
        {"kpop", "K-Pop"},      {"soundtrack", "Soundtrack"},
    };
    QJsonArray out;
    for (const auto &g : list)
        out.append(QJsonObject{{QStringLiteral("slug"), QString::fromUtf8(g[0])}, {QStringLiteral("name"), QString::fromUtf8(g[1])}});
    return out;
}

// Takes the code last sent to the phone, once.
bool takeSmsCode(const QString &digits, const QString &code)
{
    const auto it = accounts().smsCodes.find(digits);
    // A wrong code returns before the erase, so the sent code stays usable for another try. The
    // end test must come before the iterator is read.
    if (digits.isEmpty() || it == accounts().smsCodes.end() || *it != code.trimmed())
        return false;
    accounts().smsCodes.erase(it);
    return true;
}

// A missing key or a value that is not a string reads as an empty string, so the routes need only
// check for empty text.
QString bodyText(const QJsonObject &body, const char *key) { return body.value(QLatin1String(key)).toString(); }
} // namespace

// The way for other route files to ask who sent a request; 0 means not signed in.
qint64 DevAuth::userIdOf(const RecordedRequest &request)
{
    const DevUser *user = userOf(request);
    return user ? user->id : 0;
}

// Takes the bare token, without the "Bearer " prefix, for callers that do not get it from the
// Authorization header.
qint64 DevAuth::userIdOfToken(const QString &token)
{
    const auto it = accounts().tokens.constFind(token);
    const DevUser *user = it == accounts().tokens.constEnd() ? nullptr : userById(*it);
    return user ? user->id : 0;
}

QString DevAuth::usernameOf(qint64 userId)
{
    const DevUser *user = userById(userId);
    return user ? user->username : QString();
}

QString DevAuth::displayNameOf(qint64 userId)
{
    const DevUser *user = userById(userId);
    return user ? user->displayName : QString();
}

// Compares the name exactly, unlike userByLogin(), which ignores case and also accepts an e-mail
// address. Gives 0 when nobody has the name.
qint64 DevAuth::userIdOfName(const QString &username)
{
    for (const DevUser &user : accounts().users)
        if (user.username == username)
            return user.id;
    return 0;
}

CLM_DEV_ROUTES(auth)
{
    // These routes do not use the catalogue, but the macro supplies it to every route group.
    Q_UNUSED(catalogue);
    seedUsers();
    const QString post = QStringLiteral("POST");
    const QString get = QStringLiteral("GET");

    backend.on(get, QStringLiteral("/api/auth/signup-meta"), [](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{
            {QStringLiteral("share_pack"), QStringLiteral("intl")},
            {QStringLiteral("countries"), countries()},
            {QStringLiteral("detected_country"), qEnvironmentVariable("CLM_DEV_COUNTRY", QStringLiteral("US"))},
            {QStringLiteral("genres"), genres()},
            {QStringLiteral("sms_enabled"), true},
            {QStringLiteral("auth_mode"), QStringLiteral("email")},
        });
    });
    backend.on(get, QStringLiteral("/api/auth/region"), [](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("share_pack"), QStringLiteral("intl")}});
    });
    backend.on(get, QStringLiteral("/api/auth/check-email"), [](const RecordedRequest &r) {
        const QString email = r.queryValue(QStringLiteral("email")).trimmed().toLower();
        const bool valid = looksEmail(email);
        // A malformed address is reported as not available, without a lookup.
        return FakeResponse::json(QJsonObject{{QStringLiteral("available"), valid && !userByLogin(email)},
                                              {QStringLiteral("valid"), valid}});
    });

    backend.on(post, QStringLiteral("/api/auth/login"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        DevUser *user = userByLogin(bodyText(body, "username"));
        // An unknown login and a wrong password get the same reply.
        if (!user || !passwordMatches(*user, bodyText(body, "password")))
            return detail(QStringLiteral("Invalid credentials"), 401);
        return FakeResponse::json(tokenReply(*user));
    });
    backend.on(post, QStringLiteral("/api/auth/sms/send"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString digits = phoneDigits(bodyText(body, "phone"));
        if (digits.isEmpty())
            return detail(QStringLiteral("Enter a valid mainland China mobile number"), 422);
        // The number need not belong to an account, because the same code also serves for SMS
        // registration and for a first sign-in.
        const QString code = newCode();
        accounts().smsCodes.insert(digits, code);
        err() << "calimora-dev-backend: SMS code for +86 " << digits << " (" << bodyText(body, "purpose") << "): " << code << '\n';
        err().flush();
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("retry_after"), 60}});
    });
    backend.on(post, QStringLiteral("/api/auth/sms/login"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString digits = phoneDigits(bodyText(body, "phone"));
        // The code is used up here, before the account is looked up, so each sign-in needs a newly
        // sent one.
        if (!takeSmsCode(digits, bodyText(body, "code")))
            return detail(QStringLiteral("Invalid or expired code"), 400);
        DevUser *user = userByPhone(digits);
        if (!user) {
            // A first SMS sign-in creates the account.
            DevUser fresh;
            fresh.phone = digits;
            fresh.displayName = bodyText(body, "display_name").trimmed();
            // For 13800138000 without a given name this makes "Listener 8000", and the user name
            // below starts from "user8000".
            if (fresh.displayName.isEmpty())
                fresh.displayName = QStringLiteral("Listener ") + digits.right(4);
            fresh.username = freeUsername(QStringLiteral("user") + digits.right(4));
            fresh.country = bodyText(body, "country").isEmpty() ? QStringLiteral("CN") : bodyText(body, "country");
            // Must point at the stored copy, because "fresh" ends with this block and has no id.
            // Adding a token afterwards does not touch the user list, so the pointer holds until
            // the reply is made.
            user = &addUser(fresh, QString());
        }
        return FakeResponse::json(tokenReply(*user));
    });
    backend.on(post, QStringLiteral("/api/auth/register"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        // Lower-cased before the checks and the storing, as userByLogin() relies on it.
        const QString email = bodyText(body, "email").trimmed().toLower();
        const QString password = bodyText(body, "password");
        const QString username = bodyText(body, "username").trimmed();
        if (!looksEmail(email))
            return detail(QStringLiteral("Enter a valid email"), 422);
        if (userByLogin(email))
            return detail(QStringLiteral("This email is already registered"), 409);
        if (password.size() < 8)
            return detail(QStringLiteral("Password must be at least 8 characters"), 422);
        if (!username.isEmpty()) {
            static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_]{3,30}$"));
            if (!allowed.match(username).hasMatch())
                return detail(QStringLiteral("Username: letters, numbers and underscore, 3 to 30 characters"), 422);
            // The lookup ignores case, so "Demo" is refused while "demo" exists.
            if (userByLogin(username))
                return detail(QStringLiteral("This username is taken"), 409);
        }
        // Only a JSON true passes; a missing value, the string "true" or the number 1 counts as
        // not accepted.
        if (!body.value(QStringLiteral("terms_accepted")).toBool())
            return detail(QStringLiteral("Please accept the terms"), 422);
        DevUser user;
        user.email = email;
        user.displayName = bodyText(body, "display_name").trimmed();
        // A chosen name keeps its capitals, while a generated one is made from the part of the
        // address before the @, in lower case.
        user.username = username.isEmpty() ? freeUsername(email.section(QLatin1Char('@'), 0, 0)) : username;
        user.country = bodyText(body, "country");
        user.genres = body.value(QStringLiteral("preferred_genres")).toArray();
        return FakeResponse::json(tokenReply(addUser(user, password)));
    });
    backend.on(post, QStringLiteral("/api/auth/sms/register"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString digits = phoneDigits(bodyText(body, "phone"));
        // An invalid number gives empty digits, finds no user here and is then refused by
        // takeSmsCode(). Checking for the account first leaves the code unused when the number is
        // already registered.
        if (userByPhone(digits))
            return detail(QStringLiteral("This number is already registered. Sign in instead."), 409);
        if (!takeSmsCode(digits, bodyText(body, "code")))
            return detail(QStringLiteral("Invalid or expired code"), 400);
        DevUser user;
        user.phone = digits;
        user.displayName = bodyText(body, "display_name").trimmed();
        user.username = freeUsername(QStringLiteral("user") + digits.right(4));
        user.country = bodyText(body, "country");
        // Only the exact value "CN" selects the "cn" region; any other or missing country gives
        // "intl".
        user.shareRegion = user.country == QLatin1String("CN") ? QStringLiteral("cn") : QStringLiteral("intl");
        user.genres = body.value(QStringLiteral("preferred_genres")).toArray();
        return FakeResponse::json(tokenReply(addUser(user, QString())));
    });

    backend.on(post, QStringLiteral("/api/auth/forgot-password"), [](const RecordedRequest &r) {
        const QString email = bodyText(r.json().toObject(), "email").trimmed().toLower();
        DevUser *user = userByLogin(email);
        // The lookup also accepts user names, so the address is compared again: "demo" finds a
        // user but sends no code.
        if (user && user->email == email) {
            const QString code = newCode();
            accounts().resetCodes.insert(email, code);
            err() << "calimora-dev-backend: password reset code for " << email << ": " << code << '\n';
            err().flush();
        }
        return ok(); // the same answer whether or not the address has an account
    });
    backend.on(post, QStringLiteral("/api/auth/reset-password"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString email = bodyText(body, "email").trimmed().toLower();
        const auto it = accounts().resetCodes.find(email);
        DevUser *user = userByLogin(email);
        if (!user || it == accounts().resetCodes.end() || *it != bodyText(body, "code").trimmed())
            return detail(QStringLiteral("Invalid or expired code"), 400);
        // Checked before the code is erased, so after a password that is too short the same code
        // can be sent again with a longer one.
        if (bodyText(body, "password").size() < 8)
            return detail(QStringLiteral("Password must be at least 8 characters"), 422);
        accounts().resetCodes.erase(it);
        setPassword(*user, bodyText(body, "password"));
        return ok();
    });
    backend.on(post, QStringLiteral("/api/auth/sms/reset-password"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QString digits = phoneDigits(bodyText(body, "phone"));
        DevUser *user = userByPhone(digits);
        // The account is tested first, so a number without an account does not use up a code.
        if (!user || !takeSmsCode(digits, bodyText(body, "code")))
            return detail(QStringLiteral("Invalid or expired code"), 400);
        if (bodyText(body, "password").size() < 8)
            return detail(QStringLiteral("Password must be at least 8 characters"), 422);
        // Also gives a first password to an account created by SMS, which can then sign in through
        // the login route with its user name.
        setPassword(*user, bodyText(body, "password"));
        return ok();
    });

    backend.on(get, QStringLiteral("/api/auth/me"), [](const RecordedRequest &r) {
        DevUser *user = userOf(r);
        return user ? FakeResponse::json(profileOf(*user)) : detail(QStringLiteral("Not signed in"), 401);
    });
    backend.on(QStringLiteral("PATCH"), QStringLiteral("/api/auth/me/settings"), [](const RecordedRequest &r) {
        DevUser *user = userOf(r);
        if (!user)
            return detail(QStringLiteral("Not signed in"), 401);
        const QJsonObject body = r.json().toObject();
        // Each setting changes only when it is sent as a string; a missing or null value leaves
        // the stored one. The user is the stored account itself, so nothing has to be written
        // back.
        if (body.value(QStringLiteral("ui_theme")).isString())
            user->uiTheme = bodyText(body, "ui_theme");
        if (body.value(QStringLiteral("lyrics_display_lang")).isString())
            user->lyricsLang = bodyText(body, "lyrics_display_lang");
        return FakeResponse::json(profileOf(*user));
    });
    backend.on(post, QStringLiteral("/api/auth/sms/send-self"), [](const RecordedRequest &r) {
        DevUser *user = userOf(r);
        if (!user)
            return detail(QStringLiteral("Not signed in"), 401);
        // Needed because accounts registered by e-mail have no phone for the code to be stored
        // under.
        if (user->phone.isEmpty())
            return detail(QStringLiteral("No mobile number on this account"), 400);
        const QString code = newCode();
        // Goes into the same table as the codes of the public send route, where the
        // change-password route then takes it.
        accounts().smsCodes.insert(user->phone, code);
        err() << "calimora-dev-backend: SMS code for +86 " << user->phone << " (change password): " << code << '\n';
        err().flush();
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("retry_after"), 60}});
    });
    backend.on(post, QStringLiteral("/api/auth/change-password"), [](const RecordedRequest &r) {
        DevUser *user = userOf(r);
        if (!user)
            return detail(QStringLiteral("Not signed in"), 401);
        const QJsonObject body = r.json().toObject();
        // Either proof is enough: the SMS code or the current password. For an account without a
        // phone the code part is false, because takeSmsCode() refuses empty digits.
        const bool byCode = body.contains(QStringLiteral("code")) && takeSmsCode(user->phone, bodyText(body, "code"));
        const bool byPassword = body.contains(QStringLiteral("current_password")) &&
                                passwordMatches(*user, bodyText(body, "current_password"));
        if (!byCode && !byPassword)
            return detail(QStringLiteral("The code or the current password is wrong"), 400);
        if (bodyText(body, "new_password").size() < 8)
            return detail(QStringLiteral("Password must be at least 8 characters"), 422);
        setPassword(*user, bodyText(body, "new_password"));
        return ok();
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/auth/account"), [](const RecordedRequest &r) {
        DevUser *user = userOf(r);
        if (!user)
            return detail(QStringLiteral("Not signed in"), 401);
        // Accounts without a password, such as those created by SMS, are deleted on the strength
        // of the bearer token alone.
        if (!user->passwordHash.isEmpty() && !passwordMatches(*user, bodyText(r.json().toObject(), "password")))
            return detail(QStringLiteral("Wrong password"), 403);
        // Copied because the pointer into the list must not be used once the user is removed, and
        // both steps below need the id.
        const qint64 id = user->id;
        // Drops every sign-in of the account, not just the one that sent the request. The loop has
        // no step of its own: erase() returns the next entry, and advancing an erased iterator
        // would be invalid.
        for (auto it = accounts().tokens.begin(); it != accounts().tokens.end();)
            it = *it == id ? accounts().tokens.erase(it) : std::next(it);
        accounts().users.removeIf([id](const DevUser &u) { return u.id == id; });
        return FakeResponse::empty(204);
    });
}
