/*
 * Walks a folder once, packing the names of its regular files into a single buffer, and answers
 * lookups against a set of views into that buffer. A folder that cannot be opened gives the same
 * empty set as an empty one.
 */
#include "domain/cache/cache_folder_names.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QVarLengthArray>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

CacheFolderNames CacheFolderNames::list(const QString &dir)
{
    CacheFolderNames out;
    QList<QPair<qsizetype, qsizetype>> spans;
    const QByteArray path = QFile::encodeName(dir);
    if (DIR *d = ::opendir(path.constData())) {
        while (const dirent *e = ::readdir(d)) {
            bool regular = e->d_type == DT_REG;
            // Some file systems leave the type unknown; only then is a status call made, and not
            // following links keeps a link to a file out.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                regular = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            }
            if (!regular)
                continue;
            const qsizetype length = qsizetype(std::strlen(e->d_name));
            // Offsets, not pointers: an append may move the blob.
            spans.append(qMakePair(out.m_blob.size(), length));
            out.m_blob.append(e->d_name, length);
        }
        ::closedir(d);
    }
    // The views are taken once the blob no longer grows.
    out.m_names.reserve(spans.size());
    for (const auto &[offset, length] : spans)
        out.m_names.insert(QByteArrayView(out.m_blob.constData() + offset, length));
    return out;
}

bool CacheFolderNames::contains(const QString &name) const
{
    // ASCII names are looked up without encoding them; up to 128 characters need no heap
    // allocation.
    QVarLengthArray<char, 128> ascii;
    for (QChar c : name) {
        if (c.unicode() >= 0x80)
            return m_names.contains(QByteArrayView(QFile::encodeName(name)));
        ascii.append(char(c.unicode()));
    }
    return m_names.contains(QByteArrayView(ascii.constData(), ascii.size()));
}
