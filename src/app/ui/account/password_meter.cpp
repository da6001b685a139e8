/*
 * Rates a password from 0 to 4 and paints the rating as four bars. The widget is never given the
 * password itself: a caller gets a number from scoreOf, hands it to setScore and can ask hintKey
 * for the text to go with it. Painting uses just that stored number and the current colours, so a
 * restyle needs no more than a repaint.
 */
#include "ui/account/password_meter.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"

#include <QPainter>

PasswordMeter::PasswordMeter(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Restyle::follow(this, [this]() { update(); });
}

void PasswordMeter::setScore(int score)
{
    score = qBound(0, score, 4);
    if (score == m_score)
        return;
    m_score = score;
    update();
}

QColor PasswordMeter::colorFor(int score)
{
    switch (score) {
    case 1: return QColor::fromRgba(0xFFE5484D);
    case 2: return QColor::fromRgba(0xFFF5A524);
    case 3: return ClmColors::accent;
    case 4: return ClmColors::play;
    default: return QColor();
    }
}

// "Abcdefg1" has 8 characters, mixed case and a digit, so it scores 3. A letter outside A-Z and
// a-z, such as é, counts as an other character. All five points together are cut to 4.
int PasswordMeter::scoreOf(const QString &password)
{
    int score = 0;
    if (password.size() >= 8)
        ++score;
    if (password.size() >= 12)
        ++score;
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar c : password) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            upper = true;
        else if (u >= 'a' && u <= 'z')
            lower = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else
            other = true;
    }
    if (upper && lower)
        ++score;
    if (digit)
        ++score;
    if (other)
        ++score;
    return qMin(score, 4);
}

QString PasswordMeter::hintKey(int score)
{
    switch (qBound(0, score, 4)) {
    case 0: return QStringLiteral("auth.pwd_weak");
    case 1: return QStringLiteral("auth.pwd_fair");
    case 2: return QStringLiteral("auth.pwd_ok");
    case 3: return QStringLiteral("auth.pwd_good");
    default: return QStringLiteral("auth.pwd_strong");
    }
}

void PasswordMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal gap = 4;
    // At the hinted width of 240 a bar is (240 - 12) / 4 = 57 wide, and the bars start at 0, 61,
    // 122 and 183.
    const qreal barWidth = (width() - 3 * gap) / 4.0;
    const QColor lit = colorFor(m_score);
    for (int i = 0; i < 4; ++i) {
        const QRectF bar(i * (barWidth + gap), 0, barWidth, height());
        p.setBrush(i < m_score ? lit : ClmColors::onSurfaces(ClmColors::border, ClmColors::kLargeRatio));
        p.drawRoundedRect(bar, height() / 2.0, height() / 2.0);
    }
}
