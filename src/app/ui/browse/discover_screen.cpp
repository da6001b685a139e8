#include "ui/browse/discover_screen.h"

#include "platform/fire_and_forget.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/navigator.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/search_field_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

DiscoverScreen::DiscoverScreen(QWidget *parent) : TabPage(QStringLiteral("discover.title"), QStringLiteral("discover.subtitle"), parent)
{
    setObjectName(QStringLiteral("DiscoverScreen"));
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("discoverSearchField"));
    m_field->setMaximumWidth(720);
    SearchFieldStyle::apply(m_field);
    m_aiButton = new ClmButton(Icons::AutoAwesome, this);
    m_aiButton->setObjectName(QStringLiteral("discoverAiButton"));
    m_aiButton->setFocusPolicy(Qt::StrongFocus);
    m_searchButton = new ClmButton(Icons::Search, this);
    m_searchButton->setObjectName(QStringLiteral("discoverSearchButton"));
    m_searchButton->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_field, 1);
    row->addWidget(m_aiButton);
    row->addWidget(m_searchButton);
    row->addStretch(0);
    body()->addLayout(row);
    body()->addStretch(1);
    setTabOrder(m_field, m_aiButton);
    setTabOrder(m_aiButton, m_searchButton);

    connect(m_field, &QLineEdit::returnPressed, this, [this]() { openSearch(false); });
    connect(m_searchButton, &QAbstractButton::clicked, this, [this]() { openSearch(false); });
    connect(m_aiButton, &QAbstractButton::clicked, this, [this]() { openSearch(true); });

    restyle();
    Restyle::follow(this, [this]() { restyle(); });
}

void DiscoverScreen::openSearch(bool ai)
{
    const QString text = m_field->text().trimmed();
    if (text.isEmpty())
        return;
    if (Navigator *nav = Navigator::of(this))
        fireAndForget(nav->push(new SearchScreen(text, ai)));
}

void DiscoverScreen::restyle()
{
    const AppStrings s = strings();
    m_field->setPlaceholderText(s.t(QStringLiteral("discover.search_ph")));
    m_aiButton->setToolTip(s.t(QStringLiteral("discover.ai_search")));
    m_aiButton->setAccessibleName(m_aiButton->toolTip());
    m_searchButton->setToolTip(s.t(QStringLiteral("discover.search_title")));
    m_searchButton->setAccessibleName(m_searchButton->toolTip());
    m_aiButton->setColor(ClmColors::accent);
    m_searchButton->setColor(ClmColors::fg);
}
