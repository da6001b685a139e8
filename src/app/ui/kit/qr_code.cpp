/*
 * Turns text into a QR matrix with libqrencode and renders that matrix as an image. encode copies
 * the library's symbol into a row-by-row list of booleans, which isDark indexes and toImage draws
 * from.
 */
#include "ui/kit/qr_code.h"

#include <QPainter>

#include <qrencode.h>

std::optional<QrCode> QrCode::encode(const QString &text, ErrorCorrection level)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    QRecLevel ec = QR_ECLEVEL_M;
    switch (level) {
    case ErrorCorrection::Low:
        ec = QR_ECLEVEL_L;
        break;
    case ErrorCorrection::Medium:
        ec = QR_ECLEVEL_M;
        break;
    case ErrorCorrection::Quartile:
        ec = QR_ECLEVEL_Q;
        break;
    case ErrorCorrection::High:
        ec = QR_ECLEVEL_H;
        break;
    }
    // Version 0 lets the library pick the smallest version that fits, so text within kMaxBytes can
    // still fail at a higher correction level.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, ec);
    if (!code)
        return std::nullopt; // too long for this correction level
    QrCode out;
    out.m_size = code->width;
    out.m_version = code->version;
    out.m_modules.resize(qsizetype(code->width) * code->width);
    // Bit 0 of each byte is the module's colour; the higher bits describe its role and are masked
    // off.
    for (int i = 0; i < out.m_modules.size(); ++i)
        out.m_modules[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return out;
}

bool QrCode::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_size || y >= m_size)
        return false;
    return m_modules[qsizetype(y) * m_size + x];
}

QImage QrCode::toImage(int moduleSize, int quietZone, const QColor &dark, const QColor &light) const
{
    moduleSize = qMax(1, moduleSize);
    quietZone = qMax(0, quietZone);
    // The margin counts on both sides: 21 modules with a quiet zone of 4 at 3 pixels give (21 + 8)
    // * 3 = 87.
    const int side = (m_size + 2 * quietZone) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(light);
    QPainter painter(&image);
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (isDark(x, y))
                painter.fillRect((x + quietZone) * moduleSize, (y + quietZone) * moduleSize, moduleSize, moduleSize, dark);
    return image;
}
