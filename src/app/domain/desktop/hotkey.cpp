/*
 * Builds hotkeys and translates key ids between the forms that the desktop services, Qt and the
 * settings need. The logical id is the hub: logicalId() and fromQtKey() lead to it, and the name,
 * keysym and Qt key lookups start from it. Letters and digits are mostly handled by arithmetic,
 * the remaining keys by two constant tables that are searched linearly. An unknown key gives an
 * empty optional, an empty string or 0, so callers must check before using a result.
 */
#include "domain/desktop/hotkey.h"

#include <QStringList>
#include <QUuid>

#include <array>

// The identifier is a new UUID on each call, so two hotkeys made from the same keys still have
// different identifiers.
Hotkey Hotkey::make(HotkeyKey key, QList<HotkeyModifier> modifiers)
{
    Hotkey h;
    h.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    h.key = key;
    h.modifiers = std::move(modifiers);
    h.scope = HotkeyScope::system;
    return h;
}

namespace HotkeyKeys {
namespace {

// A usage code is its page base plus the key's number on that page: the A key is 0x00070000 + 0x04
// = 0x00070004.
constexpr qint64 kKeyboardPage = 0x00070000;
constexpr qint64 kConsumerPage = 0x000C0000;

// A key that types no character.
struct NamedKey {
    // The id that is stored and passed around. It must be unique in the table, as the first match
    // wins.
    qint64 logical;
    // Full usage code with the page included; 0 means that the key has none.
    qint64 usage;
    int qt;
    // Not unique: Play/Pause and Play share one keysym, so a keysym cannot be turned back into a
    // single logical id.
    quint32 keysym;
    const char *name;
    // The X11 spelling, which can differ from the display name: "Page_Down" against "Page Down".
    const char *keysymName;
};

constexpr qint64 nc(qint64 low) { return kNonCharacterBase + low; }

// clang-format off
constexpr std::array<NamedKey, 34> kNamedKeys{{
    {nc(0x008), kKeyboardPage + 0x2a, Qt::Key_Backspace, 0xff08, "Backspace", "BackSpace"},
    {nc(0x009), kKeyboardPage + 0x2b, Qt::Key_Tab,       0xff09, "Tab", "Tab"},
    {nc(0x00d), kKeyboardPage + 0x28, Qt::Key_Return,    0xff0d, "Enter", "Return"},
    {nc(0x01b), kKeyboardPage + 0x29, Qt::Key_Escape,    0xff1b, "Escape", "Escape"},
    {nc(0x07f), kKeyboardPage + 0x4c, Qt::Key_Delete,    0xffff, "Delete", "Delete"},
    {nc(0x301), kKeyboardPage + 0x51, Qt::Key_Down,      0xff54, "Down", "Down"},
    {nc(0x302), kKeyboardPage + 0x50, Qt::Key_Left,      0xff51, "Left", "Left"},
    {nc(0x303), kKeyboardPage + 0x4f, Qt::Key_Right,     0xff53, "Right", "Right"},
    {nc(0x304), kKeyboardPage + 0x52, Qt::Key_Up,        0xff52, "Up", "Up"},
    {nc(0x305), kKeyboardPage + 0x4d, Qt::Key_End,       0xff57, "End", "End"},
    {nc(0x306), kKeyboardPage + 0x4a, Qt::Key_Home,      0xff50, "Home", "Home"},
    {nc(0x307), kKeyboardPage + 0x4e, Qt::Key_PageDown,  0xff56, "Page Down", "Page_Down"},
    {nc(0x308), kKeyboardPage + 0x4b, Qt::Key_PageUp,    0xff55, "Page Up", "Page_Up"},
    {nc(0x407), kKeyboardPage + 0x49, Qt::Key_Insert,    0xff63, "Insert", "Insert"},
    {nc(0x801), kKeyboardPage + 0x3a, Qt::Key_F1,        0xffbe, "F1", "F1"},
    {nc(0x802), kKeyboardPage + 0x3b, Qt::Key_F2,        0xffbf, "F2", "F2"},
    {nc(0x803), kKeyboardPage + 0x3c, Qt::Key_F3,        0xffc0, "F3", "F3"},
    {nc(0x804), kKeyboardPage + 0x3d, Qt::Key_F4,        0xffc1, "F4", "F4"},
    {nc(0x805), kKeyboardPage + 0x3e, Qt::Key_F5,        0xffc2, "F5", "F5"},
    {nc(0x806), kKeyboardPage + 0x3f, Qt::Key_F6,        0xffc3, "F6", "F6"},
    {nc(0x807), kKeyboardPage + 0x40, Qt::Key_F7,        0xffc4, "F7", "F7"},
    {nc(0x808), kKeyboardPage + 0x41, Qt::Key_F8,        0xffc5, "F8", "F8"},
    {nc(0x809), kKeyboardPage + 0x42, Qt::Key_F9,        0xffc6, "F9", "F9"},
    {nc(0x80a), kKeyboardPage + 0x43, Qt::Key_F10,       0xffc7, "F10", "F10"},
    {nc(0x80b), kKeyboardPage + 0x44, Qt::Key_F11,       0xffc8, "F11", "F11"},
    {nc(0x80c), kKeyboardPage + 0x45, Qt::Key_F12,       0xffc9, "F12", "F12"},
    {nc(0xa05), kConsumerPage + 0xcd, Qt::Key_MediaTogglePlayPause, 0x1008ff14, "Play/Pause", "XF86AudioPlay"},
    {nc(0xa07), kConsumerPage + 0xb7, Qt::Key_MediaStop,     0x1008ff15, "Stop", "XF86AudioStop"},
    {nc(0xa08), kConsumerPage + 0xb5, Qt::Key_MediaNext,     0x1008ff17, "Next Track", "XF86AudioNext"},
    {nc(0xa09), kConsumerPage + 0xb6, Qt::Key_MediaPrevious, 0x1008ff16, "Previous Track", "XF86AudioPrev"},
    {nc(0xa0d), kConsumerPage + 0xe2, Qt::Key_VolumeMute,    0x1008ff12, "Mute", "XF86AudioMute"},
    {nc(0xa0e), kConsumerPage + 0xea, Qt::Key_VolumeDown,    0x1008ff11, "Volume Down", "XF86AudioLowerVolume"},
    {nc(0xa0f), kConsumerPage + 0xe9, Qt::Key_VolumeUp,      0x1008ff13, "Volume Up", "XF86AudioRaiseVolume"},
    {nc(0xa10), 0,                    Qt::Key_MediaPlay,     0x1008ff14, "Play", "XF86AudioPlay"},
}};
// clang-format on

// The character keys of the US layout other than letters and digits, with
// their keyboard-page usage codes.
struct CharacterKey {
    char ch;
    // Without the page, unlike NamedKey::usage; logicalFromUsage() adds kKeyboardPage before
    // comparing.
    qint64 usage;
    const char *keysymName;
};
constexpr std::array<CharacterKey, 12> kPunctuation{{
    {' ', 0x2c, "space"}, {'-', 0x2d, "minus"}, {'=', 0x2e, "equal"}, {'[', 0x2f, "bracketleft"},
    {']', 0x30, "bracketright"}, {'\\', 0x31, "backslash"}, {';', 0x33, "semicolon"}, {'\'', 0x34, "apostrophe"},
    {'`', 0x35, "grave"}, {',', 0x36, "comma"}, {'.', 0x37, "period"}, {'/', 0x38, "slash"},
}};

// Letters count only in lower case: 'n' is a character id, 'N' is not. Code that starts from an
// upper-case value must convert it first, as fromQtKey() does.
bool isCharacterId(qint64 id)
{
    if ((id >= 'a' && id <= 'z') || (id >= '0' && id <= '9'))
        return true;
    for (const CharacterKey &k : kPunctuation) {
        if (k.ch == id)
            return true;
    }
    return false;
}

const NamedKey *namedByLogical(qint64 id)
{
    for (const NamedKey &k : kNamedKeys) {
        if (k.logical == id)
            return &k;
    }
    return nullptr;
}

std::optional<qint64> logicalFromUsage(qint64 usage)
{
    // Keeps a zero code from matching the Play entry, whose usage is 0.
    if (usage <= 0)
        return std::nullopt;
    // Letters are consecutive in both numberings: 0x70007 is 3 past 0x70004, which gives 'd'.
    if (usage >= kKeyboardPage + 0x04 && usage <= kKeyboardPage + 0x1d)
        return 'a' + (usage - kKeyboardPage - 0x04);
    // Digits run from 1 to 9 with 0 after 9, so 0 needs its own case below: 0x7001e gives '1',
    // 0x70026 gives '9', 0x70027 gives '0'.
    if (usage >= kKeyboardPage + 0x1e && usage <= kKeyboardPage + 0x26)
        return '1' + (usage - kKeyboardPage - 0x1e);
    if (usage == kKeyboardPage + 0x27)
        return '0';
    for (const CharacterKey &k : kPunctuation) {
        if (kKeyboardPage + k.usage == usage)
            return k.ch;
    }
    for (const NamedKey &k : kNamedKeys) {
        if (k.usage == usage)
            return k.logical;
    }
    return std::nullopt;
}

} // namespace

// Brings both kinds of key to one id, so a physical and a logical hotkey for the same key look
// alike to the lookups below. A logical id is returned unchanged, but only if one of the tables or
// ranges knows it.
std::optional<qint64> logicalId(const HotkeyKey &key)
{
    if (key.kind == HotkeyKey::Kind::physical)
        return logicalFromUsage(key.id);
    if (isCharacterId(key.id) || namedByLogical(key.id))
        return key.id;
    return std::nullopt;
}

bool isKnown(const HotkeyKey &key) { return logicalId(key).has_value(); }

// Only keys with a visible character get a label. Upper-casing turns 'n' into "N" and leaves
// digits and punctuation as they are.
std::optional<QString> printableLabel(qint64 id)
{
    if (id == kSpace || !isCharacterId(id))
        return std::nullopt;
    return QString(QChar(char16_t(id))).toUpper();
}

QString name(qint64 id)
{
    if (id == kSpace)
        return QStringLiteral("Space");
    if (const NamedKey *k = namedByLogical(id))
        return QString::fromLatin1(k->name);
    if (isCharacterId(id))
        return QString(QChar(char16_t(id))).toUpper();
    return QString();
}

// Returns 0 for an unknown id, which X11 reserves for no symbol.
quint32 keysym(qint64 id)
{
    // Latin-1 keysyms equal the character's code.
    if (isCharacterId(id))
        return quint32(id);
    const NamedKey *k = namedByLogical(id);
    return k ? k->keysym : 0;
}

QString keysymName(qint64 id)
{
    // The keysym names of letters and digits are the characters themselves, in lower case here,
    // unlike the labels.
    if ((id >= 'a' && id <= 'z') || (id >= '0' && id <= '9'))
        return QString(QChar(char16_t(id)));
    for (const CharacterKey &k : kPunctuation) {
        if (k.ch == id)
            return QString::fromLatin1(k.keysymName);
    }
    const NamedKey *k = namedByLogical(id);
    return k ? QString::fromLatin1(k->keysymName) : QString();
}

int qtKey(qint64 id)
{
    // Qt numbers its letter keys by their upper-case codes, so 'n' (0x6e) becomes 0x0d + 0x41 =
    // 0x4e, Qt::Key_N.
    if (id >= 'a' && id <= 'z')
        return int(id - 'a' + Qt::Key_A);
    // For digits, space and the punctuation listed above, the Qt key value equals the character
    // code.
    if (isCharacterId(id))
        return int(id);
    const NamedKey *k = namedByLogical(id);
    return k ? k->qt : 0;
}

std::optional<qint64> fromQtKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'a' + (key - Qt::Key_A);
    // The keypad's Enter is folded into Return, because the table lists only Qt::Key_Return.
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    if (key > 0 && key < 0x80 && isCharacterId(key))
        return key;
    for (const NamedKey &k : kNamedKeys) {
        if (k.qt == key)
            return k.logical;
    }
    return std::nullopt;
}

// These spellings are also the stored form written by DesktopHotkeyPrefs::encode(). Changing one
// makes hotkeys saved with the old spelling fail to decode.
QString modifierName(HotkeyModifier modifier)
{
    switch (modifier) {
    case HotkeyModifier::alt:
        return QStringLiteral("alt");
    case HotkeyModifier::capsLock:
        return QStringLiteral("capsLock");
    case HotkeyModifier::control:
        return QStringLiteral("control");
    case HotkeyModifier::fn:
        return QStringLiteral("fn");
    case HotkeyModifier::meta:
        return QStringLiteral("meta");
    case HotkeyModifier::shift:
        return QStringLiteral("shift");
    }
    return QString();
}

std::optional<HotkeyModifier> modifierFromName(const QString &text)
{
    // Searching through modifierName() keeps both directions in step. The match is case-sensitive,
    // and a new modifier must be added to this list or its stored name will not be recognised.
    for (HotkeyModifier m : {HotkeyModifier::alt, HotkeyModifier::capsLock, HotkeyModifier::control,
                             HotkeyModifier::fn, HotkeyModifier::meta, HotkeyModifier::shift}) {
        if (modifierName(m) == text)
            return m;
    }
    return std::nullopt;
}

// Needs no table lookup for the key, so it also works for keys that logicalId() does not know.
// Control and Meta with logical 'n' give "control+meta+key 0x6e".
QString describe(const Hotkey &hotkey)
{
    QStringList parts;
    for (HotkeyModifier m : hotkey.modifiers)
        parts.append(modifierName(m));
    const QString kind = hotkey.key.kind == HotkeyKey::Kind::logical ? QStringLiteral("key") : QStringLiteral("usage");
    parts.append(kind + QStringLiteral(" 0x") + QString::number(hotkey.key.id, 16));
    return parts.join(QLatin1Char('+'));
}

} // namespace HotkeyKeys
