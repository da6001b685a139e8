#include "platform/log.h"

#include "platform/errors.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPlatform, "calimora.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreferences, "calimora.preferences", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "calimora.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCache, "calimora.cache", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayback, "calimora.playback", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLocal, "calimora.local", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMesh, "calimora.mesh", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDevices, "calimora.devices", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDesktop, "calimora.desktop", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccount, "calimora.account", QtInfoMsg)
Q_LOGGING_CATEGORY(lcState, "calimora.state", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "calimora.ui", QtInfoMsg)

namespace {
const QString kHidden = QStringLiteral("…");

// Names that mark a secret wherever they stand, and names that do only in a
// query, a form or a quoted JSON key ("code=…", but not "error code: 500").
const QString kStrongNames = QStringLiteral(
    "token|accesstoken|refreshtoken|idtoken|authtoken|password|passwd|pwd|passphrase|secret|clientsecret|apikey|"
    "credentials?|jwt");
const QString kWeakNames = QStringLiteral("code|key|sig|signature|auth|session|sessionid|sid");

bool isWeakName(const QString &name)
{
    static const QRegularExpression weak(QStringLiteral("^(?:%1)$").arg(kWeakNames), QRegularExpression::CaseInsensitiveOption);
    return weak.match(name).hasMatch();
}

// name=value, name: value, "name": "value" and 'name'='value', where the
// name is one of the secret names, alone or after words joined by '_', '-'
// or '.' (access_token, x-api-key, client.secret).
QString redactFields(const QString &text)
{
    static const QRegularExpression field(
        QStringLiteral("(^|[?&;\\s\"'{,(\\[])"                       // 1: what comes before the name
                       "([\"']?)((?:[a-z0-9]+[_.-])*(?:%1|%2))[\"']?" // 2: quote, 3: name
                       "(\\s*[=:]\\s*)"                             // 4: separator
                       "(\"(?:[^\"\\\\]|\\\\.)*\"|'[^']*'|[^&\\s\"',;{}()\\[\\]]+)") // 5: value
            .arg(kStrongNames, kWeakNames),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = field.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool quotedName = !m.capturedView(2).isEmpty();
        // "code: 500" is not a secret; "x-api-key: …" and "\"code\": …" are.
        if (!quotedName && m.capturedView(4).contains(QLatin1Char(':')) && isWeakName(m.captured(3)))
            continue;
        const QStringView value = m.capturedView(5);
        out += QStringView(text).mid(done, m.capturedStart(5) - done);
        if (value.startsWith(QLatin1Char('"')))
            out += QLatin1Char('"') + kHidden + QLatin1Char('"');
        else if (value.startsWith(QLatin1Char('\'')))
            out += QLatin1Char('\'') + kHidden + QLatin1Char('\'');
        else
            out += kHidden;
        done = m.capturedEnd(5);
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}
} // namespace

QString redactSecrets(QString text)
{
    // "Authorization: Basic abc", "Bearer abc": the scheme stays, the credentials go.
    static const QRegularExpression authorization(
        QStringLiteral("(authorization[\"']?\\s*[=:]\\s*[\"']?)((?:bearer|basic|digest|token|negotiate)\\s+)?[^\\s\"',;]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral("\\b(bearer)\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // scheme://user:password@host: the user-info goes.
    static const QRegularExpression userInfo(QStringLiteral("(://)[^/?#@\\s]+@"));
    text.replace(authorization, QStringLiteral("\\1\\2…"));
    text.replace(bearer, QStringLiteral("\\1 …"));
    text.replace(userInfo, QStringLiteral("\\1…@"));
    return redactFields(text);
}

void logSetAside(const QLoggingCategory &category, const char *what, std::exception_ptr error)
{
    if (!category.isDebugEnabled())
        return;
    const QString text = error ? redactSecrets(errorText(error)) : QString();
    QDebug out = QMessageLogger(nullptr, 0, nullptr).debug(category).noquote();
    if (text.isEmpty())
        out << redactSecrets(QString::fromUtf8(what));
    else
        out << redactSecrets(QString::fromUtf8(what)) << "failed:" << text;
}
