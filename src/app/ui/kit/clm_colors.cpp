/*
 * Holds the current palette in static slots and derives readable inks from them. bind() overwrites
 * all the slots at once, while the derived inks are returned by value, so they have to be asked
 * for again after a rebind. legible() measures contrast from luminance and mixes the ink in small
 * steps until it passes; onSurfaces() repeats that for each surface.
 */
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"

#include "domain/theme/clm_palette.h"

#include <algorithm>
#include <cmath>

QColor ClmColors::bg = QColor::fromRgba(0xFFEEF1F5);
QColor ClmColors::elevated = QColor::fromRgba(0xFFFFFFFF);
QColor ClmColors::card = QColor::fromRgba(0xFFFFFFFF);
QColor ClmColors::accent = QColor::fromRgba(0xFF2563EB);
QColor ClmColors::accentInk = QColor::fromRgba(0xFFFFFFFF);
QColor ClmColors::secondary = QColor::fromRgba(0xFF0EA5E9);
QColor ClmColors::muted = QColor::fromRgba(0xFF5C6578);
QColor ClmColors::fg = QColor::fromRgba(0xFF1A2030);
QColor ClmColors::border = QColor::fromRgba(0xFFD5DAE3);
QColor ClmColors::play = QColor::fromRgba(0xFF16A34A);

void ClmColors::bind(const QString &id)
{
    const ClmPalette &p = paletteById(id);
    bg = QColor::fromRgba(p.bg);
    elevated = QColor::fromRgba(p.elevated);
    card = QColor::fromRgba(p.card);
    accent = QColor::fromRgba(p.accent);
    accentInk = QColor::fromRgba(p.accentInk);
    secondary = QColor::fromRgba(p.secondary);
    muted = QColor::fromRgba(p.muted);
    fg = QColor::fromRgba(p.fg);
    border = QColor::fromRgba(p.border);
    play = QColor::fromRgba(p.play);
}

const QColor *ClmColors::surfaceSlot(const QColor &color)
{
    if (!color.isValid())
        return nullptr;
    // Slots may hold equal colours and the first match wins: with the starting values white is
    // both elevated and card, and gives elevated. The pointer stays valid across bind(); the
    // colour behind it changes.
    for (const QColor *slot : {&elevated, &card, &bg})
        if (slot->rgba() == color.rgba())
            return slot;
    return nullptr;
}

namespace {
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The first step from `ink` toward `target` that reaches `ratio`, or null.
QColor toward(const QColor &ink, const QColor &target, const QColor &background, double ratio)
{
    // Moves in steps of 5 percent, to stay as close to the ink as the ratio allows. Step 0 is left
    // out because legible() has already tested the ink itself.
    for (int step = 1; step <= 20; ++step) {
        QColor c = Painting::mix(ink, target, step / 20.0);
        c.setAlpha(255);
        if (ClmColors::contrast(c, background) >= ratio)
            return c;
    }
    return {};
}
} // namespace

double ClmColors::luminance(const QColor &color)
{
    const QColor c = color.toRgb();
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double ClmColors::contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21. The order of
    // the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ClmColors::legible(const QColor &ink, const QColor &background, double ratio, const QColor &target)
{
    QColor opaque = ink.toRgb();
    opaque.setAlpha(255);
    if (contrast(opaque, background) >= ratio)
        return opaque;
    if (QColor c = toward(opaque, target.isValid() ? target : fg, background, ratio); c.isValid())
        return c;
    // One of black and white reaches at least about 4.58 on any background, so the default ratio
    // of 4.5 can be met here even when the target failed.
    const QColor extreme = contrast(Qt::black, background) > contrast(Qt::white, background) ? QColor(Qt::black)
                                                                                             : QColor(Qt::white);
    if (QColor c = toward(opaque, extreme, background, ratio); c.isValid())
        return c;
    // Reached when the ratio asked for is beyond both, such as 7 on a mid grey; the strongest
    // contrast there is has to do.
    return extreme;
}

QColor ClmColors::onSurfaces(const QColor &ink, double ratio)
{
    QColor legibleInk = ink;
    // Each pass starts from the previous result, and a surface on which that is already legible
    // leaves it unchanged.
    for (const QColor &surface : {bg, card, elevated})
        legibleInk = legible(legibleInk, surface, ratio);
    return legibleInk;
}
