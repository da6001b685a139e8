/*
 * Builds a section once from its options and tracks, then keeps it in step with a set of selected
 * ids owned elsewhere. A row's tap reaches toggle(), which changes the set and calls refresh();
 * refresh() reads the set back into the rows, the play-selected count and the toolbar. The set is
 * held by plain pointer, so it has to outlive the section, and whoever else changes it must call
 * refresh(). Playing, queueing and downloading leave through the Actions callbacks.
 */
#include "ui/browse/discover_track_section.h"

#include "platform/app_scope.h"
#include "state/locale_state.h"
#include "ui/browse/discover_feed.h"
#include "ui/browse/discover_track_row.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/progress_ring.h"
#include "ui/widgets/song_select.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

// Falls back to English when there is no current scope or the scope has no LocaleState, so callers
// need no check of their own.
AppStrings discoverStrings()
{
    if (AppScope *scope = AppScope::current())
        if (LocaleState *locale = scope->read<LocaleState>())
            return locale->s();
    return AppStrings(QStringLiteral("en"));
}

PlainLabel *discoverSectionTitle(DiscoverTrackSection::Text text, QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setObjectName(QStringLiteral("discoverSectionTitle"));
    label->setElideMode(Qt::ElideRight);
    // The heading is kept as a function, not a string, so each restyle asks for it again in the
    // current language. An empty function gives an empty heading.
    auto apply = [label, text = std::move(text)]() {
        label->setText(text ? text(discoverStrings()) : QString());
        // The font is chosen with the label's text as input, so the text has to be set first.
        label->setFont(PlayerStyle::display(20, label->text()));
        PlayerStyle::setInk(label, ClmColors::fg);
    };
    apply();
    Restyle::follow(label, apply);
    return label;
}

namespace {

ClmButton *textButton(QWidget *parent, const char *name)
{
    auto *button = new ClmButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The options decide here which widgets exist, and the other methods test those pointers. Only the
// toolbar is created later, so a changed track list or option needs a new section.
DiscoverTrackSection::DiscoverTrackSection(Options options, JsonList tracks, QString label, QSet<qint64> *selection,
                                           Actions actions, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_tracks(std::move(tracks)), m_label(std::move(label)),
      m_selection(selection), m_actions(std::move(actions))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 8, 16, 8);
    m_column->setSpacing(6);

    auto *head = new QHBoxLayout();
    head->setSpacing(12);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = discoverSectionTitle(m_options.title, this);
    texts->addWidget(m_title);
    if (m_options.subtitle) {
        m_subtitle = new PlainLabel(this);
        m_subtitle->setObjectName(QStringLiteral("discoverSectionSubtitle"));
        m_subtitle->setElideMode(Qt::ElideRight);
        texts->addWidget(m_subtitle);
    }
    head->addLayout(texts, 1);
    if (m_options.busy)
        head->addWidget(new ProgressRing(this));
    if (m_options.headerButton) {
        m_headerButton = textButton(this, "discoverSectionButton");
        head->addWidget(m_headerButton);
        connect(m_headerButton, &QAbstractButton::clicked, this, [this]() {
            if (m_options.headerAction)
                m_options.headerAction();
        });
    }
    // A busy section shows neither rows nor the empty text, even if it was given tracks, and the
    // buttons that act on the rows go with them.
    const bool rowsShown = !m_options.busy && !m_tracks.isEmpty();
    if (m_options.playSelected && rowsShown) {
        m_playSelected = new ClmButton(Icons::Queue, this);
        m_playSelected->setObjectName(QStringLiteral("discoverPlaySelected"));
        m_playSelected->setFocusPolicy(Qt::StrongFocus);
        // Beside the title, or on the "Play all" row below it.
        if (!m_options.playAllRow)
            head->addWidget(m_playSelected);
        connect(m_playSelected, &QAbstractButton::clicked, this, [this]() {
            const JsonList maps = picked();
            if (!maps.isEmpty() && m_actions.playList)
                m_actions.playList(maps, m_label);
        });
    }
    m_column->addLayout(head);

    if (rowsShown && (m_options.playAllRow || m_options.queueAllRow)) {
        auto *buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        // The button was left out of the header in this case, so it gets its place in a layout
        // here.
        if (m_playSelected && m_options.playAllRow)
            buttons->addWidget(m_playSelected);
        if (m_options.playAllRow) {
            m_playAll = textButton(this, "discoverPlayAll");
            buttons->addWidget(m_playAll);
            connect(m_playAll, &QAbstractButton::clicked, this, [this]() {
                if (m_actions.playList)
                    m_actions.playList(m_tracks, m_label);
            });
        }
        if (m_options.queueAllRow) {
            m_queueAll = textButton(this, "discoverQueueAll");
            buttons->addWidget(m_queueAll);
            connect(m_queueAll, &QAbstractButton::clicked, this, [this]() {
                if (m_actions.enqueue)
                    m_actions.enqueue(m_tracks);
            });
        }
        buttons->addStretch(1);
        m_column->addLayout(buttons);
    }
    // The toolbar comes and goes later, so its slot is fixed before the empty text or any row is
    // added: 1 with only the header above it, 2 when the button row is there too.
    m_toolbarIndex = m_column->count();

    if (!rowsShown && !m_options.busy && m_options.emptyText) {
        m_empty = new PlainLabel(this);
        m_empty->setObjectName(QStringLiteral("discoverSectionEmpty"));
        m_column->addWidget(m_empty);
    }
    if (rowsShown) {
        // With 12 tracks, a limit of 5 gives 5 rows and -1 gives 12; with 3 tracks, a limit of 5
        // gives 3.
        const int count = m_options.limit < 0 ? int(m_tracks.size()) : qMin(m_options.limit, int(m_tracks.size()));
        for (int i = 0; i < count; ++i) {
            const JsonMap track = m_tracks.at(i).toMap();
            const std::optional<qint64> id = DiscoverFeed::idOf(track);
            // The tests run left to right, so the id and the set are dereferenced only when both
            // are there.
            const bool selected = m_options.selectable && id && m_selection && m_selection->contains(*id);
            // Rows follow m_tracks from its start without gaps, so i is both the row and the track
            // index. playRow gets the whole list, including tracks the limit keeps off the screen.
            auto *row = new DiscoverTrackRow(
                i + 1, track, selected, m_options.selectable,
                [this, i]() {
                    if (m_actions.playRow)
                        m_actions.playRow(m_tracks, m_label, i);
                },
                [this, i]() { toggle(i); }, this);
            m_rows.append(row);
            m_column->addWidget(row);
        }
    }
    // restyle() leaves out the play-selected label and the toolbar, whose texts carry counts;
    // refresh() supplies them, so the two run together here and on each later restyle.
    restyle();
    refresh();
    Restyle::follow(this, [this]() {
        restyle();
        refresh();
    });
}

QString DiscoverTrackSection::titleText() const { return m_title->text(); }

QString DiscoverTrackSection::subtitleText() const { return m_subtitle ? m_subtitle->text() : QString(); }

// Works on the full track list, not only on the rows shown; without a set nothing is picked.
JsonList DiscoverTrackSection::picked() const
{
    return m_selection ? DiscoverFeed::picked(m_tracks, *m_selection) : JsonList();
}

void DiscoverTrackSection::toggle(int row)
{
    if (!m_selection || row < 0 || row >= m_tracks.size())
        return;
    const std::optional<qint64> id = DiscoverFeed::idOf(m_tracks.at(row).toMap());
    if (!id) {
        // A row without an id cannot be selected: keep its box clear.
        if (row < m_rows.size())
            m_rows.at(row)->setSelected(false);
        return;
    }
    toggleSongId(*m_selection, *id);
    refresh();
}

void DiscoverTrackSection::refresh()
{
    const AppStrings s = discoverStrings();
    for (int i = 0; i < m_rows.size(); ++i) {
        const std::optional<qint64> id = DiscoverFeed::idOf(m_tracks.at(i).toMap());
        // Every row is set again, not just the tapped one, which also covers changes made to the
        // set elsewhere and one id standing in two rows.
        m_rows.at(i)->setSelected(m_options.selectable && id && m_selection && m_selection->contains(*id));
    }
    const int pickedCount = int(picked().size());
    if (m_playSelected) {
        QString text = s.t(QStringLiteral("local.play_selected"));
        // With 3 picked the label ends in " 3"; with none it stays bare and the button is
        // disabled.
        if (pickedCount > 0)
            text += QLatin1Char(' ') + QString::number(pickedCount);
        m_playSelected->setText(text);
        m_playSelected->setEnabled(pickedCount > 0);
    }
    if (!m_options.toolbar || m_rows.isEmpty() || !m_selection)
        return;
    // The toolbar is rebuilt rather than updated. This can run from a callback of the old
    // toolbar's own buttons, so it is hidden at once but deleted only when control is back in the
    // event loop.
    if (m_toolbar) {
        m_toolbar->hide();
        m_toolbar->deleteLater();
        m_toolbar = nullptr;
    }
    if (m_selection->isEmpty())
        return;
    SongSelectToolbar::Actions actions;
    // The callbacks ask picked() when pressed instead of keeping a list made now.
    actions.play = [this]() {
        if (m_actions.playList)
            m_actions.playList(picked(), m_label);
    };
    actions.addToQueue = [this]() {
        if (m_actions.enqueue)
            m_actions.enqueue(picked());
    };
    // Replaces the set instead of adding to it, so ids from outside this list are dropped. It
    // reads the full list: with 20 tracks and a limit of 5, the ids come from all 20.
    actions.selectAll = [this]() {
        m_selection->clear();
        *m_selection = DiscoverFeed::allIds(m_tracks);
        refresh();
    };
    actions.clear = [this]() {
        m_selection->clear();
        refresh();
    };
    actions.download = [this]() {
        if (m_actions.download)
            m_actions.download(picked());
    };
    m_toolbar = new SongSelectToolbar(s, int(m_selection->size()), int(m_tracks.size()), std::move(actions), this);
    m_toolbar->setObjectName(QStringLiteral("discoverToolbar"));
    // A replaced toolbar stays in the layout, hidden, until it is deleted; inserting at the fixed
    // index puts the new one above the rows regardless.
    m_column->insertWidget(m_toolbarIndex, m_toolbar);
}

// The subtitle, empty text and header button exist only if their text function was set, so testing
// the widget also ensures the function can be called; an empty std::function would throw.
void DiscoverTrackSection::restyle()
{
    const AppStrings s = discoverStrings();
    if (m_subtitle) {
        m_subtitle->setText(m_options.subtitle(s));
        m_subtitle->setFont(PlayerStyle::font(13));
        PlayerStyle::setInk(m_subtitle, ClmColors::mutedInk());
    }
    if (m_empty) {
        m_empty->setText(m_options.emptyText(s));
        PlayerStyle::setInk(m_empty, ClmColors::mutedInk());
    }
    if (m_headerButton) {
        m_headerButton->setText(m_options.headerButton(s));
        m_headerButton->setColor(ClmColors::accent);
    }
    if (m_playSelected) {
        m_playSelected->setFill(ClmColors::accent);
        m_playSelected->setColor(ClmColors::onAccent());
    }
    if (m_playAll) {
        m_playAll->setText(s.t(QStringLiteral("common.play_all")));
        m_playAll->setColor(ClmColors::accent);
    }
    if (m_queueAll) {
        m_queueAll->setText(s.t(QStringLiteral("local.add_to_queue")));
        m_queueAll->setColor(ClmColors::accent);
    }
}
