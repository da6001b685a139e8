/*
 * Assembles the hero, the search row and the shortcut chips, and routes their clicks. Submitted
 * text goes to the callback given at construction, search and artist pages are pushed on the
 * nearest Navigator, and the remaining pages open through the shared hooks. restyle() applies
 * texts and colours and also decides which buttons show, so an opener installed later appears only
 * at the next restyle.
 */
#include "ui/browse/discover_header.h"

#include "platform/app_scope.h"
#include "platform/fire_and_forget.h"
#include "state/locale_state.h"
#include "ui/browse/artist_hub_screen.h"
#include "ui/browse/discover_hero.h"
#include "ui/browse/search_field_row.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/flow_layout.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
constexpr int kSideMargin = 16;
constexpr int kFieldFontSize = 15;

// A tool button of the search row: an icon on a soft fill.
ClmButton *toolButton(Icons::Name glyph, const QString &name, QWidget *parent)
{
    auto *button = new ClmButton(glyph, parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// A shortcut chip: an icon and a label on a pill.
ClmButton *chip(Icons::Name glyph, const QString &name, QWidget *parent)
{
    auto *button = new ClmButton(glyph, parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGlyphSize(18);
    button->setPadding(10);
    return button;
}

// The fill is the accent colour at 14 percent opacity, taken anew on each call so that it follows
// the palette; only the ink differs between buttons.
void tone(ClmButton *button, const QColor &ink)
{
    QColor fill = ClmColors::accent;
    fill.setAlphaF(0.14);
    button->setFill(fill);
    button->setColor(ink);
}
} // namespace

// One instance serves every header in the process. It is created empty on first use, so callers
// must cope with unset functions.
DiscoverHeader::Hooks &DiscoverHeader::hooks()
{
    static Hooks h;
    return h;
}

DiscoverHeader::DiscoverHeader(std::function<void(QString)> submit, QWidget *parent)
    : QWidget(parent), m_submit(std::move(submit))
{
    setObjectName(QStringLiteral("discoverHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Without a scope the pointer stays null, and restyle() falls back to default AppStrings.
    // QPointer also clears itself if the locale state is destroyed before the header.
    if (AppScope *scope = AppScope::current())
        m_locale = scope->read<LocaleState>();

    // The function is tested before it is called, since it may be unset. The result goes to the
    // hero's constructor, so a later change of the setting does not affect this header.
    const bool reduceMotion = hooks().reduceMotion && hooks().reduceMotion();
    m_hero = new DiscoverHero(reduceMotion, this);

    // The search row: field, artists, AI search, flow timer, search.
    m_row = new SearchFieldRow(QStringLiteral("discover"), this);
    m_field = m_row->field();
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(kFieldFontSize);
    m_field->setFont(fieldFont);
    m_submitAction = new QAction(m_field);
    m_submitAction->setObjectName(QStringLiteral("discoverSubmitAction"));
    m_field->addAction(m_submitAction, QLineEdit::TrailingPosition);
    m_artistsButton = toolButton(Icons::Person, QStringLiteral("discoverArtistsButton"), m_row);
    m_row->addLeadingButton(m_artistsButton);
    m_focusButton = toolButton(Icons::Timer, QStringLiteral("discoverFocusTimerButton"), m_row);
    // The row builds its own layout, so the timer button is slotted in at the search button's
    // index, which pushes search one place to the right.
    if (auto *box = qobject_cast<QHBoxLayout *>(m_row->layout()))
        box->insertWidget(box->indexOf(m_row->searchButton()), m_focusButton);
    // Qt's default Tab order follows creation, and this button was made after the row's own ones.
    // Relinking it between AI search and search makes the keyboard order match the visible order.
    setTabOrder(m_row->aiButton(), m_focusButton);
    setTabOrder(m_focusButton, m_row->searchButton());

    // The shortcut chips.
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("discoverShortcutChips"));
    auto *flow = new FlowLayout(m_chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_forYouChip = chip(Icons::Heart, QStringLiteral("discoverForYouChip"), m_chips);
    m_communityChip = chip(Icons::Queue, QStringLiteral("discoverCommunityChip"), m_chips);
    m_neloChip = chip(Icons::AutoAwesome, QStringLiteral("discoverNeloChip"), m_chips);
    flow->addWidget(m_forYouChip);
    flow->addWidget(m_communityChip);
    flow->addWidget(m_neloChip);
    setTabOrder(m_row->searchButton(), m_forYouChip);
    setTabOrder(m_forYouChip, m_communityChip);
    setTabOrder(m_communityChip, m_neloChip);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(12);
    column->addWidget(m_hero);
    auto *inset = new QVBoxLayout();
    inset->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    inset->setSpacing(12);
    inset->addWidget(m_row);
    inset->addWidget(m_chips);
    column->addLayout(inset);

    connect(m_field, &QLineEdit::returnPressed, this, [this]() { submitText(m_field->text()); });
    connect(m_submitAction, &QAction::triggered, this, [this]() { submitText(m_field->text()); });
    connect(m_artistsButton, &QAbstractButton::clicked, this, &DiscoverHeader::openArtists);
    connect(m_row->aiButton(), &QAbstractButton::clicked, this, [this]() { openSearch(true); });
    connect(m_row->searchButton(), &QAbstractButton::clicked, this, [this]() { openSearch(false); });
    connect(m_focusButton, &QAbstractButton::clicked, this, [this]() { open(&Hooks::openFocusTimer); });
    connect(m_forYouChip, &QAbstractButton::clicked, this, [this]() { open(&Hooks::openForYou); });
    connect(m_communityChip, &QAbstractButton::clicked, this, [this]() { open(&Hooks::openCommunityPlaylists); });
    connect(m_neloChip, &QAbstractButton::clicked, this, [this]() { open(&Hooks::openNelo); });

    // This must come after all widgets exist, because restyle() uses them without null checks. It
    // also sets the initial visibility of the optional buttons.
    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

ClmButton *DiscoverHeader::aiSearchButton() const { return m_row->aiButton(); }

ClmButton *DiscoverHeader::searchButton() const { return m_row->searchButton(); }

// Walks the chips from last to first and skips hidden ones, so the page links its controls after
// one that can take focus. With no chip showing, the search button is the end. The answer can
// change after a restyle.
QWidget *DiscoverHeader::lastInTabOrder() const
{
    for (ClmButton *b : {m_neloChip, m_communityChip, m_forYouChip})
        if (!b->isHidden())
            return b;
    return m_row->searchButton();
}

// The text is passed on as typed, blank or with outer spaces, unlike the page openers below, which
// trim it.
void DiscoverHeader::submitText(const QString &text)
{
    if (m_submit)
        m_submit(text);
}

// The page is created only once a navigator is found; without one the click has no effect.
void DiscoverHeader::openSearch(bool ai)
{
    // Blank text too: the search page then waits for a query.
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new SearchScreen(m_field->text().trimmed(), ai)));
}

void DiscoverHeader::openArtists()
{
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new ArtistHubScreen(m_field->text().trimmed())));
}

// Takes a pointer to a Hooks member, so one function serves the timer button and the three chips.
// The hook is looked up at click time, which means a replaced opener takes effect at once and a
// cleared one is ignored. The header itself is passed as the context.
void DiscoverHeader::open(std::function<void(QWidget *)> Hooks::*opener)
{
    const std::function<void(QWidget *)> &fn = hooks().*opener;
    if (fn)
        fn(this);
}

void DiscoverHeader::restyle()
{
    const AppStrings s = m_locale ? m_locale->s() : AppStrings();
    m_hero->restyle(s);
    m_row->restyle(s);
    m_submitAction->setIcon(Icons::icon(Icons::Search, ClmColors::mutedInk(), 20));
    m_submitAction->setText(s.t(QStringLiteral("discover.search_title")));
    m_submitAction->setToolTip(m_submitAction->text());

    // These buttons show only an icon, so the tooltip and the accessible name are what tell users
    // and screen readers their purpose.
    const auto label = [](ClmButton *button, const QString &text) {
        button->setToolTip(text);
        button->setAccessibleName(text);
    };
    label(m_artistsButton, s.t(QStringLiteral("artists.title")));
    label(m_focusButton, s.t(QStringLiteral("focus.title")));
    for (ClmButton *b : {m_artistsButton, m_row->aiButton(), m_focusButton, m_row->searchButton()})
        tone(b, b == m_row->aiButton() ? ClmColors::accent : ClmColors::fg);

    // A copy of the application font is changed, so the family follows the application while size
    // and weight stay fixed for the chips.
    QFont chipFont = QApplication::font();
    chipFont.setPixelSize(13);
    chipFont.setWeight(QFont::DemiBold);
    const auto chipText = [&](ClmButton *button, const QString &text) {
        button->setText(text);
        button->setAccessibleName(text);
        button->setTextFont(chipFont);
        button->setFill(ClmColors::elevated);
        button->setColor(ClmColors::fg);
    };
    chipText(m_forYouChip, s.t(QStringLiteral("foryou.title")));
    chipText(m_communityChip, s.t(QStringLiteral("discover.community_playlists")));
    chipText(m_neloChip, s.t(QStringLiteral("nelo.title")));

    // Pages that nobody provides have no button.
    m_focusButton->setVisible(bool(hooks().openFocusTimer));
    m_forYouChip->setVisible(bool(hooks().openForYou));
    m_communityChip->setVisible(bool(hooks().openCommunityPlaylists));
    m_neloChip->setVisible(bool(hooks().openNelo));
    // isHidden() reports only a widget's own flag, whereas isVisible() would be false for every
    // chip until the window is shown, as during construction. Hiding the empty container also
    // keeps the column from spending spacing on it.
    m_chips->setVisible(!m_forYouChip->isHidden() || !m_communityChip->isHidden() || !m_neloChip->isHidden());
}
