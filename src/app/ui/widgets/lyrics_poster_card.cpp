/*
 * Paints a rounded dark card and, once a cover URL is set, shows the cover and a black veil above
 * it as child widgets. Children paint after their parent, so the dark fill is what remains while
 * there is no cover. Setting the URL switches cover and veil together, and each resize stretches
 * both to the card, since no layout does it.
 */
#include "ui/widgets/lyrics_poster_card.h"

#include "ui/kit/network_image.h"

#include <QPainter>

namespace {
// Black at 55 % over the cover.
class Veil : public QWidget {
public:
    explicit Veil(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // 140 of 255 is about 0.55.
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawRoundedRect(QRectF(rect()), LyricsPosterCard::kRadius, LyricsPosterCard::kRadius);
    }
};
} // namespace

// The cover must be created before the veil: later siblings stack on top. Members initialise in
// header order, so m_cover has to stay declared first.
LyricsPosterCard::LyricsPosterCard(QWidget *parent) : QWidget(parent), m_cover(new NetworkImage(this)), m_veil(new Veil(this))
{
    setObjectName(QStringLiteral("posterCard"));
    m_cover->setObjectName(QStringLiteral("posterCover"));
    m_cover->setRadius(kRadius);
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cover->hide();
    m_veil->hide();
}

void LyricsPosterCard::setCoverUrl(const QString &url)
{
    m_cover->setUrl(url);
    m_cover->setVisible(!url.isEmpty());
    m_veil->setVisible(!url.isEmpty());
}

void LyricsPosterCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x0C, 0x18));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

void LyricsPosterCard::resizeEvent(QResizeEvent *)
{
    m_cover->setGeometry(rect());
    m_veil->setGeometry(rect());
}
