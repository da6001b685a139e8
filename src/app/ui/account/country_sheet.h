#pragma once
#include "platform/json.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class QVBoxLayout;

// The country picker of the sign-up form, the content of a bottom sheet: a
// title, a search field and the countries that match it. Choosing a row
// closes the sheet with that entry. Names come from the backend and are shown
// as plain text.
class CountrySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightFactor = 0.72;

    CountrySheet(QList<JsonMap> countries, QString title, QString searchHint, QWidget *parent = nullptr);

    // Opens the sheet over the window of `context`; completes with the chosen
    // entry, or none when the sheet was closed otherwise.
    static QCoro::Task<std::optional<JsonMap>> pick(QWidget *context, QList<JsonMap> countries, QString title,
                                                    QString searchHint);

    // Whether `entry` matches the query (trimmed, lower-cased): an empty query
    // matches all; otherwise the name or code must contain it, in any case.
    static bool matches(const JsonMap &entry, const QString &query);
    // The row's text: the flag, a space, and the name (the code without one).
    static QString rowTitle(const JsonMap &entry);

    FormField *searchField() const { return m_search; }
    // The entries listed now, in order.
    QList<JsonMap> shownEntries() const;
    // Chooses the entry at `index` of the shown list (as a tap on its row).
    void choose(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void filter();

    QList<JsonMap> m_countries;
    FormField *m_search;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_rowWidgets;
};
