#pragma once
#include <QObject>

// Base of every long-lived state object: it notifies its listeners after each
// change, and views that depend on it rebuild.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void notifyListeners() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};
