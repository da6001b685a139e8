#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class PlainLabel;
class QAbstractButton;

// The lyrics language picker: a title and one dense row per language (code
// and label), the chosen one marked with a check. A tap closes the sheet
// with the row's code.
class LyricsLanguageSheet : public QWidget {
    Q_OBJECT
public:
    using Entry = QPair<QString, QString>; // code, label

    LyricsLanguageSheet(const QString &title, const QList<Entry> &entries, const QString &checked,
                        QWidget *parent = nullptr);

    // Opens the sheet over `context`; the picked code, none when dismissed.
    static QCoro::Task<std::optional<QString>> pick(QWidget *context, LyricsLanguageSheet *sheet);

    QList<QAbstractButton *> rows() const { return m_rows; }
    QString title() const;

private:
    void choose(const QString &code);

    PlainLabel *m_title;
    QList<QAbstractButton *> m_rows;
};
