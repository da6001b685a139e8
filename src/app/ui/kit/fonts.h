#pragma once
#include <QFont>
#include <QString>

// The UI's font families: Righteous (display titles), Space Grotesk and
// Poppins, loaded once from the font files installed with the app, and the
// Material Icons font that the icons draw with. A family whose file is
// missing falls back to the system's UI font.
class Fonts {
public:
    // Loads every font file once; later calls do nothing.
    static void load();

    static QString righteous();
    static QString spaceGrotesk();
    static QString poppins();
    static QString icons();
    // Whether the family's own file was loaded (not the fallback).
    static bool hasRighteous();
    static bool hasSpaceGrotesk();
    static bool hasPoppins();
    static bool hasIcons();

    // A font of `family` at `pixelSize` logical pixels.
    static QFont font(const QString &family, qreal pixelSize, QFont::Weight weight = QFont::Normal);

    // Where the UI font files are looked for (the first folder that exists).
    static QStringList fontFolders();
    // Where the icon font file is looked for.
    static QStringList iconFontFiles();
};
