#pragma once
#include "state/download_task.h"
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QWidget>

class ClmButton;
class PlainLabel;

// The pieces of the offline page. Each paints with the current ClmColors,
// so a palette switch needs only a repaint; texts from peers are plain.

// A tappable row: an icon (on a tinted circle when `avatar`), a title, an
// optional muted subtitle and, for an avatar row, a chevron at the end.
class OfflineTile : public QAbstractButton {
    Q_OBJECT
public:
    OfflineTile(Icons::Name icon, QString title, QString subtitle, QWidget *parent = nullptr, bool avatar = true);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Icons::Name m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_avatar;
    bool m_hovered = false;
};

// A one-pixel line in the border colour.
class OfflineDivider : public QWidget {
    Q_OBJECT
public:
    explicit OfflineDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One track a peer offers: its title over artist, kind and size, and a
// download button.
class OfferRow : public QWidget {
    Q_OBJECT
public:
    OfferRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    PlainLabel *titleLabel() const { return m_title; }
    PlainLabel *subtitleLabel() const { return m_subtitle; }
    ClmButton *pullButton() const { return m_pull; }

private:
    PlainLabel *m_title;
    PlainLabel *m_subtitle;
    ClmButton *m_pull;
};

// One queued download: a mark for its state, its title over a status line
// and, once it has ended, a close button.
class DownloadTile : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kDone = 0xFF3DDC97;

    DownloadTile(const DownloadTask &task, QWidget *parent = nullptr);
    // "Queued", "Downloading…", "Done · 3.9 KB", "Failed: …".
    static QString statusLine(const DownloadTask &task);
    QString status() const;
    ClmButton *closeButton() const { return m_close; }

private:
    PlainLabel *m_status;
    ClmButton *m_close = nullptr;
};
