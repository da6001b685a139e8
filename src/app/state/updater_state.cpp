/*
 * Asks the backend for the newest version, compares it with the running one and keeps the answer
 * in public fields for views to show. check() fills those fields from one reply and notifies
 * listeners when it starts and when it ends; install() and rememberSkip() then act on what it left
 * there. A skipped version goes to the preferences, where a later check reads it back and holds
 * the prompt for that version.
 */
#include "state/updater_state.h"

#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace {
const QString kSkipKey = QStringLiteral("clm_skip_version");
// The entry of the reply's `platforms` that names this build's package.
const QString kPlatformKey = QStringLiteral("macos");

// The numbers of a version text: its runs of decimal digits, in order. A run
// that does not fit a 64-bit integer is left out.
QList<qint64> versionParts(const QString &version)
{
    // "v1.10.2" gives [1, 10, 2] and "2.0-beta3" gives [2, 0, 3]. A text without digits gives an
    // empty list, which compares like version 0.
    QList<qint64> parts;
    qsizetype i = 0;
    const qsizetype n = version.size();
    while (i < n) {
        const QChar c = version.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && version.at(i) >= QLatin1Char('0') && version.at(i) <= QLatin1Char('9'))
            ++i;
        bool ok = false;
        const qint64 value = QStringView(version).mid(start, i - start).toLongLong(&ok);
        if (ok)
            parts.append(value);
    }
    return parts;
}

// A reply field in its text form, trimmed; absent or null reads as empty.
QString textOf(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    if (Json::isAbsent(value))
        return {};
    return Json::textForm(value).trimmed();
}
} // namespace

int compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> left = versionParts(a);
    const QList<qint64> right = versionParts(b);
    // Padding with 0 makes "1.2" equal to "1.2.0". Numbers are compared, not text, so "1.10" is
    // newer than "1.9": at index 1, 10 is greater than 9.
    const qsizetype n = qMax(left.size(), right.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = left.value(i, 0);
        const qint64 y = right.value(i, 0);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

UpdaterState::UpdaterState(ApiClient *api, QObject *parent) : Observable(parent), m_api(api) {}

UpdaterState::~UpdaterState() = default;

QCoro::Task<> UpdaterState::check()
{
    if (checking)
        co_return;
    // The object may be destroyed while the request is awaited, so this pointer is tested before
    // members are used again.
    QPointer<UpdaterState> self(this);
    checking = true;
    error.reset();
    notifyListeners();

    try {
        current = QCoreApplication::applicationVersion();
        // This read has its own try block: when the preferences fail, the check still goes on to
        // ask the backend.
        try {
            skipVersion = Preferences::instance().getString(kSkipKey).value_or(QString());
        } catch (...) {
            logSetAside(lcState, "Reading the skipped version");
        }
        if (!m_api)
            throw StateError(QStringLiteral("There is no backend client"));
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/upgrade"));
        if (!self)
            co_return;
        if (reply.isMap()) {
            const JsonMap map = reply.toMap();
            latest = textOf(map, QStringLiteral("latest_version"));
            notes = textOf(map, QStringLiteral("notes"));
            force = map.value(QStringLiteral("force")).isTrue();
            const JsonValue platforms = map.value(QStringLiteral("platforms"));
            if (platforms.isMap()) {
                const JsonValue entry = platforms.toMap().value(kPlatformKey);
                if (entry.isMap()) {
                    const QString version = textOf(entry.toMap(), QStringLiteral("version"));
                    // The platform's own version wins over the general one: with "latest_version"
                    // 2.1 and a platform entry of 2.0, 2.0 is what gets compared and offered.
                    if (!version.isEmpty())
                        latest = version;
                    const QString bytes = textOf(entry.toMap(), QStringLiteral("size"));
                    if (!bytes.isEmpty())
                        size = bytes;
                }
            }
            // An empty `latest` counts as 0 and so offers nothing over a running 1.4. The skip
            // below compares exact text: skipping "2.0" does not silence "2.0.0".
            hasUpdate = compareVersions(latest, current) == 1;
            if (!skipVersion.isEmpty() && skipVersion == latest)
                hasUpdate = false;
        }
    } catch (...) {
        if (!self)
            co_return;
        logSetAside(lcState, "Checking for an update");
        error = errorText(std::current_exception());
    }
    checking = false;
    notifyListeners();
}

void UpdaterState::install()
{
    if (!hasUpdate || !m_api)
        return;
    // Whether the browser could be opened makes no difference here.
    fireAndForget(openExternalUrl(m_api->base() + QStringLiteral("/download")));
}

void UpdaterState::rememberSkip()
{
    // Listeners hear of the skip before it is stored, so the prompt goes away even when storing
    // fails.
    skipVersion = latest;
    hasUpdate = false;
    notifyListeners();
    try {
        Preferences::instance().setString(kSkipKey, skipVersion);
    } catch (...) {
        logSetAside(lcState, "Storing the skipped version");
    }
}
