#pragma once
#include "domain/models/channel.h"
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <optional>

class ApiClient;
class NetworkImage;
class PlayerState;
class LocaleState;

namespace HomeParts {
// The glyph a station without a cover shows: the first character of its
// name, "C" when the name is empty.
QString glyphOf(const QString &name);
// A station's subtitle: its genre when present (also when empty), else its
// collection when present, else `fallback`.
QString subtitleOf(const Channel &channel, const QString &fallback);
// A track's cover URL as the player cards show it: the backend's media URL
// made absolute (see abs()); empty without a backend client.
QString trackCoverUrl(const ApiClient *api, const std::optional<QString> &url);
// The objects the app provides, or none when nothing provides them.
ApiClient *api();
PlayerState *player();
LocaleState *locale();
} // namespace HomeParts

// A cover: the image at a URL, cropped to fill, inside rounded corners; without
// one (or when it cannot be had) a box with a glyph or a music note.
class HomeCover : public QWidget {
    Q_OBJECT
public:
    explicit HomeCover(qreal radius, QWidget *parent = nullptr);

    void setUrl(const QString &url);
    // The text drawn without an image ("" draws the music-note icon).
    void setGlyph(const QString &glyph, qreal pixelSize);
    // The fallback box: the elevated colour (true) or a dark box.
    void setElevated(bool elevated);
    // The icon drawn when the glyph is empty (a music note unless set).
    void setIcon(Icons::Name icon);
    QString glyph() const { return m_glyph; }
    NetworkImage *image() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Fallback;
    NetworkImage *m_image;
    Fallback *m_fallback;
    QString m_glyph;
};

// A painted, focusable tap target: Enter, Return and Space press it, and it
// shows a focus ring while it has the keyboard focus. Tracks the pointer.
class HomeTapTarget : public QAbstractButton {
    Q_OBJECT
public:
    explicit HomeTapTarget(QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    virtual void hoverChanged() {}
    // Draws the focus ring around `rect` with corner `radius`.
    void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const;

private:
    bool m_hovered = false;
};
