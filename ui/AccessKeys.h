// Access keys of captions: '&' marks the key (Alt+key), "&&" shows one '&'.
#pragma once

#include <QChar>
#include <QSet>
#include <QString>

namespace vl {

// The access key ACaption marks, in lower case; null when it marks none.
QChar AccessKeyOf(const QString &ACaption);

// ACaption as it reads: without the key's mark, "&&" as one '&'.
QString WithoutAccessKey(const QString &ACaption);

// ACaption with an access key that is none of ATaken (lower case): the
// caption's own when it marks one, else APrefer where the caption holds
// it, else the first letter of a word, else any letter or digit; ASCII
// ones before others, which not every keyboard types. A lone '&' that
// marks nothing is doubled, so it shows as written. Without a free
// character the caption gets no key.
QString WithAccessKey(const QString &ACaption, const QSet<QChar> &ATaken, QChar APrefer = QChar());

} // namespace vl
