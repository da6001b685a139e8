#pragma once
#include "l10n/app_strings.h"

#include <QWidget>

class ClmButton;
class QHBoxLayout;
class QLineEdit;

// The catalogue search row: a rounded field, then the AI search (sparkle)
// and the search buttons. The owner connects the field and the buttons and
// calls restyle() with its texts after a language or palette change.
class SearchFieldRow : public QWidget {
    Q_OBJECT
public:
    // `namePrefix` starts the children's object names ("" gives
    // "searchField", "aiSearchButton", "searchButton").
    explicit SearchFieldRow(const QString &namePrefix, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    ClmButton *aiButton() const { return m_aiButton; }
    ClmButton *searchButton() const { return m_searchButton; }

    // Puts `button` (the row takes it) right after the field, before the
    // AI and search buttons, in the layout and in the Tab order.
    void addLeadingButton(ClmButton *button);

    // Both buttons on or off (the field stays on).
    void setButtonsEnabled(bool enabled);

    // The placeholder, tooltips and colours.
    void restyle(const AppStrings &s);

private:
    QHBoxLayout *m_row;
    QLineEdit *m_field;
    ClmButton *m_aiButton;
    ClmButton *m_searchButton;
};
