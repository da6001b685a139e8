#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"

#include <QStringList>
#include <QWidget>

class PlainLabel;
class QLabel;

// The account's social counters and listening report on the Profile tab: a
// row of three figures (following, followers, likes received) and, unless
// the account turned its report off, the report's heading, summary and one
// line of figures. Every figure is the backend's text as sent; a missing or
// mistyped entry reads as 0 or "—".
class ProfileOverview : public QWidget {
    Q_OBJECT
public:
    explicit ProfileOverview(QWidget *parent = nullptr);

    // Shows a reply of the overview request.
    void setReply(const JsonMap &reply);
    void relabel(const AppStrings &strings);
    void restyle();

    // What shows, for tests and the preview.
    QStringList statValues() const;
    bool reportShown() const;
    QString summary() const;
    QString reportLine() const;

private:
    void showReportLine();

    QList<PlainLabel *> m_values;
    QList<QLabel *> m_labels;
    QWidget *m_report = nullptr;
    QLabel *m_reportHeading = nullptr;
    PlainLabel *m_summary = nullptr;
    PlainLabel *m_line = nullptr;
    AppStrings m_strings;
    QString m_total;
    QString m_week;
    QString m_plays;
};
