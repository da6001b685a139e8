#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

// The plain files of one cache folder (no folders, no links), as their names
// on disk. One pass over the folder, without a status call or a string per
// file: a cache folder can hold tens of thousands.
class CacheFolderNames {
public:
    static CacheFolderNames list(const QString &dir);

    bool contains(const QString &name) const;
    const QSet<QByteArrayView> &names() const { return m_names; }

private:
    QByteArray m_blob;            // every name, one after another
    QSet<QByteArrayView> m_names; // views into m_blob
};
