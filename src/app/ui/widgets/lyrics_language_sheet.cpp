/*
 * Builds a title above a scrolling column of rows and turns a click into the result of a
 * coroutine. A clicked row calls choose with its code, which closes the enclosing BottomSheet with
 * that code. The close ends the wait in pick, which hands the code to its caller. The sheet itself
 * stores no selection.
 */
#include "ui/widgets/lyrics_language_sheet.h"

#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/plain_label.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A dense row: the label and, when chosen, a check at its end.
class LanguageRow : public QAbstractButton {
public:
    // The mark is fixed at construction. The button is not checkable, so a click reports the
    // choice without toggling anything in the row.
    LanguageRow(const QString &label, bool checked, QWidget *parent) : QAbstractButton(parent), m_checked(checked)
    {
        setText(label);
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(label);
    }
    bool marked() const { return m_checked; }
    QSize sizeHint() const override { return {240, 40}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || hasFocus())
            p.fillRect(rect(), QColor(ClmColors::fg.red(), ClmColors::fg.green(), ClmColors::fg.blue(), 20));
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(ClmColors::fg);
        // The right inset of 48 keeps the label clear of the check, which starts 40 from the edge.
        // In a row 240 wide the text ends at 192 and the check spans 200 to 220.
        p.drawText(rect().adjusted(20, 0, -48, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        if (m_checked)
            Icons::paint(p, QRectF(width() - 40, height() / 2.0 - 10, 20, 20), Icons::Check, ClmColors::accent);
    }

private:
    bool m_checked;
};
} // namespace

LyricsLanguageSheet::LyricsLanguageSheet(const QString &title, const QList<Entry> &entries, const QString &checked,
                                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("lyricsLanguageSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    m_title = new PlainLabel(title, this);
    m_title->setObjectName(QStringLiteral("lyricsLanguageTitle"));
    m_title->setContentsMargins(20, 4, 20, 8);
    QFont tf = m_title->font();
    tf.setPixelSize(16);
    tf.setWeight(QFont::Bold);
    m_title->setFont(tf);
    column->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the viewport unfilled so that the sheet's background can show behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const Entry &entry : entries) {
        // When no entry's code equals the checked one, no row is marked.
        auto *row = new LanguageRow(entry.second, entry.first == checked, list);
        row->setObjectName(QStringLiteral("lyricsLang_") + entry.first);
        // Copied and captured by value, since the handler runs long after the loop and the
        // caller's list may be gone.
        const QString code = entry.first;
        connect(row, &QAbstractButton::clicked, this, [this, code]() { choose(code); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

QString LyricsLanguageSheet::title() const { return m_title->text(); }

void LyricsLanguageSheet::choose(const QString &code)
{
    // Without an enclosing BottomSheet a click has no effect.
    if (BottomSheet *sheet = BottomSheet::of(this))
        sheet->close(code);
}

QCoro::Task<std::optional<QString>> LyricsLanguageSheet::pick(QWidget *context, LyricsLanguageSheet *sheet)
{
    BottomSheet::Options options;
    options.heightFactor = 0.6;
    options.background = ClmColors::elevated;
    const QVariant result = co_await BottomSheet::showModal(context, sheet, options);
    // The type is tested rather than the text, so a string result counts as a pick even when
    // empty; anything else becomes nullopt.
    if (result.typeId() == QMetaType::QString)
        co_return result.toString();
    co_return std::nullopt;
}
