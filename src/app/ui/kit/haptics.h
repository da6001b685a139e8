#pragma once

// Haptic feedback. A desktop has no such device: the calls do nothing but
// count, so that views can be checked for giving the feedback they should.
class Haptics {
public:
    static void lightImpact();
    static void selectionClick();

    static int lightImpacts();
    static int selectionClicks();
    static void resetCounts();
};
