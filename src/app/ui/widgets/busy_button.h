#pragma once
#include "ui/kit/icons.h"

#include <QPushButton>

class AnimationTicker;

// The buttons of the account forms: filled in the accent colour (primary),
// outlined, or a text link. While busy it is disabled and shows a small
// progress ring instead of its label. Colours come from ClmColors and follow
// a restyle; a link colour set with setColor is the owner's to set again.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { Filled, Outlined, Link };

    explicit BusyButton(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setLeadingIcon(std::optional<Icons::Name> icon) { m_icon = icon; update(); }
    // While busy, this text beside the ring (none: the ring alone).
    void setBusyText(const QString &text) { m_busyText = text; update(); }
    // A link's colour (the accent when not set).
    void setColor(const QColor &color) { m_color = color; update(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Enter and Return press a focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Kind m_kind;
    bool m_busy = false;
    bool m_hover = false;
    std::optional<Icons::Name> m_icon;
    QString m_busyText;
    QColor m_color;
    AnimationTicker *m_ticker;
};
