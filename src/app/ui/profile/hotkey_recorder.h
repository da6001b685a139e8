#pragma once
#include "domain/desktop/hotkey.h"

#include <Qt>

#include <optional>

// What a key-down does to a row that records a global hotkey: Escape cancels,
// a modifier alone or a key with no modifier keeps recording, and any other
// key with at least one modifier held becomes the new hotkey (modifiers in
// the order meta, control, alt, shift; scope system; a fresh identifier).
class HotkeyRecorder {
public:
    enum class Outcome { keepRecording, cancel, recorded };
    struct Result {
        Outcome outcome = Outcome::keepRecording;
        std::optional<Hotkey> hotkey; // set when recorded
    };

    static Result keyDown(int qtKey, Qt::KeyboardModifiers modifiers);
    static bool isModifierKey(int qtKey);
};
