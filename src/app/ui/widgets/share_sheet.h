#pragma once
#include "domain/models/track.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClmButton;
class PlainLabel;
class QAbstractButton;
class QrCodeView;
namespace ShareLinks {
struct Target;
}

// The ways to share a track: social targets for the account's region, the
// lyrics poster and a copy of the link. Completes when the sheet closes.
QCoro::Task<> showTrackShareSheet(QWidget *context, Track track);

// The content of the share sheet: the track's share text, a hint, the QR code
// of its link (Chinese set only) and one chip per target. It follows the UI
// language and the account's share region in place: every chip exists once
// and only the offered ones are shown.
class TrackShareSheet : public QWidget {
    Q_OBJECT
public:
    // The value the sheet is closed with when the poster target was chosen.
    static constexpr const char *kPosterResult = "poster";

    explicit TrackShareSheet(Track track, QWidget *parent = nullptr);

    const Track &track() const { return m_track; }
    QString shareLink() const;
    bool chineseSet() const { return m_chinese; }
    // The identifiers of the offered targets, in their order on the sheet.
    QStringList shownTargets() const;
    // The chip of target `id` (shown or not), null for an unknown one.
    QAbstractButton *chip(const QString &id) const;
    QrCodeView *qrCode() const { return m_qr; }
    // The QR code's tile with its caption, shown for the Chinese set.
    QWidget *qrBlock() const { return m_qrBlock; }

private:
    void refresh();
    void run(const ShareLinks::Target &target);
    void copy(const QString &toastKey);
    static QCoro::Task<> openPage(QPointer<TrackShareSheet> self, QString url);

    Track m_track;
    QString m_base;
    QString m_lang = QStringLiteral("en");
    bool m_chinese = false;
    PlainLabel *m_title;
    PlainLabel *m_hint;
    QWidget *m_qrBlock;
    QrCodeView *m_qr;
    PlainLabel *m_qrCaption;
    QWidget *m_chipRow;
    QHash<QString, ClmButton *> m_chips;
    QStringList m_order; // every target identifier, Chinese set first
};
