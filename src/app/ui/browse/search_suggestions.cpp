/*
 * Shows suggestions in a fixed pool of painted rows that are refilled and hidden, so typing
 * creates no widgets. A new list is cut to the pool's size and stored, and the row at each
 * position takes the entry at the same position. A click looks that position up again in the
 * stored list and emits the entry, so the rows and the stored list must keep the same order.
 */
#include "ui/browse/search_suggestions.h"

#include "ui/browse/search_results.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/player_style.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// One dense suggestion row, painted: icon, title, muted subtitle.
class SuggestionRow : public QAbstractButton {
public:
    static constexpr int kHeight = 44;

    explicit SuggestionRow(QWidget *parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; the underMouse() test in
        // paintEvent() depends on that.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void fill(bool artist, QString title, QString subtitle)
    {
        m_artist = artist;
        m_title = std::move(title);
        m_subtitle = std::move(subtitle);
        setAccessibleName(m_title);
        update();
    }
    QString titleText() const { return m_title; }
    QString subtitleText() const { return m_subtitle; }

    QSize sizeHint() const override { return {240, kHeight}; }

protected:
    // Turns Return and Enter into a click and stops there; other keys, Space among them, are left
    // to the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (underMouse() || isDown()) {
            QColor hover = ClmColors::fg;
            hover.setAlphaF(isDown() ? 0.12 : 0.06);
            p.setPen(Qt::NoPen);
            p.setBrush(hover);
            p.drawRoundedRect(box, 10, 10);
        }
        // The ring sits 1.5 px inside the widget, so its 2 px pen, half on each side of the line,
        // is not clipped at the edge.
        if (hasFocus()) {
            p.setPen(QPen(ClmColors::accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
        }
        const QRectF icon(8, (height() - 20) / 2.0, 20, 20);
        Icons::paint(p, icon, m_artist ? Icons::Person : Icons::MusicNote, ClmColors::mutedInk());
        const int left = 40;
        // A row 240 wide leaves 240 - 40 - 8 = 192 for text; below 48 the width is held at 0
        // instead of going negative.
        const int width = qMax(0, this->width() - left - 8);
        QFont titleFont = PlayerStyle::font(14, QFont::Medium);
        QFont subFont = PlayerStyle::font(12);
        p.setFont(titleFont);
        p.setPen(ClmColors::fg);
        p.drawText(QRect(left, 4, width, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, width));
        p.setFont(subFont);
        p.setPen(ClmColors::mutedInk());
        p.drawText(QRect(left, 23, width, 17), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, width));
    }

private:
    bool m_artist = false;
    QString m_title;
    QString m_subtitle;
};

SearchSuggestions::SearchSuggestions(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchSuggestions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < kMaxShown; ++i) {
        auto *row = new SuggestionRow(this);
        row->setObjectName(QStringLiteral("suggestion%1").arg(i));
        row->hide();
        column->addWidget(row);
        m_rows.append(row);
        // The lambda keeps the index, not the entry, because the row is refilled with other
        // suggestions later.
        connect(row, &QAbstractButton::clicked, this, [this, i]() {
            if (i < m_suggestions.size())
                Q_EMIT picked(m_suggestions.at(i));
        });
    }
    // Colours are read while painting, so a repaint is enough to pick up new ones.
    Restyle::follow(this, [this]() {
        for (SuggestionRow *row : std::as_const(m_rows))
            row->update();
    });
    hide();
}

void SearchSuggestions::setSuggestions(const QList<JsonMap> &suggestions)
{
    // Nine suggestions are cut to six; two stay two, and the loop below hides rows 2 to 5.
    m_suggestions = suggestions.mid(0, kMaxShown);
    for (int i = 0; i < m_rows.size(); ++i) {
        SuggestionRow *row = m_rows.at(i);
        if (i >= m_suggestions.size()) {
            row->hide();
            continue;
        }
        const JsonMap &s = m_suggestions.at(i);
        const QString kind = SearchResults::textOf(s.value(QStringLiteral("kind")));
        QString sub = SearchResults::textOf(s.value(QStringLiteral("sub")));
        if (sub.isEmpty())
            sub = kind;
        row->fill(kind == QLatin1String("artist"), SearchResults::textOf(s.value(QStringLiteral("text"))), sub);
        row->show();
    }
    setVisible(!m_suggestions.isEmpty());
    // The number of visible rows may have changed, so the surrounding layout has to ask for the
    // size again.
    updateGeometry();
}

int SearchSuggestions::shownCount() const { return int(m_suggestions.size()); }

// The bound is the pool, not the shown count: with two suggestions, index 5 still gives a row, but
// a hidden one.
QWidget *SearchSuggestions::row(int index) const { return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr; }
