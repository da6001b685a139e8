/*
 * Counts feedback requests in two process-wide totals, which grow until resetCounts() sets both
 * back to zero.
 */
#include "ui/kit/haptics.h"

namespace {
int g_lightImpacts = 0;
int g_selectionClicks = 0;
} // namespace

void Haptics::lightImpact() { ++g_lightImpacts; }

void Haptics::selectionClick() { ++g_selectionClicks; }

int Haptics::lightImpacts() { return g_lightImpacts; }

int Haptics::selectionClicks() { return g_selectionClicks; }

void Haptics::resetCounts()
{
    g_lightImpacts = 0;
    g_selectionClicks = 0;
}
