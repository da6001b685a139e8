#pragma once
#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

// The toolkit theme the app runs in, built from the active palette: screens
// paint their own surfaces with ClmColors; this theme colours the toolkit's
// own controls (scroll bars, popups, menus, check boxes) and gives the shell
// its sidebar colours.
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
    QColor railSelectedInk;     // selected tab text, legible on the indicator over the canvas
    QColor border;              // frames of popups and menus
    QFont font;                 // body text
    QFont railSelectedLabel;    // 12 pt semibold
    QFont railLabel;            // 12 pt

    // The QPalette of the toolkit's controls.
    QPalette palette() const;
    // The application style sheet shaping scroll bars, drop-down lists and
    // menus in this theme's colours.
    QString styleSheet() const;
    // Makes this the application's theme (the kit's style, palette, font and
    // style sheet).
    void apply(QApplication *app) const;
};
