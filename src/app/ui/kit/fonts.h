#pragma once
#include <QFont>
#include <QString>

// The UI's font families: Righteous (display titles), Space Grotesk and
// Poppins, loaded once from the font files installed with the app, and the
// Material Icons font that the icons draw with. A family whose file is
// missing falls back to the system's UI font.
//
// All other text (labels, fields, notes, buttons, menus, snack bars) is in
// one family, Poppins (the system's UI font without it), which
// `applyToApplication` makes the application font. Every font made here, and
// the application font once `applyToApplication` ran, carries fallback families
// for what the first family lacks: a CJK face that has a bold weight (so
// Chinese headings keep their weight) and a colour emoji face.
class Fonts {
public:
    // Loads every font file once; later calls do nothing.
    static void load();

    static QString righteous();
    static QString spaceGrotesk();
    // The family of all body text; what the sidebar, menus and snack bars
    // inherit from the application font.
    static QString text();
    static QString poppins();
    static QString icons();

    // The installed fallback families, in the order they are tried: CJK
    // faces with a bold weight first, then colour emoji.
    static QStringList fallbackFamilies();
    // `font` with `fallbackFamilies()` after its own family.
    static QFont withFallbacks(const QFont &font);
    // Gives the application font the fallback families; call after the
    // platform theme set the application font.
    static void applyToApplication();
    // Whether the family's own file was loaded (not the fallback).
    static bool hasRighteous();
    static bool hasSpaceGrotesk();
    static bool hasPoppins();
    static bool hasIcons();

    // The display face for titles and page headings: Righteous at
    // `pixelSize`. Righteous has one weight and no CJK glyphs, and a fallback
    // face is drawn at the weight of the face it stands in for, so a title
    // whose `text` has CJK characters is drawn in the bold CJK face instead
    // (its Latin letters too, so the title reads as one face).
    static QFont display(qreal pixelSize, const QString &text = QString());
    // Whether `text` has a Han, kana or Hangul character.
    static bool hasCjk(const QString &text);

    // A font of `family` at `pixelSize` logical pixels.
    static QFont font(const QString &family, qreal pixelSize, QFont::Weight weight = QFont::Normal);

    // Where the UI font files are looked for (the first folder that exists).
    static QStringList fontFolders();
    // Where the icon font file is looked for.
    static QStringList iconFontFiles();
};
