#pragma once
#include "platform/json.h"

#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class FormField;
class PlainLabel;
class QScrollArea;
class QVBoxLayout;

// The country picker of the sign-up form, the content of a bottom sheet: a
// title, a search field and the countries that match it. Choosing a row
// closes the sheet with that entry. Names come from the backend and are shown
// as plain text. A restyle re-colours it in place; its opener gives it texts
// in a new language (`setTexts`), and the search and the list stay.
class CountrySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightFactor = 0.72;

    CountrySheet(QList<JsonMap> countries, QString title, QString searchHint, QWidget *parent = nullptr);

    // Opens the sheet over the window of `context`; completes with the chosen
    // entry, or none when the sheet was closed otherwise.
    static QCoro::Task<std::optional<JsonMap>> pick(QWidget *context, QList<JsonMap> countries, QString title,
                                                    QString searchHint);
    // The same with a sheet made by the caller (the sheet takes `content`).
    static QCoro::Task<std::optional<JsonMap>> pick(QWidget *context, CountrySheet *content);

    // The title and the search field's hint.
    void setTexts(const QString &title, const QString &searchHint);
    // The name of the sheet's close button (set before it opens, or again later).
    void setCloseName(const QString &name);
    QString title() const;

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
    // The country already chosen in the form (its code): its row is marked
    // and scrolled into view. Empty: none.
    void setCurrentCode(const QString &code);
    QString currentCode() const { return m_currentCode; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void filter();
    void applyColors();
    void scrollToCurrent();

    QList<JsonMap> m_countries;
    FormField *m_search;
    PlainLabel *m_heading;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_rowWidgets;
    QScrollArea *m_scroll;
    QString m_currentCode;
    QString m_closeName = QStringLiteral("Close");
};
