#pragma once
#include <QList>
#include <QWidget>

class MediaTrackPicker;
class PlainLabel;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The content of the media info sheet: a grab handle, the header (product
// word, title, copy and close buttons), then a scrolling column with the four
// report sections, the tracks heading, the three track pickers and a note on
// the engine. It keeps nothing of its own: every value is read from the local
// player and the locale when either notifies, and written into the existing
// labels and pickers, so the scroll position, a text selection and the
// keyboard focus survive the update.
class MediaInfoSheetView : public QWidget {
    Q_OBJECT
public:
    explicit MediaInfoSheetView(QWidget *parent = nullptr);

    // Reads the player and the locale again and updates the shown values.
    void refresh();
    // Puts the report on the clipboard; shows the "copied" note while the
    // sheet is still open.
    void copyReport();

    // The text the copy button puts on the clipboard now.
    QString reportText() const;
    // What the sheet shows: a section's title, and the value beside `label`
    // in section `section` (0 General .. 3 Text); null when there is no such row.
    QString sectionTitle(int section) const;
    QLabel *valueLabel(int section, const QString &label) const;
    QLabel *titleLabel() const { return m_title; }

    MediaTrackPicker *videoPicker() const { return m_pickers.value(0); }
    MediaTrackPicker *audioPicker() const { return m_pickers.value(1); }
    MediaTrackPicker *subtitlePicker() const { return m_pickers.value(2); }
    QScrollArea *scrollArea() const { return m_scroll; }
    QAbstractButton *copyButton() const { return m_copy; }
    QAbstractButton *closeButton() const { return m_close; }

private:
    struct SectionLabels {
        QLabel *title = nullptr;
        QList<QLabel *> labels;
        QList<PlainLabel *> values;
    };

    QWidget *buildSection(QWidget *parent, int rows);
    void buildHeader(QVBoxLayout *layout);

    QLabel *m_title = nullptr;
    QAbstractButton *m_copy = nullptr;
    QAbstractButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QList<SectionLabels> m_sections;
    QLabel *m_tracksHeading = nullptr;
    QList<MediaTrackPicker *> m_pickers;
    PlainLabel *m_footer = nullptr;
};
