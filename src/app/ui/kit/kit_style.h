#pragma once
#include <QProxyStyle>

// The application style: the platform's own, with check boxes drawn as
// rounded boxes in the theme's colours (the accent with a tick in its ink
// when checked). It reads its colours from each control's palette, so it
// follows a palette change without being replaced.
class KitStyle : public QProxyStyle {
    Q_OBJECT

public:
    KitStyle();

    // Installs the style on the application once; later calls do nothing.
    static void install();
    // The style install() put on the application, or null.
    static KitStyle *current();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
