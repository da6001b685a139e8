#pragma once
#include <QString>
#include <QWidget>

// One sponsored card for a placement (its slot): it asks the backend for an
// ad once it is shown and takes no space until one arrives; a click reports
// it and opens its link in the browser (http and https only).
class NativeAdCard : public QWidget {
    Q_OBJECT
public:
    explicit NativeAdCard(QString slot, QWidget *parent = nullptr);

    const QString &slot() const { return m_slot; }

private:
    QString m_slot;
};
