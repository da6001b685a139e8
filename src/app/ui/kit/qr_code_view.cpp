/*
 * Encodes the text once in setText and scales the stored symbol to the widget on each paint, so
 * resizing never encodes again.
 */
#include "ui/kit/qr_code_view.h"

#include <QPainter>

namespace {
constexpr int kQuietZone = 2;
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent) {}

void QrCodeView::setText(const QString &text)
{
    m_text = text;
    m_code = QrCode::encode(text);
    update();
}

void QrCodeView::setColors(const QColor &dark, const QColor &light)
{
    m_dark = dark;
    m_light = light;
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int side = qMin(width(), height());
    const int modules = m_code ? m_code->size() + 2 * kQuietZone : 1;
    // Integer division keeps modules whole: a side of 210 with 21 + 4 modules gives 8 pixels each,
    // 200 drawn and 5 left over at each edge.
    const int moduleSize = qMax(1, side / modules);
    const int drawn = m_code ? modules * moduleSize : side;
    const QRect area((width() - drawn) / 2, (height() - drawn) / 2, drawn, drawn);
    painter.fillRect(area, m_light);
    if (!m_code)
        return;
    painter.drawImage(area.topLeft(), m_code->toImage(moduleSize, kQuietZone, m_dark, m_light));
}
