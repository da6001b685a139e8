#pragma once
#include <QSize>
#include <qcoro/qcorotask.h>

class Engine;

// The main window's options.
struct DesktopWindowOptions {
    static constexpr QSize size{1280, 800};
    static constexpr QSize minimumSize{1024, 640};
    static constexpr unsigned background = 0xFFECECEC;

    // The size and minimum size on a screen whose free area is `available`:
    // both are bounded by it, so a small screen (900×600, say) still shows the
    // whole window.
    struct Fit {
        QSize size;
        QSize minimum;
    };
    static Fit fitTo(QSize available);
};

// Sets up the engine's main window before anything else is shown: 1280×800,
// centred, at least 1024×640 (both bounded by the screen's free area),
// background 0xFFECECEC, listed in the task bar,
// titled "Calimora Music"; then shows and focuses it. Fails with StateError
// when the engine has no main window.
//
// The desktop form hides the title bar; on Linux the window keeps the system
// frame, whose title bar carries the window manager's own controls.
QCoro::Task<> configureDesktopWindow(Engine *engine);
