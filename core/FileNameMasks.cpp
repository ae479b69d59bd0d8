#include "core/FileNameMasks.h"

namespace vl {

QString FileNameToMask(const QString &AName, bool AFileFilter)
{
    QString mask;
    mask.reserve(AName.size() * 5 + 1);
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const QChar c = AName.at(i);
        const char16_t u = c.unicode();
        if (AFileFilter && u == u'.' && i == AName.size() - 1) {
            // A file mask's final "." would also take the name without it.
            mask += QStringLiteral("[.]");
        } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')) {
            // Masks ignore the case of a-z; a one-letter range does not.
            mask += QLatin1Char('[') + c + QLatin1Char('-') + c + QLatin1Char(']');
        } else if (u == u'*' || u == u'?' || u == u'[') {
            mask += QLatin1Char('[') + c + QLatin1Char(']');
        } else if (u == u'|' || (i == 0 && (u == u'!' || u == u'+'))) {
            // The list separator, and the marks a filter reads at the start
            // of a mask (not, and), cannot be written as themselves.
            mask += QLatin1Char('?');
        } else {
            mask += c;
        }
    }
    // A file mask without extension would take every extension.
    if (AFileFilter && !AName.contains(QLatin1Char('.')))
        mask += QLatin1Char('.');
    return mask;
}

QString FileNamesToFilter(const QStringList &ANames, bool AFileFilter)
{
    QStringList masks;
    masks.reserve(ANames.size());
    for (const QString &name : ANames)
        masks << FileNameToMask(name, AFileFilter);
    return masks.join(u'|');
}

} // namespace vl
