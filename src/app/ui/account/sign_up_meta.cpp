/*
 * Turns the backend's sign-up reply into the values the form works with. A list that is missing or
 * of another type becomes an empty one, so the form gets fewer options and no error. The lists are
 * read before the country is chosen, because the preselected entry is looked up among the
 * countries just read.
 */
#include "ui/account/sign_up_meta.h"

#include <QHash>
#include <QRegularExpression>

namespace {
// The entries of a list of objects; anything else in the list is dropped.
QList<JsonMap> objectsOf(const JsonValue &value)
{
    QList<JsonMap> out;
    if (!value.isArray())
        return out;
    for (const JsonValue &item : value.toArray())
        if (item.isMap())
            out.append(item.toMap());
    return out;
}
} // namespace

QString SignUpMeta::textOf(const JsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    return Json::textForm(value);
}

SignUpMeta SignUpMeta::parse(const JsonMap &reply, const QString &locale)
{
    SignUpMeta meta;
    const JsonValue sharePack = reply.value(QStringLiteral("share_pack"));
    if (sharePack.isString())
        meta.sharePack = sharePack.toString();
    meta.countries = objectsOf(reply.value(QStringLiteral("countries")));
    meta.genres = objectsOf(reply.value(QStringLiteral("genres")));
    const QString initial = initialCountryCode(textOf(reply.value(QStringLiteral("detected_country"))), locale);
    for (const JsonMap &entry : std::as_const(meta.countries)) {
        // Without the empty check, an entry that has no code would match when no country could be
        // guessed. The first match wins; with none, initialCountry stays unset.
        if (!initial.isEmpty() && textOf(entry.value(QStringLiteral("code"))).toUpper() == initial) {
            meta.initialCountry = entry;
            break;
        }
    }
    meta.smsEnabled = reply.value(QStringLiteral("sms_enabled")).isTrue();
    meta.phoneMode = reply.value(QStringLiteral("auth_mode")).toString() == QLatin1String("phone");
    return meta;
}

QString SignUpMeta::initialCountryCode(const QString &detected, const QString &locale)
{
    const QString d = detected.toUpper();
    if (d.size() == 2)
        return d;
    // "ko", "ko_KR", "ko-KR": the country part when there is one.
    const QStringList parts = locale.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    // Starts at 1, as part 0 is the language: "ko" must not be read as a country. "zh-Hans-CN"
    // skips "Hans" for its length and gives "CN"; "es-419" finds nothing here and falls through to
    // "ES".
    for (int i = 1; i < parts.size(); ++i)
        if (parts.at(i).size() == 2 && parts.at(i).at(0).isLetter())
            return parts.at(i).toUpper();
    static const QHash<QString, QString> byLanguage{
        {QStringLiteral("zh"), QStringLiteral("CN")}, {QStringLiteral("ja"), QStringLiteral("JP")},
        {QStringLiteral("ko"), QStringLiteral("KR")}, {QStringLiteral("es"), QStringLiteral("ES")},
        {QStringLiteral("fr"), QStringLiteral("FR")}, {QStringLiteral("en"), QStringLiteral("US")},
    };
    // An empty locale or a language not in the table gives an empty string, which preselects
    // nothing.
    return byLanguage.value(parts.value(0).toLower());
}
