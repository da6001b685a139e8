#pragma once
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One system-wide hotkey: its main key, its modifiers and where it is active.
//
// The main key is either a logical key (what the key types or means, by its
// logical key id) or a physical key (where it sits, by its USB HID usage
// code). Logical key ids: a key that types a character has the lower-case
// character's code point (32 Space, 110 N); every other key has an id of 2^32
// and above, from the table in hotkey.cpp. Usage codes carry the HID page in
// their upper 16 bits: 0x00070004 is the keyboard page's A, 0x000C00CD the
// consumer page's Play/Pause.

enum class HotkeyModifier { alt, capsLock, control, fn, meta, shift };
enum class HotkeyScope { system, inapp };

struct HotkeyKey {
    enum class Kind { logical, physical };
    Kind kind = Kind::logical;
    qint64 id = 0; // the logical key id or the usage code

    static HotkeyKey logical(qint64 keyId) { return {Kind::logical, keyId}; }
    static HotkeyKey physical(qint64 usageCode) { return {Kind::physical, usageCode}; }
    bool operator==(const HotkeyKey &) const = default;
};

struct Hotkey {
    QString identifier; // a random UUID (version 4) in its braceless form
    HotkeyKey key;
    QList<HotkeyModifier> modifiers; // in the order they were added
    HotkeyScope scope = HotkeyScope::system;

    // A system hotkey with a fresh identifier.
    static Hotkey make(HotkeyKey key, QList<HotkeyModifier> modifiers);
    bool operator==(const Hotkey &) const = default;
};

// The keyboard tables: what the hotkeys may use as their main key.
namespace HotkeyKeys {

// Logical key ids of the non-character keys.
inline constexpr qint64 kNonCharacterBase = Q_INT64_C(0x100000000);
inline constexpr qint64 kSpace = 32;

// The logical key id of a key, resolving a physical key through the US
// layout; none when the key is in neither table.
std::optional<qint64> logicalId(const HotkeyKey &key);
bool isKnown(const HotkeyKey &key);

// The key's printable label ("N", "1", ",") or none for a key that types no
// character (or is Space).
std::optional<QString> printableLabel(qint64 logicalId);
// Our own name of a key that types no character: "F5", "Right", "Enter",
// "Play/Pause"...; Space is "Space". Empty for an unknown id.
QString name(qint64 logicalId);

// The X keysym of a logical key (0 when unknown), and its name ("n",
// "space", "F5", "XF86AudioPlay"; empty when unknown).
quint32 keysym(qint64 logicalId);
QString keysymName(qint64 logicalId);
// The Qt key code of a logical key (0 when unknown), and back (none when the
// Qt key is not in the tables).
int qtKey(qint64 logicalId);
std::optional<qint64> fromQtKey(int qtKey);

// The modifier's stored name ("alt", "capsLock", ...) and back.
QString modifierName(HotkeyModifier modifier);
std::optional<HotkeyModifier> modifierFromName(const QString &name);

// A description of the whole hotkey for keys the tables cannot resolve,
// e.g. "control+meta+key 0x70099".
QString describe(const Hotkey &hotkey);

} // namespace HotkeyKeys
