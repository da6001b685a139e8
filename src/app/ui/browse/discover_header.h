#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>

class ClmButton;
class DiscoverHero;
class LocaleState;
class QAction;
class QLineEdit;
class SearchFieldRow;

// The top of the Discover tab: the hero, the search row with its tool
// buttons, and the shortcut chips.
//
// The search row: the field (Enter, or the search icon at its end, hands its
// text to `submit`), then the artist search, the AI search, the flow timer
// and the search page. The tool buttons open their page with the field's
// trimmed text, also when it is blank. The chips open the recommendations,
// the community playlists and the assistant.
//
// Pages that other parts of the app provide are opened through hooks(); a
// button or chip whose opener is empty is hidden.
class DiscoverHeader : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the system asks for reduced motion; read once per header,
        // when it is made. Empty: motion is on.
        std::function<bool()> reduceMotion;
        // Each pushes its page on the navigator of `context`.
        std::function<void(QWidget *context)> openFocusTimer;
        std::function<void(QWidget *context)> openForYou;
        std::function<void(QWidget *context)> openCommunityPlaylists;
        std::function<void(QWidget *context)> openNelo;
    };
    static Hooks &hooks();

    // `submit` gets the submitted text (the screen searches, or reloads the
    // feed when it is blank).
    explicit DiscoverHeader(std::function<void(QString)> submit, QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_field; }
    // The search icon at the field's end.
    QAction *submitAction() const { return m_submitAction; }
    DiscoverHero *hero() const { return m_hero; }
    SearchFieldRow *searchRow() const { return m_row; }

    ClmButton *artistsButton() const { return m_artistsButton; }
    ClmButton *aiSearchButton() const;
    ClmButton *focusTimerButton() const { return m_focusButton; }
    ClmButton *searchButton() const;

    ClmButton *forYouChip() const { return m_forYouChip; }
    ClmButton *communityChip() const { return m_communityChip; }
    ClmButton *neloChip() const { return m_neloChip; }

    // The last of the header's controls in the Tab order (the page's own
    // controls follow it).
    QWidget *lastInTabOrder() const;

private:
    void submitText(const QString &text);
    void openSearch(bool ai);
    void openArtists();
    void open(std::function<void(QWidget *)> Hooks::*opener);
    void restyle();

    std::function<void(QString)> m_submit;
    QPointer<LocaleState> m_locale;
    DiscoverHero *m_hero;
    SearchFieldRow *m_row;
    QLineEdit *m_field;
    QAction *m_submitAction;
    ClmButton *m_artistsButton;
    ClmButton *m_focusButton;
    QWidget *m_chips;
    ClmButton *m_forYouChip;
    ClmButton *m_communityChip;
    ClmButton *m_neloChip;
};
