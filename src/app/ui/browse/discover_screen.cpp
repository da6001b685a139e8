#include "ui/browse/discover_screen.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/artist_hub_screen.h"
#include "ui/browse/search_field_row.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"

#include <QLineEdit>
#include <QVBoxLayout>

DiscoverScreen::DiscoverScreen(QWidget *parent) : TabPage(QStringLiteral("discover.title"), QStringLiteral("discover.subtitle"), parent)
{
    setObjectName(QStringLiteral("DiscoverScreen"));
    m_row = new SearchFieldRow(QStringLiteral("discover"), this);
    m_row->field()->setMaximumWidth(720);
    m_artistsButton = new ClmButton(Icons::Person, m_row);
    m_artistsButton->setObjectName(QStringLiteral("discoverArtistsButton"));
    m_artistsButton->setFocusPolicy(Qt::StrongFocus);
    m_row->addLeadingButton(m_artistsButton);
    body()->addWidget(m_row);
    body()->addStretch(1);

    connect(m_row->field(), &QLineEdit::returnPressed, this, [this]() { openSearch(false); });
    connect(m_row->searchButton(), &QAbstractButton::clicked, this, [this]() { openSearch(false); });
    connect(m_row->aiButton(), &QAbstractButton::clicked, this, [this]() { openSearch(true); });
    connect(m_artistsButton, &QAbstractButton::clicked, this, &DiscoverScreen::openArtists);

    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

QLineEdit *DiscoverScreen::searchField() const { return m_row->field(); }

ClmButton *DiscoverScreen::aiButton() const { return m_row->aiButton(); }

ClmButton *DiscoverScreen::searchButton() const { return m_row->searchButton(); }

void DiscoverScreen::openSearch(bool ai)
{
    const QString text = m_row->field()->text().trimmed();
    if (text.isEmpty())
        return;
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new SearchScreen(text, ai)));
}

void DiscoverScreen::openArtists()
{
    // Blank text too: the artist search page then waits for a name.
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new ArtistHubScreen(m_row->field()->text().trimmed())));
}

void DiscoverScreen::restyle()
{
    const AppStrings s = strings();
    m_row->restyle(s);
    m_artistsButton->setToolTip(s.t(QStringLiteral("artists.title")));
    m_artistsButton->setAccessibleName(m_artistsButton->toolTip());
    m_artistsButton->setColor(ClmColors::fg);
}
