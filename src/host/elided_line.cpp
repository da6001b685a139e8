/*
 * Keeps the whole text and cuts it afresh on each new text or resize, so a widened line shows more
 * again.
 */
#include "elided_line.h"

#include <QResizeEvent>

#include <algorithm>

ElidedLine::ElidedLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setMinimumWidth(1);
    // The layout decides the width; the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::setFullText(const QString &text)
{
    m_full = text;
    elide();
}

void ElidedLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLine::elide()
{
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(1, width())));
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // The wrapping makes the tool tip rich text for certain, and the escaping then shows angle
    // brackets and ampersands as typed.
    return QStringLiteral("<span>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}
