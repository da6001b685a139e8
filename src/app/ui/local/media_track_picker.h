#pragma once
#include "domain/local/local_media_track.h"

#include <QComboBox>
#include <QList>

// One track picker of the media info sheet: a filled, outlined field with its
// label inside at the top and the shown entry under it, and a full-width
// drop-down of the offered tracks in the field's dark fill. Entries are cut
// with an ellipsis. A picker without tracks is disabled. Choosing an entry
// (pointer or keyboard) emits `chosen`; setting the tracks never does.
class MediaTrackPicker : public QComboBox {
    Q_OBJECT
public:
    explicit MediaTrackPicker(const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // The offered tracks and the index of the shown one (-1: none). Updates
    // the existing entries in place when only their texts changed.
    void setTracks(const QList<LocalMediaTrack> &tracks, int shown);
    const QList<LocalMediaTrack> &tracks() const { return m_tracks; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static const QColor &fill();

Q_SIGNALS:
    void chosen(const LocalMediaTrack &track);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_label;
    QList<LocalMediaTrack> m_tracks;
};
