/*
 * Builds the figures and the report block once, then only rewrites their texts, so a new reply,
 * language or palette never replaces a widget. setReply() reads the backend's map defensively and
 * keeps the three report figures as strings. relabel() keeps the translations. Both end in
 * showReportLine(), which joins the two, so they may come in either order and as often as needed.
 */
#include "ui/profile/profile_overview.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/ink.h"
#include "ui/kit/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const QString kNoFigure = QStringLiteral("\u2014");

// An entry that must be a map; anything else reads as an empty one.
JsonMap mapIn(const JsonMap &map, const QString &key)
{
    const JsonValue value = map.value(key);
    return value.isMap() ? value.toMap() : JsonMap();
}

// A count as the backend wrote it; 0 when it is not a number.
QString countIn(const JsonMap &map, const QString &key)
{
    // A number sent as a string, such as "12", is not a number here and reads as 0, like a missing
    // entry.
    const JsonValue value = map.value(key);
    return Json::isNumber(value) ? Json::textForm(value) : QStringLiteral("0");
}

// The `label` text of a figure; "—" when there is none.
QString labelOf(const JsonMap &figure)
{
    const JsonValue value = figure.value(QStringLiteral("label"));
    return value.isString() ? value.toString() : kNoFigure;
}

// In the order of the cells: the index picks the key here, the label in m_labels and the figure in
// m_values, which setReply() fills in the same order.
const char *const kStatKeys[] = {"me.following", "me.followers", "me.likes"};
} // namespace

ProfileOverview::ProfileOverview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileOverview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *stats = new QHBoxLayout();
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(8);
    for (int i = 0; i < 3; ++i) {
        auto *cell = new QVBoxLayout();
        cell->setSpacing(2);
        auto *value = new PlainLabel(this);
        value->setObjectName(QStringLiteral("overviewValue%1").arg(i));
        value->setAlignment(Qt::AlignHCenter);
        value->setElideMode(Qt::ElideRight);
        value->setText(QStringLiteral("0"));
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setFont(Fonts::font(Fonts::poppins(), 12));
        cell->addWidget(value);
        cell->addWidget(label);
        // Equal stretch gives the three cells the same width whatever their figures are; a figure
        // too long for its cell is elided.
        stats->addLayout(cell, 1);
        m_values.append(value);
        m_labels.append(label);
    }
    column->addLayout(stats);

    // The report has a widget of its own so that setReply() can hide heading, summary and line in
    // one step.
    m_report = new QWidget(this);
    m_report->setObjectName(QStringLiteral("overviewReport"));
    auto *report = new QVBoxLayout(m_report);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(6);
    m_reportHeading = new QLabel(m_report);
    m_reportHeading->setTextFormat(Qt::PlainText);
    m_summary = new PlainLabel(m_report);
    m_summary->setObjectName(QStringLiteral("overviewSummary"));
    m_summary->setWordWrap(true);
    m_summary->setFont(Fonts::font(Fonts::poppins(), 13));
    m_line = new PlainLabel(m_report);
    m_line->setObjectName(QStringLiteral("overviewLine"));
    m_line->setWordWrap(true);
    m_line->setFont(Fonts::font(Fonts::poppins(), 14, QFont::Medium));
    report->addWidget(m_reportHeading);
    report->addWidget(m_summary);
    report->addWidget(m_line);
    column->addWidget(m_report);

    // Set before relabel(), which already composes the report line from them.
    m_total = m_week = kNoFigure;
    m_plays = QStringLiteral("0");
    relabel(m_strings);
    restyle();
}

void ProfileOverview::setReply(const JsonMap &reply)
{
    const JsonMap social = mapIn(reply, QStringLiteral("social"));
    m_values[0]->setText(countIn(social, QStringLiteral("following")));
    m_values[1]->setText(countIn(social, QStringLiteral("followers")));
    m_values[2]->setText(countIn(social, QStringLiteral("likes_received")));

    const JsonValue summary = reply.value(QStringLiteral("summary"));
    m_summary->setText(summary.isString() ? summary.toString() : QString());
    // An empty summary is hidden so that it leaves no gap between the heading and the line.
    m_summary->setVisible(!m_summary->text().isEmpty());

    const JsonMap listen = mapIn(reply, QStringLiteral("listen"));
    // Only the boolean false hides the report.
    const JsonValue enabled = listen.value(QStringLiteral("enabled"));
    // A missing entry, null or the number 0 is not a boolean, so the report stays visible for
    // them.
    m_report->setVisible(!(enabled.isBool() && !enabled.toBool()));
    m_total = labelOf(mapIn(listen, QStringLiteral("total")));
    m_week = labelOf(mapIn(listen, QStringLiteral("week")));
    m_plays = countIn(listen, QStringLiteral("plays"));
    showReportLine();
}

void ProfileOverview::relabel(const AppStrings &strings)
{
    // Kept because setReply() composes the report line later without being handed the translations
    // again.
    m_strings = strings;
    for (int i = 0; i < 3; ++i)
        m_labels[i]->setText(strings.t(QString::fromLatin1(kStatKeys[i])));
    m_reportHeading->setText(strings.t(QStringLiteral("me.report")));
    // The display font is chosen with the text in hand, so the text has to be set first.
    m_reportHeading->setFont(Fonts::display(18, m_reportHeading->text()));
    for (PlainLabel *value : std::as_const(m_values))
        value->setFont(Fonts::display(20, value->text()));
    showReportLine();
}

void ProfileOverview::restyle()
{
    for (PlainLabel *value : std::as_const(m_values))
        Ink::set(value, ClmColors::accent);
    for (QLabel *label : std::as_const(m_labels))
        Ink::set(label, ClmColors::mutedInk());
    Ink::set(m_reportHeading, ClmColors::fg);
    Ink::set(m_summary, ClmColors::mutedInk());
    Ink::set(m_line, ClmColors::fg);
}

// With "3 h" in m_total, no week figure and "42" in m_plays, the line reads: total label, ": 3 h",
// a middle dot, week label, ": —", a middle dot, "42". The plays figure has no label.
void ProfileOverview::showReportLine()
{
    const QString sep = QStringLiteral(" \u00b7 ");
    m_line->setText(m_strings.t(QStringLiteral("me.kpi.total")) + QStringLiteral(": ") + m_total + sep
                    + m_strings.t(QStringLiteral("me.kpi.week")) + QStringLiteral(": ") + m_week + sep + m_plays);
}

QStringList ProfileOverview::statValues() const
{
    QStringList values;
    for (PlainLabel *value : m_values)
        values.append(value->text());
    return values;
}

// isHidden() tells only whether the report itself was hidden; isVisible() would also be false
// while a parent is not on screen.
bool ProfileOverview::reportShown() const { return !m_report->isHidden(); }

QString ProfileOverview::summary() const { return m_summary->text(); }

QString ProfileOverview::reportLine() const { return m_line->text(); }
