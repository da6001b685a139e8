/*
 * Splits a recorded body at the boundary named in its Content-Type and reads each part's field
 * name, file name and type from its head by regular expression. The walk goes from one delimiter
 * to the next, and a stretch counts as a part when it has a blank line after its head and a name.
 */
#include "multipart_parts.h"

#include "fake_backend.h"

#include <QRegularExpression>

QList<MultipartPart> multipartParts(const RecordedRequest &request)
{
    QList<MultipartPart> parts;
    static const QRegularExpression boundaryOf(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch match = boundaryOf.match(QString::fromLatin1(request.header("Content-Type")));
    if (!match.hasMatch())
        return parts;
    const QByteArray delimiter = "--" + match.captured(1).toLatin1();
    // The word boundary keeps this from matching inside filename=.
    static const QRegularExpression nameOf(QStringLiteral("\\bname=\"([^\"]*)\""));
    static const QRegularExpression fileNameOf(QStringLiteral("filename=\"([^\"]*)\""));
    static const QRegularExpression typeOf(QStringLiteral("(?:^|\\r\\n)Content-Type:\\s*([^\\r\\n]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    qsizetype at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size() + 2; // past "\r\n"
        const qsizetype next = request.body.indexOf(delimiter, start);
        // The two bytes skipped after the closing delimiter are its "--"; no delimiter follows, so
        // the walk ends here.
        if (next < 0)
            break;
        // With a 3-byte delimiter at 0 and the next at 40, start is 5 and the part is the 33 bytes
        // from 5 to 37.
        const QByteArray part = request.body.mid(start, next - start - 2); // without the "\r\n" before the delimiter
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QString head = QString::fromUtf8(part.left(headEnd));
            const QRegularExpressionMatch name = nameOf.match(head);
            if (name.hasMatch()) {
                const QRegularExpressionMatch fileName = fileNameOf.match(head);
                const QRegularExpressionMatch type = typeOf.match(head);
                parts.append(MultipartPart{name.captured(1), fileName.hasMatch() ? fileName.captured(1) : QString(),
                                           type.hasMatch() ? type.captured(1).trimmed().toLatin1() : QByteArray(),
                                           part.mid(headEnd + 4)});
            }
        }
        at = next;
    }
    return parts;
}
