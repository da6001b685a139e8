/*
 * Judges each key press by itself and keeps no state between calls. keyDown() sorts out Escape,
 * bare modifiers, keys with nothing held and unknown keys, in that order, and builds a Hotkey from
 * what is left. Acting on the outcome is up to the caller.
 */
#include "ui/profile/hotkey_recorder.h"

bool HotkeyRecorder::isModifierKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
        return true;
    default:
        return false;
    }
}

HotkeyRecorder::Result HotkeyRecorder::keyDown(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Tested before the modifiers are read, so Escape with Control held also cancels and can never
    // be recorded.
    if (qtKey == Qt::Key_Escape)
        return {Outcome::cancel, std::nullopt};
    if (isModifierKey(qtKey))
        return {};
    QList<HotkeyModifier> held;
    if (modifiers & Qt::MetaModifier)
        held.append(HotkeyModifier::meta);
    if (modifiers & Qt::ControlModifier)
        held.append(HotkeyModifier::control);
    if (modifiers & Qt::AltModifier)
        held.append(HotkeyModifier::alt);
    if (modifiers & Qt::ShiftModifier)
        held.append(HotkeyModifier::shift);
    if (held.isEmpty())
        return {}; // a key alone is not accepted
    // Shift+Tab arrives as Backtab.
    const int key = qtKey == Qt::Key_Backtab ? int(Qt::Key_Tab) : qtKey;
    const std::optional<qint64> id = HotkeyKeys::fromQtKey(key);
    if (!id)
        return {}; // a key the hotkey tables do not know
    // Control+Shift+Tab gets here with the key turned back into Tab and held as control, shift.
    return {Outcome::recorded, Hotkey::make(HotkeyKey::logical(*id), held)};
}
