#pragma once
#include "domain/desktop/hotkey.h"

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include "platform/json.h"

#include <optional>

// Action name → hotkey, in order: the five actions first (toggle, next,
// previous, show, mini), then any other names found in the stored text.
class HotkeyAssignments {
public:
    const QList<QPair<QString, Hotkey>> &entries() const { return m_entries; }
    QStringList actions() const;
    std::optional<Hotkey> value(const QString &action) const;
    bool contains(const QString &action) const { return value(action).has_value(); }
    qsizetype size() const { return m_entries.size(); }
    // Replaces the action's hotkey in its place, or appends a new action.
    void insert(const QString &action, const Hotkey &hotkey);
    bool operator==(const HotkeyAssignments &) const = default;

private:
    QList<QPair<QString, Hotkey>> m_entries;
};

// The global hotkey assignments in the preferences store (`clm_hotkeys_v1`,
// a JSON object of action name → hotkey object), their defaults and their
// short labels.
class DesktopHotkeyPrefs {
public:
    static constexpr const char *kKey = "clm_hotkeys_v1";
    // The actions the desktop runs, in their order.
    static const QStringList &actionNames();

    // The defaults, then every stored entry that decodes, merged in order.
    // Nothing stored gives the defaults; a damaged text keeps what merged
    // before the damage.
    static QCoro::Task<HotkeyAssignments> load();
    static QCoro::Task<> save(HotkeyAssignments assignments);
    // Removes the stored text: the next load gives the defaults.
    static QCoro::Task<> reset();
    // Control + Meta + Space, N, P, M, S with fresh identifiers.
    static HotkeyAssignments defaults();
    // "⌃⌘Space", "⌃⌘N", ...
    static QString label(const Hotkey &hotkey);

    // The stored form of one hotkey, and back (none when it does not decode).
    static JsonMap encode(const Hotkey &hotkey);
    static std::optional<Hotkey> decode(const JsonValue &value);
    // The assignments the given stored text gives (what load() does).
    static HotkeyAssignments fromText(const QString &text);
};
