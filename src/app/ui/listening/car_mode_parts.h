#pragma once
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

class QPainter;

// The painted controls of the car mode page. The page stays dark whatever
// the palette, so these take their colours from CarLook, which keeps the
// palette's accent and surfaces legible on the dark face. Each shows a focus
// ring while it has the keyboard focus; Enter and Return press it as Space
// does.

namespace CarLook {
// The page's face.
QColor background();
// Raised surfaces (cards, side buttons, the command field): the palette's
// elevated colour, or a dark stand-in when the palette's is light.
QColor surface();
// Secondary text on the face and on surfaces.
QColor muted();
// The accent as ink on the face (the reply, focus rings).
QColor accentInk();

void paintFocusRing(QPainter &p, const QRectF &rect, qreal radius);
} // namespace CarLook

// One of the three big transport buttons: a rounded surface with a large
// icon above its label.
class CarBigButton : public QAbstractButton {
    Q_OBJECT
public:
    CarBigButton(Icons::Name glyph, const QString &label, bool primary, QWidget *parent = nullptr);
    void setContent(Icons::Name glyph, const QString &label);
    Icons::Name glyph() const { return m_glyph; }
    QSize sizeHint() const override { return {120, 112}; }
    QSize minimumSizeHint() const override { return {72, 112}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Icons::Name m_glyph;
    bool m_primary;
};

// A text button: a quick chip (a small filled pill) or the butler button
// (full width, outlined, an icon before its text).
class CarPillButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Chip, Outlined };
    CarPillButton(Kind kind, const QString &label, QWidget *parent = nullptr);
    void setContent(std::optional<Icons::Name> glyph, const QString &label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Kind m_kind;
    std::optional<Icons::Name> m_glyph;
};

// A small round icon button (refresh, delete).
class CarIconButton : public QAbstractButton {
    Q_OBJECT
public:
    CarIconButton(Icons::Name glyph, const QString &tip, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Icons::Name m_glyph;
};

// An on/off switch.
class CarSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit CarSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {52, 32}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// A rounded surface that holds other widgets (the audio-route card).
class CarCard : public QWidget {
    Q_OBJECT
public:
    explicit CarCard(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A glyph of the icon font on its own (row icons).
class CarGlyph : public QWidget {
    Q_OBJECT
public:
    CarGlyph(Icons::Name glyph, int size, QWidget *parent = nullptr);
    void setGlyph(Icons::Name glyph, const QColor &color);
    Icons::Name glyph() const { return m_glyph; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Icons::Name m_glyph;
    QColor m_color;
};
