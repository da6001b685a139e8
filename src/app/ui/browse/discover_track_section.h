#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"

#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class ClmButton;
class DiscoverTrackRow;
class PlainLabel;
class QVBoxLayout;
class SongSelectToolbar;

// A titled list of tracks in the Discover feed. Its rows are either numbered
// (a tap plays) or selectable (a tap toggles the id in the screen's set);
// the play-selected button, the selection toolbar, "Play all" and "Add to
// queue" are shown as the section asks. A change of selection updates the
// section in place.
class DiscoverTrackSection : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(const AppStrings &)>;

    struct Options {
        Text title;
        Text subtitle;                // none: no line under the title
        Text headerButton;            // a text button beside the title
        std::function<void()> headerAction;
        bool selectable = true;       // else numbered rows
        int limit = -1;               // rows shown (-1: all)
        bool playSelected = true;
        bool toolbar = true;
        bool playAllRow = false;      // "Play all" under the header
        bool queueAllRow = false;     // "Add to queue" beside it
        bool busy = false;            // a spinner beside the title, no rows
        Text emptyText;               // shown instead of rows when the list is empty
    };

    // What the section asks the screen to do with its maps.
    struct Actions {
        std::function<void(JsonList, QString, int)> playRow; // the list, label, tapped row
        std::function<void(JsonList, QString)> playList;     // from the first playable track
        std::function<void(JsonList)> enqueue;
        std::function<void(JsonList)> download;
    };

    DiscoverTrackSection(Options options, JsonList tracks, QString label, QSet<qint64> *selection, Actions actions,
                         QWidget *parent = nullptr);

    // Re-reads the selection set.
    void refresh();

    QString titleText() const;
    QString subtitleText() const;
    QList<DiscoverTrackRow *> rows() const { return m_rows; }
    ClmButton *playSelectedButton() const { return m_playSelected; }
    ClmButton *headerButton() const { return m_headerButton; }
    ClmButton *playAllButton() const { return m_playAll; }
    ClmButton *queueAllButton() const { return m_queueAll; }
    SongSelectToolbar *toolbar() const { return m_toolbar; }

private:
    void toggle(int row);
    void restyle();
    JsonList picked() const;

    Options m_options;
    JsonList m_tracks;
    QString m_label;
    QSet<qint64> *m_selection;
    Actions m_actions;
    QVBoxLayout *m_column;
    PlainLabel *m_title;
    PlainLabel *m_subtitle = nullptr;
    PlainLabel *m_empty = nullptr;
    ClmButton *m_headerButton = nullptr;
    ClmButton *m_playSelected = nullptr;
    ClmButton *m_playAll = nullptr;
    ClmButton *m_queueAll = nullptr;
    SongSelectToolbar *m_toolbar = nullptr;
    int m_toolbarIndex = -1;
    QList<DiscoverTrackRow *> m_rows;
};

// The texts of the UI language now.
AppStrings discoverStrings();
// A section heading in the display font (20), re-labelled on a language switch.
PlainLabel *discoverSectionTitle(DiscoverTrackSection::Text text, QWidget *parent);
