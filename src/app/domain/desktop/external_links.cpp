/*
 * Checks that a link is a valid http or https URL, then hands it to the replaceable launcher or to
 * the default open command.
 */
#include "domain/desktop/external_links.h"

#include "platform/log.h"

#include <QProcess>
#include <QUrl>

namespace {
ExternalUrlLauncher g_launcher;

bool startOpenCommand(const QString &url)
{
    // The link is one argument of the program; no shell sees it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}
} // namespace

void setExternalUrlLauncher(ExternalUrlLauncher launcher) { g_launcher = std::move(launcher); }

QCoro::Task<bool> openExternalUrl(QString url)
{
    try {
        // Strict mode rejects malformed text instead of repairing it, since the original string is
        // what gets passed on.
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid())
            co_return false;
        const QString scheme = parsed.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            co_return false;
        co_return g_launcher ? g_launcher(url) : startOpenCommand(url);
    } catch (...) {
        // An exception, including one from the launcher, becomes false.
        logSetAside(lcDesktop, "Opening a link");
        co_return false;
    }
}
