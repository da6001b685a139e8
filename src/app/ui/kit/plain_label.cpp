/*
 * Shows plain text and, once an elide mode or a line limit is set, takes over measuring and
 * painting from QLabel. Size hints, the elision test and painting then rely on layoutLines, which
 * breaks and cuts the text for a given width, so the measured height matches what is drawn.
 * Without either setting, the calls go to QLabel unchanged.
 */
#include "ui/kit/plain_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

PlainLabel::PlainLabel(QWidget *parent) : PlainLabel(QString(), parent) {}

PlainLabel::PlainLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    // The format is fixed before the text arrives, so QLabel does not have to guess whether it
    // holds markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setText(text);
}

void PlainLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    if (mode != Qt::ElideNone)
        setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

void PlainLabel::setMaxLines(int lines)
{
    m_maxLines = qMax(0, lines);
    if (m_maxLines > 0)
        setWordWrap(true);
    updateGeometry();
    update();
}

QStringList PlainLabel::layoutLines(int width, bool *elided) const
{
    *elided = false;
    const QFontMetrics metrics = fontMetrics();
    const QString content = text();
    width = qMax(1, width);
    if (m_maxLines <= 0 || !wordWrap()) {
        // One line: the first line of the text, elided to the width.
        QString line = content;
        // Line breaks become spaces, so the whole text is measured and cut as one line. With a
        // line limit but no word wrap the mode may be ElideNone, and the cut then falls on the
        // right.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = metrics.elidedText(line, m_elide == Qt::ElideNone ? Qt::ElideRight : m_elide, width);
        *elided = shown != line;
        return {shown};
    }
    QStringList lines;
    QTextLayout layout(content, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last permitted line, everything from its start is elided to the width, not just
        // the wrapped piece, so the ellipsis follows as much text as fits. With a limit of 2 this
        // happens once one line has been collected.
        if (lines.size() + 1 == m_maxLines) {
            QString rest = content.mid(line.textStart());
            QString restOneLine = rest;
            restOneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString shown = metrics.elidedText(restOneLine, Qt::ElideRight, width);
            // Cut when more text follows this line than fits on it.
            if (line.textStart() + line.textLength() < content.size()) {
                *elided = true;
                lines << shown;
            } else {
                lines << content.mid(line.textStart(), line.textLength()).trimmed();
            }
            break;
        }
        lines << content.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

bool PlainLabel::isElided() const
{
    if (!customLayout())
        return false;
    // Laid out anew at the present width on each call, so the answer can change after a resize.
    bool elided = false;
    layoutLines(contentsRect().width(), &elided);
    return elided;
}

QSize PlainLabel::sizeHint() const
{
    if (!customLayout())
        return QLabel::sizeHint();
    const QMargins m = contentsMargins();
    const int natural = fontMetrics().horizontalAdvance(text()) + 1;
    // A line limit caps the preferred text width at 320: text 500 wide asks for 320 and wraps, and
    // its height is worked out for that width.
    const int width = m_maxLines > 0 ? qMin(natural, 320) : natural;
    return QSize(width + m.left() + m.right(), heightForWidth(width + m.left() + m.right()));
}

QSize PlainLabel::minimumSizeHint() const
{
    if (!customLayout())
        return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    // No width is reserved for text, so the label can shrink to its margins, but one line's height
    // is kept.
    return QSize(m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

bool PlainLabel::hasHeightForWidth() const { return m_maxLines > 0 || QLabel::hasHeightForWidth(); }

int PlainLabel::heightForWidth(int width) const
{
    if (!customLayout())
        return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    bool elided = false;
    // The caller's width includes the margins, which come off before wrapping. Three lines at a
    // spacing of 20 with margins of 4 above and below give 68.
    const int lines = int(layoutLines(width - m.left() - m.right(), &elided).size());
    return qMax(1, lines) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

void PlainLabel::paintEvent(QPaintEvent *event)
{
    if (!customLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    bool elided = false;
    const QStringList lines = layoutLines(area.width(), &elided);
    const QFontMetrics metrics = fontMetrics();
    const int blockHeight = int(lines.size()) * metrics.lineSpacing();
    int y = area.top();
    const Qt::Alignment align = alignment();
    // The lines move as one block: 40 high in an area of 60, it starts 10 lower when centred.
    if (align & Qt::AlignVCenter)
        y += (area.height() - blockHeight) / 2;
    else if (align & Qt::AlignBottom)
        y += area.height() - blockHeight;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    for (const QString &line : lines) {
        const QRect lineRect(area.left(), y, area.width(), metrics.lineSpacing());
        // The text is already broken into lines, so each is drawn without further wrapping.
        painter.drawText(lineRect, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}
