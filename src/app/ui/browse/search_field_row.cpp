/*
 * Lays out a search field and its buttons in one line and keeps the Tab order equal to the order
 * on screen. The constructor makes and names the children; their texts and the buttons' colours
 * come only with restyle(), so the row needs that call before it is complete.
 */
#include "ui/browse/search_field_row.h"

#include "ui/kit/clm_colors.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/search_field_style.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace {
// "searchField" under an empty prefix, "discoverSearchField" under "discover".
QString nameOf(const QString &prefix, const QString &name)
{
    return prefix.isEmpty() ? name : prefix + name.left(1).toUpper() + name.mid(1);
}
} // namespace

SearchFieldRow::SearchFieldRow(const QString &namePrefix, QWidget *parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    QHBoxLayout *row = m_row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_field = new QLineEdit(this);
    m_field->setObjectName(nameOf(namePrefix, QStringLiteral("searchField")));
    SearchFieldStyle::apply(m_field);
    m_aiButton = new ClmButton(Icons::AutoAwesome, this);
    m_aiButton->setObjectName(nameOf(namePrefix, QStringLiteral("aiSearchButton")));
    m_aiButton->setFocusPolicy(Qt::StrongFocus);
    m_searchButton = new ClmButton(Icons::Search, this);
    m_searchButton->setObjectName(nameOf(namePrefix, QStringLiteral("searchButton")));
    m_searchButton->setFocusPolicy(Qt::StrongFocus);
    // Only the field has a stretch factor, so it takes the spare width until it reaches its
    // maximum.
    row->addWidget(m_field, 1);
    row->addWidget(m_aiButton);
    row->addWidget(m_searchButton);
    // Takes what is left when the field is held to a maximum width.
    row->addStretch(0);
    setTabOrder(m_field, m_aiButton);
    setTabOrder(m_aiButton, m_searchButton);
}

// The place is looked up from the AI button: at index 1 it gives way to the new button and moves
// to 2. The parent is set first, because a Tab order can only link widgets of the same window.
void SearchFieldRow::addLeadingButton(ClmButton *button)
{
    button->setParent(this);
    m_row->insertWidget(m_row->indexOf(m_aiButton), button);
    setTabOrder(m_field, button);
    setTabOrder(button, m_aiButton);
}

void SearchFieldRow::setButtonsEnabled(bool enabled)
{
    m_aiButton->setEnabled(enabled);
    m_searchButton->setEnabled(enabled);
}

void SearchFieldRow::restyle(const AppStrings &s)
{
    m_field->setPlaceholderText(s.t(QStringLiteral("discover.search_ph")));
    m_aiButton->setToolTip(s.t(QStringLiteral("discover.ai_search")));
    // Copied from the tooltip, which therefore has to be set first; it gives a screen reader a
    // name for the icon.
    m_aiButton->setAccessibleName(m_aiButton->toolTip());
    m_searchButton->setToolTip(s.t(QStringLiteral("discover.search_title")));
    m_searchButton->setAccessibleName(m_searchButton->toolTip());
    m_aiButton->setColor(ClmColors::accent);
    m_searchButton->setColor(ClmColors::fg);
}
