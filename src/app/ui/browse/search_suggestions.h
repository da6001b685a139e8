#pragma once
#include "platform/json.h"

#include <QList>
#include <QWidget>

class SuggestionRow;
class QVBoxLayout;

// The suggestions under the search field: at most kMaxShown small rows, each
// a person icon (kind "artist") or a note icon, the suggestion's text and,
// under it, its `sub` (else its kind). The rows are made once and refilled in
// place; a click, Enter or Space on a row reports it.
class SearchSuggestions : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxShown = 6;

    explicit SearchSuggestions(QWidget *parent = nullptr);

    // Shows the first kMaxShown of `suggestions` (hidden when there are none).
    void setSuggestions(const QList<JsonMap> &suggestions);
    const QList<JsonMap> &suggestions() const { return m_suggestions; }
    int shownCount() const;
    // The row widget of shown suggestion `index` (for tests and focus).
    QWidget *row(int index) const;

Q_SIGNALS:
    void picked(const JsonMap &suggestion);

private:
    QList<JsonMap> m_suggestions;
    QList<SuggestionRow *> m_rows;
};
