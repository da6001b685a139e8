#include "platform/log.h"

#include "platform/errors.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcPlatform, "calimora.platform", QtInfoMsg)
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

QString redactSecrets(QString text)
{
    static const QRegularExpression bearer(QStringLiteral("(Bearer)\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression query(
        QStringLiteral("([?&;\\s\"'{,](?:access_|refresh_|auth_|id_)?(?:token|password|passwd|pwd|secret|code|key|sig|signature)[\"']?\\s*[=:]\\s*[\"']?)[^&\\s\"',}]+"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfo(QStringLiteral("(://)[^/@\\s]+@"));
    text.replace(bearer, QStringLiteral("\\1 …"));
    text.replace(query, QStringLiteral("\\1…"));
    text.replace(userInfo, QStringLiteral("\\1…@"));
    return text;
}

void logSetAside(const QLoggingCategory &category, const char *what, std::exception_ptr error)
{
    if (!category.isDebugEnabled())
        return;
    const QString text = error ? redactSecrets(errorText(error)) : QString();
    if (text.isEmpty())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << what;
    else
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << what << "failed:" << text;
}
