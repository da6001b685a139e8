#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

struct RecordedRequest;

// One part of a multipart/form-data body as it arrived.
struct MultipartPart {
    QString name;          // the form field
    QString fileName;      // empty when the part names no file
    QByteArray contentType; // empty when the part gives none
    QByteArray bytes;
};

// The parts of a multipart/form-data request, in order; empty when the body
// is not one (no boundary in its Content-Type, or no closing delimiter).
QList<MultipartPart> multipartParts(const RecordedRequest &request);
