#pragma once
#include <QKeyCombination>
#include <QKeySequence>

// Who answers a key combination: one owner per combination. The host program
// claims the combinations its menus bind; the app's own key handling skips a
// combination that is claimed, so a press is answered once. Without a host
// (tests, previews) nothing is claimed and the app answers its keys itself.
// Main thread only.
class KeySequenceOwners {
public:
    // Claims every combination of `sequence` (a single-key sequence in
    // practice) for the host's menus.
    static void claim(const QKeySequence &sequence);
    static void release(const QKeySequence &sequence);
    static void releaseAll();

    // Whether the host answers this combination. The keypad modifier is
    // ignored: Ctrl with the keypad's comma is still Ctrl+,.
    static bool claimedByHost(QKeyCombination combination);
};
