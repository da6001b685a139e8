/*
 * Applies fixed metrics to a line edit once and its colours through a separate step that runs
 * again on every palette change.
 */
#include "ui/widgets/search_field_style.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/player_style.h"

#include <QLineEdit>

namespace {
// Focus trades one pixel of side padding for border, 1 + 14 against 2 + 13, so the typed text does
// not move.
void restyle(QLineEdit *edit)
{
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                                       " padding: 0 14px; selection-background-color: %4; selection-color: %5; }"
                                       "QLineEdit:focus { border: 2px solid %4; padding: 0 13px; }")
                            .arg(ClmColors::elevated.name(), ClmColors::fg.name(), ClmColors::border.name(),
                                 ClmColors::accent.name(), ClmColors::onAccent().name()));
    // The placeholder colour goes through the palette because the sheet has no rule for it;
    // starting from the field's own palette keeps its other roles.
    QPalette pal = edit->palette();
    pal.setColor(QPalette::PlaceholderText, ClmColors::mutedInk());
    edit->setPalette(pal);
}
} // namespace

void SearchFieldStyle::apply(QLineEdit *edit)
{
    edit->setFixedHeight(kHeight);
    edit->setFont(PlayerStyle::font(15));
    edit->setFrame(false);
    restyle(edit);
    Restyle::follow(edit, [edit]() { restyle(edit); });
}
