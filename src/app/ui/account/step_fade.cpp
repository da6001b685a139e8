/*
 * Lays a still picture over a widget, runs its opacity from 1 to 0 and then removes it. The effect
 * and the animation belong to the overlay, so deleting it frees all three.
 */
#include "ui/account/step_fade.h"

#include "ui/kit/tween_animation.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>

void fadeOutPicture(QWidget *host, const QPixmap &picture, const QRect &where, qint64 durationMs)
{
    auto *overlay = new QLabel(host);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setPixmap(picture);
    overlay->setGeometry(where);
    auto *effect = new QGraphicsOpacityEffect(overlay);
    overlay->setGraphicsEffect(effect);
    overlay->show();
    overlay->raise();
    auto *fade = new TweenAnimation(overlay);
    fade->setDuration(durationMs);
    fade->setEasing(QEasingCurve::InOutQuad);
    QObject::connect(fade, &TweenAnimation::valueChanged, effect, [effect](double v) { effect->setOpacity(v); });
    // Deletion waits for the event loop, because the animation is a child of the overlay and is
    // still emitting finished here.
    QObject::connect(fade, &TweenAnimation::finished, overlay, &QObject::deleteLater);
    fade->start(1.0, 0.0);
}
