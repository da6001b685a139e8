/*
 * Keeps the table of actions and their hotkeys as an ordered list and turns it into JSON text for
 * the preferences store and back. Loading passes the stored text through fromText(), which lays
 * every entry that decode() accepts over a fresh set of defaults; saving passes each entry through
 * encode(). Entries are judged one by one, so a rejected one costs only itself. No table is cached
 * between calls: each load builds a new one, and a changed table must be saved to last.
 */
#include "domain/desktop/desktop_hotkey_prefs.h"

#include "platform/preferences.h"

QStringList HotkeyAssignments::actions() const
{
    QStringList names;
    for (const auto &entry : m_entries)
        names.append(entry.first);
    return names;
}

// A linear search that stops at the first match. That is enough because insert() is the only way
// in and never adds a name twice.
std::optional<Hotkey> HotkeyAssignments::value(const QString &action) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == action)
            return entry.second;
    }
    return std::nullopt;
}

void HotkeyAssignments::insert(const QString &action, const Hotkey &hotkey)
{
    // Overwriting in place keeps the action's position, and so the order in which hotkeys are
    // listed.
    for (auto &entry : m_entries) {
        if (entry.first == action) {
            entry.second = hotkey;
            return;
        }
    }
    m_entries.append({action, hotkey});
}

const QStringList &DesktopHotkeyPrefs::actionNames()
{
    // Built once on the first call, so the returned reference stays valid. The order matches the
    // inserts in defaults().
    static const QStringList names{QStringLiteral("toggle"), QStringLiteral("next"), QStringLiteral("previous"),
                                   QStringLiteral("show"), QStringLiteral("mini")};
    return names;
}

HotkeyAssignments DesktopHotkeyPrefs::defaults()
{
    // Every call makes new identifiers through Hotkey::make(), so two default tables differ in
    // them even though their keys agree.
    const QList<HotkeyModifier> mods{HotkeyModifier::control, HotkeyModifier::meta};
    HotkeyAssignments a;
    a.insert(QStringLiteral("toggle"), Hotkey::make(HotkeyKey::logical(HotkeyKeys::kSpace), mods));
    a.insert(QStringLiteral("next"), Hotkey::make(HotkeyKey::logical('n'), mods));
    a.insert(QStringLiteral("previous"), Hotkey::make(HotkeyKey::logical('p'), mods));
    a.insert(QStringLiteral("show"), Hotkey::make(HotkeyKey::logical('m'), mods));
    a.insert(QStringLiteral("mini"), Hotkey::make(HotkeyKey::logical('s'), mods));
    return a;
}

JsonMap DesktopHotkeyPrefs::encode(const Hotkey &hotkey)
{
    JsonMap key;
    // Exactly one member is written, and its name records the kind of key; decode() relies on
    // both.
    if (hotkey.key.kind == HotkeyKey::Kind::logical)
        key.insert(QStringLiteral("keyId"), hotkey.key.id);
    else
        key.insert(QStringLiteral("usageCode"), hotkey.key.id);
    // An empty modifier list is stored as null, not as an empty array. decode() reads either as no
    // modifiers.
    JsonValue modifiers(nullptr);
    if (!hotkey.modifiers.isEmpty()) {
        JsonList list;
        for (HotkeyModifier m : hotkey.modifiers)
            list.append(HotkeyKeys::modifierName(m));
        modifiers = list;
    }
    JsonMap object;
    object.insert(QStringLiteral("identifier"), hotkey.identifier);
    object.insert(QStringLiteral("key"), key);
    object.insert(QStringLiteral("modifiers"), modifiers);
    object.insert(QStringLiteral("scope"),
                  hotkey.scope == HotkeyScope::system ? QStringLiteral("system") : QStringLiteral("inapp"));
    return object;
}

// Strict on purpose of the merge: any part that cannot be read rejects the whole hotkey, and
// fromText() then leaves the action as it was.
std::optional<Hotkey> DesktopHotkeyPrefs::decode(const JsonValue &value)
{
    if (!value.isMap())
        return std::nullopt;
    const JsonMap object = value.toMap();
    Hotkey hotkey;

    const JsonValue identifier = object.value(QStringLiteral("identifier"));
    if (!identifier.isString() || identifier.toString().isEmpty())
        return std::nullopt;
    hotkey.identifier = identifier.toString();

    const JsonValue keyValue = object.value(QStringLiteral("key"));
    if (!keyValue.isMap())
        return std::nullopt;
    const JsonMap key = keyValue.toMap();
    // With both keyId and usageCode present there would be two candidate keys, so anything but a
    // single member is refused.
    if (key.size() != 1)
        return std::nullopt;
    const JsonValue keyId = key.value(QStringLiteral("keyId"));
    const JsonValue usage = key.value(QStringLiteral("usageCode"));
    if (keyId.isInteger())
        hotkey.key = HotkeyKey::logical(keyId.toInteger());
    else if (usage.isInteger())
        hotkey.key = HotkeyKey::physical(usage.toInteger());
    else
        return std::nullopt;
    // A well-formed number is not enough: the key must map to a logical id in the HotkeyKeys
    // tables.
    if (!HotkeyKeys::isKnown(hotkey.key))
        return std::nullopt;

    const JsonValue modifiers = object.value(QStringLiteral("modifiers"));
    if (modifiers.isArray()) {
        for (const JsonValue &m : modifiers.toArray()) {
            const std::optional<HotkeyModifier> modifier =
                m.isString() ? HotkeyKeys::modifierFromName(m.toString()) : std::nullopt;
            // One unknown modifier rejects the hotkey. Dropping just that modifier would register
            // a different combination from the stored one.
            if (!modifier)
                return std::nullopt;
            hotkey.modifiers.append(*modifier);
        }
    } else if (!Json::isAbsent(modifiers)) {
        return std::nullopt;
    }

    const JsonValue scope = object.value(QStringLiteral("scope"));
    // A hotkey stored without a scope counts as system-wide.
    if (Json::isAbsent(scope) || scope.toString() == QLatin1String("system"))
        hotkey.scope = HotkeyScope::system;
    else if (scope.toString() == QLatin1String("inapp"))
        hotkey.scope = HotkeyScope::inapp;
    else
        return std::nullopt;
    return hotkey;
}

HotkeyAssignments DesktopHotkeyPrefs::fromText(const QString &text)
{
    // Starting from the defaults fixes the order. Stored "next" and "foo" give toggle, next
    // (replaced), previous, show, mini, foo.
    HotkeyAssignments result = defaults();
    if (text.isEmpty())
        return result;
    const std::optional<JsonValue> parsed = Json::parse(text.toUtf8());
    if (!parsed || !parsed->isMap())
        return result;
    const JsonMap stored = parsed->toMap();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!it.key().isString())
            continue;
        if (const std::optional<Hotkey> hotkey = decode(it.value()))
            result.insert(it.key().toString(), *hotkey);
    }
    return result;
}

QCoro::Task<HotkeyAssignments> DesktopHotkeyPrefs::load()
{
    const QString text = Preferences::instance().getString(QString::fromLatin1(kKey), QString());
    co_return fromText(text);
}

QCoro::Task<> DesktopHotkeyPrefs::save(HotkeyAssignments assignments)
{
    JsonMap object;
    // Names that are not desktop actions are written too, so they survive a load and save.
    for (const auto &entry : assignments.entries())
        object.insert(entry.first, encode(entry.second));
    Preferences::instance().setString(QString::fromLatin1(kKey), QString::fromUtf8(Json::write(object)));
    co_return;
}

QCoro::Task<> DesktopHotkeyPrefs::reset()
{
    Preferences::instance().remove(QString::fromLatin1(kKey));
    co_return;
}

QString DesktopHotkeyPrefs::label(const Hotkey &hotkey)
{
    // Physical keys are labelled by their logical counterpart: usage 0x70011 is 'a' + 0x0d, so it
    // shows as N. A key with no counterpart falls back to the raw description.
    const std::optional<qint64> id = HotkeyKeys::logicalId(hotkey.key);
    if (!id)
        return HotkeyKeys::describe(hotkey);
    QString text;
    // Symbols follow the order of the hotkey's own modifier list; nothing sorts them.
    for (HotkeyModifier m : hotkey.modifiers) {
        switch (m) {
        case HotkeyModifier::alt:
            text += QStringLiteral("⌥");
            break;
        case HotkeyModifier::control:
            text += QStringLiteral("⌃");
            break;
        case HotkeyModifier::meta:
            text += QStringLiteral("⌘");
            break;
        case HotkeyModifier::shift:
            text += QStringLiteral("⇧");
            break;
        case HotkeyModifier::capsLock:
        case HotkeyModifier::fn:
            text += HotkeyKeys::modifierName(m);
            break;
        }
    }
    // printableLabel() gives nothing for the space bar, as a blank would be invisible in a label.
    if (*id == HotkeyKeys::kSpace)
        return text + QStringLiteral("Space");
    if (const std::optional<QString> printable = HotkeyKeys::printableLabel(*id))
        return text + *printable;
    return text + HotkeyKeys::name(*id);
}
