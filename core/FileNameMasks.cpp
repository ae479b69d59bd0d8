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

bool MaskToFileName(const QString &AMask, bool AFileFilter, QString &AName)
{
    QString name;
    name.reserve(AMask.size());
    // Where the name's dots stand, and whether the mask's last character
    // is a plain ".".
    bool dot = false;
    bool plainDotLast = false;
    for (qsizetype i = 0; i < AMask.size();) {
        const QChar c = AMask.at(i);
        plainDotLast = false;
        if (c == u'[') {
            const auto at = [&AMask, i](qsizetype k) { return i + k < AMask.size() ? AMask.at(i + k) : QChar(); };
            const QChar x = at(1);
            const bool letter = (x >= u'a' && x <= u'z') || (x >= u'A' && x <= u'Z');
            if (letter && at(2) == u'-' && at(3) == x && at(4) == u']') {
                name += x;
                i += 5;
            } else if ((x == u'*' || x == u'?' || x == u'[' || x == u'.') && at(2) == u']') {
                name += x;
                dot = dot || x == u'.';
                i += 3;
            } else {
                return false;
            }
            continue;
        }
        if (c == u'*')
            return false;
        if (c == u'.') {
            plainDotLast = i == AMask.size() - 1;
            if (!plainDotLast)
                dot = true;
        }
        name += c;
        ++i;
    }
    if (name.isEmpty())
        return false;
    if (AFileFilter) {
        // Such a mask marks a name without extension by a final "."; a
        // mask without a dot would take every extension.
        if (plainDotLast) {
            if (dot)
                return false;
            name.chop(1);
        } else if (!dot) {
            return false;
        }
    }
    AName = name;
    return true;
}

QString FilterToFileNames(const QString &AFilter, bool AFileFilter)
{
    QStringList masks = AFilter.split(u'|');
    for (QString &mask : masks) {
        QString name;
        if (MaskToFileName(mask, AFileFilter, name))
            mask = name;
    }
    return masks.join(u'|');
}

} // namespace vl
