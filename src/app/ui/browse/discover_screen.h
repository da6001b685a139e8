#pragma once
#include "ui/widgets/tab_page.h"

class ClmButton;
class QLineEdit;
class SearchFieldRow;

// The Discover tab: moods, stations and new music to find. For now its
// search row: a field whose text opens the search page (Enter or the search
// button) or the AI search (the sparkle button), and the person button that
// opens the artist search with the field's text (also when blank).
class DiscoverScreen : public TabPage {
    Q_OBJECT
public:
    explicit DiscoverScreen(QWidget *parent = nullptr);

    QLineEdit *searchField() const;
    ClmButton *aiButton() const;
    ClmButton *searchButton() const;
    ClmButton *artistsButton() const { return m_artistsButton; }

private:
    void openSearch(bool ai);
    void openArtists();
    void restyle();

    SearchFieldRow *m_row;
    ClmButton *m_artistsButton;
};
