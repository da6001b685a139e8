#include "ui/kit/clm_colors.h"

#include "domain/theme/clm_palette.h"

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
    for (const QColor *slot : {&elevated, &card, &bg})
        if (slot->rgba() == color.rgba())
            return slot;
    return nullptr;
}
