#pragma once
#include <QString>

// One row of a catalogue page's list (search results, an artist's songs, an
// album's tracks). Rows of every kind share one height; the page keeps the
// data they stand for and `ref` points into it.
struct CatalogRow {
    enum class Kind {
        Heading,  // a section title, optionally with an action at its end ("Play all")
        Artist,   // a circle with the name's first letter, the name, a subtitle, a chevron
        Album,    // an album tile, the title, a subtitle, optionally a play button
        Song,     // optionally a checkbox or a number, title, subtitle, duration, cover, play button
        Note,     // a muted line (an empty section)
        Timeline, // a timeline mark, a title of up to two lines, a muted date
    };

    Kind kind = Kind::Note;
    QString title;
    QString subtitle;
    // Artist: the letter in the circle. Song: the number shown before the
    // title (empty: none).
    QString leading;
    // Song: the duration text at the end.
    QString trailing;
    // Heading: the text of its action (empty: none). Album: non-empty when
    // the row has a play button.
    QString action;
    bool actionEnabled = true;
    // Song: shows a checkbox, ticked when `selected`; a selected row is
    // highlighted.
    bool selectable = false;
    bool selected = false;
    // Song: the subtitle is a link (the artist's name opens the artist).
    bool subtitleLink = false;
    // Song: has a play button.
    bool playable = true;
    // Song: a cover box before the play button, showing the picture at
    // `cover` (empty, or not loaded yet: a note on the secondary colour).
    bool coverBox = false;
    QString cover;
    // Song: drawn on a card of its own (rounded, the card colour, a small
    // gap to its neighbours).
    bool card = false;
    // Index into the page's own list of what the row shows; -1 for none.
    int ref = -1;

    // The letter an artist row's circle shows: the name's first character
    // in upper case, "?" for an empty name.
    static QString initial(const QString &name)
    {
        if (name.isEmpty())
            return QStringLiteral("?");
        const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
        return name.left(length).toUpper();
    }

    // A section heading, optionally with an action at its end.
    static CatalogRow heading(const QString &title, const QString &action = QString(), int ref = -1)
    {
        CatalogRow row;
        row.kind = Kind::Heading;
        row.title = title;
        row.action = action;
        row.ref = ref;
        return row;
    }
};
