#pragma once
#include <QString>

// The MIME type a renderer is told for a media URL or path, from its
// extension: "application/octet-stream" for an unknown one, "video/mp4" when
// the URL has no path at all.
QString guessMimeFromUrl(const QString &url);
