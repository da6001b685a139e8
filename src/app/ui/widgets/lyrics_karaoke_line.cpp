/*
 * Lays out a line's tokens by hand and paints them one by one. The same place routine answers
 * heightForWidth and feeds paintEvent, so the height asked for fits what is drawn. New tokens
 * change the geometry, while a new state only changes colour and weight and needs just a repaint.
 */
#include "ui/widgets/lyrics_karaoke_line.h"

#include "domain/api/lyrics_service.h"
#include "ui/kit/clm_colors.h"
#include "ui/widgets/player_style.h"
#include "ui/widgets/lyrics_text.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kGap = 6;
constexpr double kLineHeight = 18 * 1.35;
} // namespace

LyricsKaraokeLine::LyricsKaraokeLine(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets clicks fall through to the parent widget, so a LyricsLineRow around it still gets its
    // taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LyricsKaraokeLine::setTokens(const QStringList &tokens)
{
    m_tokens = tokens;
    updateGeometry();
    update();
}

// The index is only compared with token positions, never used to look one up. With -1 on an active
// line no token counts as reached.
void LyricsKaraokeLine::setState(bool active, int current)
{
    if (m_active == active && m_current == current)
        return;
    m_active = active;
    m_current = current;
    update();
}

QFont LyricsKaraokeLine::tokenFont(int weight) const
{
    QFont f = font();
    f.setPixelSize(18);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QList<LyricsKaraokeLine::Placed> LyricsKaraokeLine::place(int width, int *height) const
{
    // Widths are measured in the widest weight so a token keeps its place
    // when it becomes the current one.
    const QFontMetrics fm(tokenFont(800));
    // The gap is chosen once for the whole line, from all tokens joined, not pair by pair.
    const bool cjk = LyricsService::isCjk(m_tokens.join(QString()));
    const int gap = cjk ? 1 : kGap;
    QList<QList<Placed>> rows(1);
    QList<int> rowWidths(1, 0);
    for (int i = 0; i < m_tokens.size(); ++i) {
        const int w = fm.horizontalAdvance(m_tokens.at(i));
        int &rw = rowWidths.last();
        // In a width of 100, tokens of 60 and 40 with gap 6 need 106, so the second wraps. The rw
        // > 0 test keeps an overlong first token on its row.
        if (rw > 0 && rw + gap + w > width) {
            rows.append(QList<Placed>());
            rowWidths.append(0);
        }
        // Fetched again because the append above may have started a new last row and moved the
        // list's storage.
        int &cur = rowWidths.last();
        const int x = cur == 0 ? 0 : cur + gap;
        rows.last().append({i, QRect(x, 0, w, int(kLineHeight))});
        cur = x + w;
    }
    QList<Placed> out;
    for (int r = 0; r < rows.size(); ++r) {
        const int offset = qMax(0, (width - rowWidths.at(r)) / 2);
        for (Placed p : rows.at(r)) {
            p.rect.translate(offset, int(r * kLineHeight));
            out.append(p);
        }
    }
    // Painting passes null, as it needs only the rectangles. Three rows give int(72.9) + 1 = 73,
    // the extra pixel making up for the truncation.
    if (height)
        *height = int(rows.size() * kLineHeight) + 1;
    return out;
}

int LyricsKaraokeLine::heightForWidth(int width) const
{
    int h = 0;
    place(width, &h);
    return h;
}

QSize LyricsKaraokeLine::sizeHint() const
{
    const int w = qMax(200, width());
    return {w, heightForWidth(w)};
}

void LyricsKaraokeLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (const Placed &placed : place(width(), nullptr)) {
        const QString &token = m_tokens.at(placed.token);
        QColor color = PlayerStyle::overBackdrop(0.72);
        int weight = 500;
        if (m_active) {
            color = placed.token <= m_current ? ClmColors::accent : PlayerStyle::overBackdrop(1.0);
            if (placed.token == m_current)
                weight = 800;
        }
        p.setFont(tokenFont(weight));
        p.setPen(color);
        p.setLayoutDirection(LyricsText::textIsRtl(token) ? Qt::RightToLeft : Qt::LeftToRight);
        p.drawText(placed.rect, Qt::AlignCenter | Qt::TextSingleLine, token);
    }
}
