#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

#include <optional>

// A QR code symbol (libqrencode), as a square matrix of dark and light modules.
class QrCode {
public:
    enum class ErrorCorrection { Low, Medium, Quartile, High };
    // The most bytes a symbol holds (version 40, low correction).
    static constexpr int kMaxBytes = 2953;

    // Encodes the UTF-8 bytes of `text`; none when it is empty or too long.
    static std::optional<QrCode> encode(const QString &text, ErrorCorrection level = ErrorCorrection::Medium);

    int size() const { return m_size; }
    int version() const { return m_version; }
    bool isDark(int x, int y) const;

    // The symbol as an image: `moduleSize` pixels per module, a light margin
    // of `quietZone` modules around it.
    QImage toImage(int moduleSize, int quietZone = 4, const QColor &dark = Qt::black,
                   const QColor &light = Qt::white) const;

private:
    int m_size = 0;
    int m_version = 0;
    QVector<bool> m_modules;
};
