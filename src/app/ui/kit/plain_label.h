#pragma once
#include <QLabel>

// A label for text from the backend, a peer or a file: always plain text,
// never rich text. It can elide: on one line (`setElideMode`), or after
// `setMaxLines` wrapped lines with an ellipsis at the end of the last one.
class PlainLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);

    // Eliding on one line (Qt::ElideNone turns it off).
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // Wraps and cuts after `lines` lines with an ellipsis (0: no limit).
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    // Whether the text is cut at the current width.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool customLayout() const { return m_elide != Qt::ElideNone || m_maxLines > 0; }
    // The lines to draw at `width`; sets `elided`.
    QStringList layoutLines(int width, bool *elided) const;

    Qt::TextElideMode m_elide = Qt::ElideNone;
    int m_maxLines = 0;
};
