// Raw file-system access by bytes, independent of the code under test:
// tests set up and inspect folders with these, so a fault in the platform
// layer cannot hide itself.
#pragma once

#include "platform/FileNames.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl::test {

inline QByteArray N(const QString &path)
{
    return EncodeFileName(path);
}

inline void WriteRaw(const QString &path, const QByteArray &data, mode_t mode = 0644)
{
    const int fd = ::open(N(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << N(path).toStdString();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

inline QByteArray ReadRaw(const QString &path)
{
    const int fd = ::open(N(path).constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray data;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        data.append(buf, n);
    ::close(fd);
    return data;
}

inline void MkDir(const QString &path, mode_t mode = 0755)
{
    ASSERT_EQ(::mkdir(N(path).constData(), mode), 0) << N(path).toStdString();
}

inline void SymLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(N(target).constData(), N(link).constData()), 0) << N(link).toStdString();
}

inline bool Exists(const QString &path)
{
    struct stat s;
    return ::lstat(N(path).constData(), &s) == 0;
}

inline bool IsDir(const QString &path)
{
    struct stat s;
    return ::lstat(N(path).constData(), &s) == 0 && S_ISDIR(s.st_mode);
}

inline bool IsLink(const QString &path)
{
    struct stat s;
    return ::lstat(N(path).constData(), &s) == 0 && S_ISLNK(s.st_mode);
}

// The regular files below dir by relative path (names mapped as the
// program maps them), with their bytes; links are neither listed nor
// followed.
inline std::map<QString, QByteArray> RawFiles(const QString &dir, const QString &rel = QString())
{
    std::map<QString, QByteArray> out;
    const QString here = rel.isEmpty() ? dir : dir + QLatin1Char('/') + rel;
    DIR *d = ::opendir(N(here).constData());
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QString child = DecodeFileName(name.constData(), name.size());
        const QString childRel = rel.isEmpty() ? child : rel + QLatin1Char('/') + child;
        struct stat s;
        if (::lstat(N(dir + QLatin1Char('/') + childRel).constData(), &s) != 0)
            continue;
        if (S_ISDIR(s.st_mode))
            out.merge(RawFiles(dir, childRel));
        else if (S_ISREG(s.st_mode))
            out[childRel] = ReadRaw(dir + QLatin1Char('/') + childRel);
    }
    ::closedir(d);
    return out;
}

// Every entry below dir by relative path, as "d <mode>", "l -> <target>"
// or "f <mode> <size> <mtime> <md5>": a change anywhere in the tree (a
// file written, made or removed, a mode, a link) changes the map. Links are
// not followed.
inline std::map<QString, QString> TreeState(const QString &dir, const QString &rel = QString())
{
    std::map<QString, QString> out;
    const QString here = rel.isEmpty() ? dir : dir + QLatin1Char('/') + rel;
    DIR *d = ::opendir(N(here).constData());
    if (!d)
        return out;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QString child = DecodeFileName(name.constData(), name.size());
        const QString childRel = rel.isEmpty() ? child : rel + QLatin1Char('/') + child;
        const QString path = dir + QLatin1Char('/') + childRel;
        struct stat s;
        if (::lstat(N(path).constData(), &s) != 0)
            continue;
        if (S_ISDIR(s.st_mode)) {
            out[childRel] = QStringLiteral("d %1").arg(s.st_mode & 07777, 0, 8);
            out.merge(TreeState(dir, childRel));
        } else if (S_ISLNK(s.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(N(path).constData(), target, sizeof target);
            out[childRel] = QStringLiteral("l -> ") + DecodeFileName(target, n < 0 ? 0 : n);
        } else {
            const QByteArray data = ReadRaw(path);
            out[childRel] = QStringLiteral("f %1 %2 %3.%4 %5")
                                .arg(s.st_mode & 07777, 0, 8)
                                .arg(data.size())
                                .arg(s.st_mtim.tv_sec)
                                .arg(s.st_mtim.tv_nsec)
                                .arg(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
        }
    }
    ::closedir(d);
    return out;
}

} // namespace vl::test
