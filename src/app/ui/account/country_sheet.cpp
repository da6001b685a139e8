/*
 * Shows a searchable list of countries in a bottom sheet and hands back the entry the user picks.
 * The constructor builds one row for each entry, and a row's position in m_rowWidgets is also its
 * position in m_countries, so filtering, listing and choosing all rely on that shared index.
 * Searching hides rows instead of removing them, which keeps the index valid. A click closes the
 * surrounding sheet with the entry as its result, and pick(), waiting on that sheet, turns the
 * result into an optional.
 */
#include "ui/account/country_sheet.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/fonts.h"
#include "ui/kit/navigator.h"
#include "ui/kit/painting.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/form_field.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A missing field and a JSON null both read as an empty string, so callers need only one isEmpty()
// test.
QString textOf(const JsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QString();
    return Json::textForm(value);
}

// One country: its flag and name, the code under it.
class CountryRow : public QAbstractButton {
public:
    CountryRow(const JsonMap &entry, QWidget *parent) : QAbstractButton(parent)
    {
        m_title = CountrySheet::rowTitle(entry);
        m_code = textOf(entry.value(QStringLiteral("code")));
        setText(m_title);
        setAccessibleName(m_title);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(52);
    }

    QString code() const { return m_code; }
    void setCurrent(bool current)
    {
        // setCurrentCode() calls this on each row, so rows whose mark stays the same skip the
        // repaint.
        if (current == m_current)
            return;
        m_current = current;
        setProperty("current", current);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Painting::withAlpha(ClmColors::accent, 0.10));
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 10, 10);
        }
        // The fixed height of 52 less 7 above and below leaves 38, which is the 22 of the title
        // line plus the 16 of the code line.
        QRect inner = rect().adjusted(16, 7, -16, -7);
        if (m_current) {
            const int mark = 20;
            Icons::paint(p, QRectF(inner.right() - mark, rect().center().y() - mark / 2.0, mark, mark), Icons::Check,
                         ClmColors::accent);
            // The text gives up the mark's 20 pixels and a gap of 8, so a long name is elided
            // before it reaches the check mark.
            inner.setRight(inner.right() - mark - 8);
        }
        p.setPen(m_current ? ClmColors::accent : ClmColors::fg);
        p.setFont(Fonts::font(Fonts::poppins(), 14, QFont::Medium));
        p.drawText(QRect(inner.left(), inner.top(), inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(m_title, Qt::ElideRight, inner.width()));
        p.setPen(ClmColors::muted);
        p.setFont(Fonts::font(Fonts::poppins(), 11));
        p.drawText(QRect(inner.left(), inner.top() + 22, inner.width(), 16), Qt::AlignLeft | Qt::AlignVCenter, m_code);
    }

private:
    QString m_title;
    QString m_code;
    bool m_current = false;
};
} // namespace

CountrySheet::CountrySheet(QList<JsonMap> countries, QString title, QString searchHint, QWidget *parent)
    : QWidget(parent), m_countries(std::move(countries)), m_search(new FormField(this))
{
    setObjectName(QStringLiteral("countrySheet"));
    // A column of readable width in the middle of the sheet.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 4, 24, 0);
    auto *holder = new QWidget(this);
    holder->setMaximumWidth(560);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    outer->addStretch(1);
    // With stretch 100 against 1 on either side the holder takes nearly all the width until it
    // reaches its maximum of 560; the side stretches then share the rest and keep it centred.
    outer->addWidget(holder, 100);
    outer->addStretch(1);

    m_heading = new PlainLabel(holder);
    m_heading->setObjectName(QStringLiteral("countrySheetTitle"));
    m_heading->setFont(Fonts::font(Fonts::poppins(), 18, QFont::DemiBold));
    column->addWidget(m_heading);

    // The field was created in the initialiser list, before the holder existed, so it moves under
    // the holder here.
    m_search->setParent(holder);
    m_search->setLabel(QString());
    m_search->setIcon(Icons::Search);
    m_search->edit()->setObjectName(QStringLiteral("countrySearch"));
    column->addWidget(m_search);
    // Needs both the heading and the search field, so it comes after they are set up.
    setTexts(title, searchHint);

    auto *scroll = new QScrollArea(holder);
    m_scroll = scroll;
    // The list scrolls inside whatever height the sheet is given.
    scroll->setMinimumHeight(0);
    // Ignoring the vertical size hint keeps a long list from asking the sheet for its full height.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 12);
    m_rows->setSpacing(0);
    for (int i = 0; i < m_countries.size(); ++i) {
        auto *row = new CountryRow(m_countries.at(i), list);
        // The index is captured by value and stays right because m_countries is not changed after
        // construction.
        connect(row, &QAbstractButton::clicked, this, [this, i]() {
            if (BottomSheet *sheet = BottomSheet::of(this))
                sheet->close(QVariant::fromValue(m_countries.at(i)));
        });
        m_rows->addWidget(row);
        m_rowWidgets.append(row);
    }
    // Takes up the spare height when few rows match, so they stay together at the top.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(m_search, &FormField::textChanged, this, [this]() { filter(); });
    Restyle::follow(this, [this]() { applyColors(); });
    applyColors();
}

void CountrySheet::setTexts(const QString &title, const QString &searchHint)
{
    m_heading->setText(title);
    m_search->edit()->setPlaceholderText(searchHint);
    m_search->edit()->setAccessibleName(searchHint);
}

// Before the sheet opens the name is only stored, and pick() copies it into the options; once a
// sheet surrounds the content the name is passed on at once.
void CountrySheet::setCloseName(const QString &name)
{
    m_closeName = name;
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->setCloseName(name);
}

QString CountrySheet::title() const { return m_heading->text(); }

void CountrySheet::applyColors()
{
    QPalette pal = m_heading->palette();
    pal.setColor(QPalette::WindowText, ClmColors::fg);
    m_heading->setPalette(pal);
    // Rows read their colours while painting, so a repaint is enough to re-colour them.
    for (QWidget *row : std::as_const(m_rowWidgets))
        row->update();
}

QCoro::Task<std::optional<JsonMap>> CountrySheet::pick(QWidget *context, QList<JsonMap> countries, QString title,
                                                       QString searchHint)
{
    co_return co_await pick(context, new CountrySheet(std::move(countries), std::move(title), std::move(searchHint)));
}

// The content must not be null: its close name is read before the sheet opens.
QCoro::Task<std::optional<JsonMap>> CountrySheet::pick(QWidget *context, CountrySheet *content)
{
    BottomSheet::Options options;
    options.heightFactor = kHeightFactor;
    options.background = ClmColors::elevated;
    options.closeName = content->m_closeName;
    const QVariant result = co_await BottomSheet::showModal(context, content, options);
    // The exact type is required as well as convertibility, so a result of another type that could
    // be converted to a map still counts as no choice.
    if (result.canConvert<JsonMap>() && result.typeId() == qMetaTypeId<JsonMap>())
        co_return result.value<JsonMap>();
    co_return std::nullopt;
}

// For example, the query " FR " becomes "fr" and finds the name "France". The flag is not
// searched.
bool CountrySheet::matches(const JsonMap &entry, const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return textOf(entry.value(QStringLiteral("name"))).toLower().contains(q) ||
           textOf(entry.value(QStringLiteral("code"))).toLower().contains(q);
}

// The final trim removes the leading space left when there is no flag: an empty flag and "France"
// give "France".
QString CountrySheet::rowTitle(const JsonMap &entry)
{
    QString name = textOf(entry.value(QStringLiteral("name")));
    if (name.isEmpty())
        name = textOf(entry.value(QStringLiteral("code")));
    return (textOf(entry.value(QStringLiteral("flag"))) + QLatin1Char(' ') + name).trimmed();
}

// Asks isHidden() rather than isVisible(), since a row inside a sheet that is not yet on screen is
// not visible although the filter has kept it.
QList<JsonMap> CountrySheet::shownEntries() const
{
    QList<JsonMap> shown;
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        if (!m_rowWidgets.at(i)->isHidden())
            shown.append(m_countries.at(i));
    return shown;
}

// Counts only the rows left by the filter: with A hidden out of A, B and C, index 1 clicks C. An
// index outside the shown rows does nothing.
void CountrySheet::choose(int index)
{
    int n = 0;
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        if (row->isHidden())
            continue;
        if (n++ == index) {
            static_cast<QAbstractButton *>(row)->click();
            return;
        }
    }
}

void CountrySheet::filter()
{
    const QString query = m_search->text();
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        m_rowWidgets.at(i)->setHidden(!matches(m_countries.at(i), query));
}

// The casts to CountryRow hold because the constructor puts nothing else into m_rowWidgets. An
// empty code clears the mark everywhere, even on rows that have no code themselves.
void CountrySheet::setCurrentCode(const QString &code)
{
    m_currentCode = code;
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        auto *r = static_cast<CountryRow *>(row);
        r->setCurrent(!code.isEmpty() && r->code() == code);
    }
    scrollToCurrent();
}

void CountrySheet::scrollToCurrent()
{
    if (m_currentCode.isEmpty())
        return;
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        if (!row->isHidden() && static_cast<CountryRow *>(row)->code() == m_currentCode) {
            // The row's position is read from its present geometry, so the list is given its size
            // first.
            if (m_scroll->widget())
                m_scroll->widget()->adjustSize();
            m_scroll->ensureWidgetVisible(row, 0, row->height());
            return;
        }
    }
}

void CountrySheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The sheet takes the focus when it opens; typing goes to the search.
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->setFocusProxy(m_search->edit());
    m_search->edit()->setFocus(Qt::PopupFocusReason);
    // A code set before the sheet opened was scrolled to without the final geometry, so the
    // scrolling is repeated here.
    scrollToCurrent();
}

void CountrySheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new height or width changes what fits in the view, so the marked row is brought back into
    // it.
    scrollToCurrent();
}
