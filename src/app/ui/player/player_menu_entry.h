#pragma once
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QColor>

// One entry of the player's sheets: a leading icon (filled or outlined, in
// its own colour or the default ink), a title and an optional subtitle,
// painted in one row. Space, Enter and Return choose a focused entry. An
// entry that is not tappable takes no focus and ignores clicks.
class PlayerMenuEntry : public QAbstractButton {
    Q_OBJECT
public:
    PlayerMenuEntry(Icons::Name glyph, const QString &title, QWidget *parent = nullptr);

    void setGlyph(Icons::Name glyph, bool filled = true);
    Icons::Name glyph() const { return m_glyph; }
    bool filled() const { return m_filled; }
    // Invalid: the default ink.
    void setIconColor(const QColor &color);
    QColor iconColor() const { return m_iconColor; }
    void setSubtitle(const QString &subtitle);
    QString subtitle() const { return m_subtitle; }
    void setTappable(bool tappable);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Icons::Name m_glyph;
    bool m_filled = true;
    QColor m_iconColor;
    QString m_subtitle;
    bool m_hover = false;
};
