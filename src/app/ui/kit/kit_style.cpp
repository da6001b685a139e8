/*
 * Layers one change over Qt's Fusion style: the check box indicator is painted here, and other
 * primitives go on to QProxyStyle. install() hands one instance to QApplication, which owns it,
 * and keeps a guarded pointer that current() returns. Painting stores nothing between calls and
 * takes its colours from the option's palette.
 */
#include "ui/kit/kit_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOption>

namespace {
// The application owns its style and deletes it when another replaces it.
QPointer<KitStyle> &installedStyle()
{
    // QPointer turns null when the application deletes the style, so current() never dangles and
    // install() can then put a new instance in place.
    static QPointer<KitStyle> style;
    return style;
}
} // namespace

KitStyle::KitStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void KitStyle::install()
{
    if (installedStyle())
        return;
    auto *style = new KitStyle();
    installedStyle() = style;
    QApplication::setStyle(style);
}

KitStyle *KitStyle::current() { return installedStyle(); }

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette &pal = option->palette;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const bool partial = option->state & State_NoChange;
    const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = pal.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Highlight);
    if (on || partial) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawRoundedRect(box, 4, 4);
        // A 16 px indicator leaves a 14 px box and so a 14 / 8 = 1.75 px pen; for boxes under 12
        // px the 1.5 floor holds.
        QPen tick(pal.color(QPalette::HighlightedText), qMax(1.5, box.width() / 8.0));
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter->setPen(tick);
        // Tested before the tick, so a box with both flags set shows the dash.
        if (partial) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                              QPointF(box.right() - box.width() * 0.28, box.center().y()));
        } else {
            QPainterPath mark;
            mark.moveTo(box.left() + box.width() * 0.26, box.top() + box.height() * 0.52);
            mark.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            mark.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.32);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(mark);
        }
    } else {
        const bool hovered = enabled && (option->state & State_MouseOver);
        painter->setPen(QPen(hovered ? accent : pal.color(QPalette::PlaceholderText), 1.5));
        painter->setBrush(pal.color(QPalette::Base));
        // The inset is half the 1.5 px pen, which straddles its path, so the outline stays within
        // the box.
        painter->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    painter->restore();
}
