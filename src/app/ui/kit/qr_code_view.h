#pragma once
#include "ui/kit/qr_code.h"

#include <QWidget>

#include <optional>

// Shows the QR code of a text, as large as fits, centred, with a light quiet
// zone; modules are whole pixels so that the code stays sharp. Shows the
// light square alone when the text cannot be encoded.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColors(const QColor &dark, const QColor &light);
    bool hasCode() const { return m_code.has_value(); }
    const std::optional<QrCode> &code() const { return m_code; }

    QSize sizeHint() const override { return {200, 200}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QrCode> m_code;
    QColor m_dark{Qt::black};
    QColor m_light{Qt::white};
};
