/*
 * Looks up user-visible texts in per-language tables and turns language tags into supported codes.
 * tableOf() loads and caches a table; t(), hasOwnText() and keys() all read through it, and only
 * t() falls back to another language. The cache has no lock, so calls must not overlap on
 * different threads.
 */
#include "l10n/app_strings.h"

#include "platform/json.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {
using Table = QHash<QString, QString>;

// Tables are read from the resources the first time a language is asked for
// and kept for the life of the process; they never change.
const Table &tableOf(const QString &lang)
{
    static QHash<QString, Table> tables;
    auto it = tables.constFind(lang);
    if (it != tables.constEnd())
        return *it;
    // The table stays empty for an unsupported code or a file that fails to open or parse. The
    // empty table is cached too, so the load is not tried again.
    Table table;
    if (AppStrings::supportedLanguages().contains(lang)) {
        QFile file(QStringLiteral(":/l10n/%1.json").arg(lang));
        if (file.open(QIODevice::ReadOnly)) {
            const std::optional<JsonValue> doc = Json::parse(file.readAll());
            if (doc && doc->isMap()) {
                const JsonMap map = doc->toMap();
                table.reserve(map.size());
                for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
                    // The file must be one flat object: "nav.home" is a single key, and a nested
                    // object or a number is skipped.
                    if (entry.value().isString())
                        table.insert(entry.key().toString(), entry.value().toString());
                }
            }
        }
    }
    return *tables.insert(lang, std::move(table));
}
} // namespace

QString AppStrings::t(const QString &key) const
{
    const Table &own = tableOf(m_lang);
    auto it = own.constFind(key);
    if (it != own.constEnd())
        return *it;
    if (m_lang != QLatin1String("en")) {
        // This call may insert into the cache and move the tables in it, so `own` and `it` must
        // not be used after it.
        const Table &english = tableOf(QStringLiteral("en"));
        auto en = english.constFind(key);
        if (en != english.constEnd())
            return *en;
    }
    return key;
}

QString AppStrings::normalize(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("en");
    // "zh_CN.UTF-8" becomes "zh_cn.utf-8", splits into "zh", "cn.utf", "8", and gives "zh"; "C"
    // gives "c", which is not supported, so English.
    const QString first = code.toLower().split(QRegularExpression(QStringLiteral("[-_]"))).constFirst();
    return supportedLanguages().contains(first) ? first : QStringLiteral("en");
}

const QStringList &AppStrings::supportedLanguages()
{
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"),
                                   QStringLiteral("ko"), QStringLiteral("es"), QStringLiteral("fr")};
    return codes;
}

QString AppStrings::languageName(const QString &code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("en"), QStringLiteral("English")},  {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},   {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("es"), QStringLiteral("Español")},  {QStringLiteral("fr"), QStringLiteral("Français")},
    };
    // The match is exact, and an unknown code is returned as its own name.
    return names.value(code, code);
}

// False as well for every key of an unsupported language, whose table is empty.
bool AppStrings::hasOwnText(const QString &lang, const QString &key) { return tableOf(lang).contains(key); }

// The order is that of the hash, so sort the list where order matters.
QStringList AppStrings::keys(const QString &lang) { return tableOf(lang).keys(); }
