#pragma once
#include "ui/widgets/tab_page.h"

class ClmButton;
class QLineEdit;

// The Discover tab: moods, stations and new music to find. For now its
// search row: a field whose text opens the search page (Enter or the search
// button) or the AI search (the sparkle button).
class DiscoverScreen : public TabPage {
    Q_OBJECT
public:
    explicit DiscoverScreen(QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_field; }
    ClmButton *aiButton() const { return m_aiButton; }
    ClmButton *searchButton() const { return m_searchButton; }

private:
    void openSearch(bool ai);
    void restyle();

    QLineEdit *m_field;
    ClmButton *m_aiButton;
    ClmButton *m_searchButton;
};
