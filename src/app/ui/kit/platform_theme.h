#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

// The toolkit theme the app runs in: a fixed desktop light or dark look whose
// colours depend only on the palette's brightness. Screens paint their own
// surfaces with ClmColors; this theme colours the toolkit's own controls and
// gives the shell its sidebar colours.
struct PlatformTheme {
    bool dark = false;
    QColor window;         // window (scaffold) background
    QColor canvas;         // sidebar, navigation rail
    QColor surface;
    QColor onSurface;      // text on surface
    QColor secondaryLabel; // secondary labels and icons
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor divider;             // secondary grey at 22 %
    QColor railIndicator;       // primary at 16 %
    QFont font;                 // body text
    QFont railSelectedLabel;    // 12 pt semibold
    QFont railLabel;            // 12 pt

    // The QPalette of the toolkit's controls.
    QPalette palette() const;
    // Makes this the application's theme (palette and font).
    void apply(QApplication *app) const;
};
