#pragma once
#include <QObject>

class QAbstractButton;

// Makes Enter and Return press a button that has the keyboard focus. Outside
// a dialog a push button lets these keys through, and inside a list's header
// the list would take them and open its current row instead.
class ArtistEnterKey : public QObject {
    Q_OBJECT
public:
    // Installs itself on `button` (as its child).
    static void attach(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ArtistEnterKey(QAbstractButton *button);
};
