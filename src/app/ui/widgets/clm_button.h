#pragma once
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

// The app's painted button: an icon from the icon font, a text, or both side
// by side; optionally on a filled circle (or a pill when it holds text), with
// a small count badge on the icon. Hover and press show as a soft highlight.
// Texts are drawn as plain text. It repaints on a restyle; colours given with
// setColor, setFill and setBadgeColors are the owner's to set again.
class ClmButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClmButton(QWidget *parent = nullptr);
    ClmButton(Icons::Name glyph, QWidget *parent = nullptr);

    void setGlyph(std::optional<Icons::Name> glyph);
    std::optional<Icons::Name> glyph() const { return m_glyph; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setGlyphSize(int pixels);
    int glyphSize() const { return m_glyphSize; }
    void setTextFont(const QFont &font);
    // A filled background (invalid: none), and the padding around the content.
    void setFill(const QColor &fill);
    QColor fill() const { return m_fill; }
    void setPadding(int pixels);
    // The badge shows `count` on the icon's top right corner; none hides it.
    void setBadge(std::optional<int> count);
    std::optional<int> badge() const { return m_badge; }
    void setBadgeColors(const QColor &background, const QColor &foreground);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Enter and Return press a focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<Icons::Name> m_glyph;
    QColor m_color;
    int m_glyphSize = 24;
    QFont m_textFont;
    QColor m_fill;
    int m_padding = 8;
    std::optional<int> m_badge;
    QColor m_badgeBackground;
    QColor m_badgeForeground;
    bool m_hovered = false;
};
