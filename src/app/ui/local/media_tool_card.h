#pragma once
#include "ui/kit/icons.h"

#include <QAbstractButton>

// One tool of the media tools screen: its icon in a small tinted square, the
// title and a line under it, and a trailing chevron while it can be used. A
// disabled card takes no clicks. Colours are read from the palette when it
// paints, so a palette change only needs a repaint.
class MediaToolCard : public QAbstractButton {
    Q_OBJECT
public:
    MediaToolCard(Icons::Name icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    Icons::Name icon() const { return m_icon; }
    // Whether the chevron shows (the card is enabled).
    bool showsChevron() const { return isEnabled(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Icons::Name m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_hover = false;
};
