/*
 * Keeps a process-wide table from URL to encoded sign-in and splices the sign-in into a URL on
 * request. Storing and removing strip the URL first, while the lookup takes it exactly as given,
 * so a URL that already carries a sign-in finds no entry and comes back unchanged. One mutex
 * guards the table.
 */
#include "domain/remote/stream_credentials.h"

#include <QHash>
#include <QMutex>
#include <QUrl>

namespace {

struct Store {
    QMutex mutex;
    QHash<QString, QString> userInfo; // URL without sign-in → "user[:password]", encoded
};

Store &store()
{
    static Store s;
    return s;
}

// A URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
QString encodeComponent(const QString &text)
{
    // Separators inside a name or password get encoded, so "a:b" becomes "a%3Ab" and cannot be
    // taken for user and password.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// Where the authority of `url` starts (just past "://"), or -1.
qsizetype authorityStart(const QString &url)
{
    const qsizetype sep = url.indexOf(QLatin1String("://"));
    if (sep <= 0)
        return -1;
    // Only a scheme may stand before "://".
    for (qsizetype i = 0; i < sep; ++i) {
        const QChar c = url.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            c != QLatin1Char('.'))
            return -1;
    }
    return sep + 3;
}

} // namespace

void StreamCredentials::remember(const QString &url, const QString &user, const std::optional<QString> &password)
{
    QString info = encodeComponent(user);
    // An empty password still gives "user:", while an absent one gives "user".
    if (password)
        info += QLatin1Char(':') + encodeComponent(*password);
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.userInfo.insert(withoutSignIn(url), info);
}

void StreamCredentials::forget(const QString &url)
{
    Store &s = store();
    QMutexLocker lock(&s.mutex);
    s.userInfo.remove(withoutSignIn(url));
}

QString StreamCredentials::forEngine(const QString &url)
{
    QString info;
    {
        Store &s = store();
        QMutexLocker lock(&s.mutex);
        const auto found = s.userInfo.constFind(url);
        if (found == s.userInfo.constEnd())
            return url;
        // Copied while the lock is held, because another thread may change the table once it is
        // released.
        info = *found;
    }
    const qsizetype at = authorityStart(url);
    if (at < 0)
        return url;
    return url.left(at) + info + QLatin1Char('@') + url.mid(at);
}

QString StreamCredentials::withoutSignIn(const QString &url)
{
    const qsizetype start = authorityStart(url);
    if (start < 0)
        return url;
    qsizetype end = url.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype i = url.indexOf(stop, start);
        if (i >= 0 && i < end)
            end = i;
    }
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return url;
    return url.left(start) + url.mid(at + 1);
}
