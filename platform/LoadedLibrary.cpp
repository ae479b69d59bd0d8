#include "platform/LoadedLibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vl {

namespace {

using TEhdr = ElfW(Ehdr);
using TPhdr = ElfW(Phdr);
using TShdr = ElfW(Shdr);

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kOwnData = ELFDATA2LSB;
#else
constexpr unsigned char kOwnData = ELFDATA2MSB;
#endif
constexpr unsigned char kOwnClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;

bool ReadAt(int AFd, void *ABuffer, size_t ASize, uint64_t AOffset)
{
    auto *p = static_cast<char *>(ABuffer);
    while (ASize > 0) {
        const ssize_t n = ::pread(AFd, p, ASize, off_t(AOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        ASize -= size_t(n);
        AOffset += uint64_t(n);
    }
    return true;
}

// The loader maps a module's segments as its headers say, whatever the
// file's size: a page beyond the end of a cut file kills the process with
// SIGBUS instead of failing the load. So every part the headers name must
// lie within the file. Empty when it does, else what is wrong.
QString DamageOf(int AFd, uint64_t ASize)
{
    TEhdr eh{};
    if (ASize < sizeof eh || !ReadAt(AFd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return QStringLiteral("it is no ELF module");
    if (eh.e_ident[EI_CLASS] != kOwnClass || eh.e_ident[EI_DATA] != kOwnData
        || eh.e_ident[EI_VERSION] != EV_CURRENT)
        return QStringLiteral("it is an ELF module of another kind of machine");
    const auto cut = [ASize](uint64_t AEnd) {
        return QStringLiteral("it is cut short (%1 bytes, its headers reach to byte %2)").arg(ASize).arg(AEnd);
    };
    // Each extent's end, checked against overflow as well as the size.
    uint64_t end = 0;
    const auto within = [&end, ASize](uint64_t AOffset, uint64_t ALength) {
        end = AOffset + ALength;
        return end >= AOffset && end <= ASize;
    };

    // The section count and the program header count may sit in the first
    // section header when they do not fit their fields.
    uint64_t sections = eh.e_shnum;
    uint64_t segments = eh.e_phnum;
    if (eh.e_shoff != 0) {
        if (eh.e_shentsize != sizeof(TShdr))
            return QStringLiteral("its section headers are of an unknown size");
        TShdr first{};
        if (!within(eh.e_shoff, sizeof first))
            return cut(end);
        if (!ReadAt(AFd, &first, sizeof first, eh.e_shoff))
            return QString::fromLocal8Bit(std::strerror(errno));
        if (sections == 0)
            sections = first.sh_size;
        if (segments == PN_XNUM)
            segments = first.sh_info;
    }
    if (segments > 0 && eh.e_phentsize != sizeof(TPhdr))
        return QStringLiteral("its program headers are of an unknown size");
    if (segments > ASize)
        return QStringLiteral("its headers count more parts than the file holds");
    if (!within(eh.e_phoff, segments * sizeof(TPhdr)))
        return cut(end);
    std::vector<TPhdr> ph(segments);
    if (segments > 0 && !ReadAt(AFd, ph.data(), segments * sizeof(TPhdr), eh.e_phoff))
        return QString::fromLocal8Bit(std::strerror(errno));
    for (const TPhdr &p : ph)
        if (!within(p.p_offset, p.p_filesz))
            return cut(end);

    if (eh.e_shoff != 0) {
        if (sections > ASize)
            return QStringLiteral("its headers count more parts than the file holds");
        if (!within(eh.e_shoff, sections * sizeof(TShdr)))
            return cut(end);
        std::vector<TShdr> sh(sections);
        if (!ReadAt(AFd, sh.data(), sections * sizeof(TShdr), eh.e_shoff))
            return QString::fromLocal8Bit(std::strerror(errno));
        for (const TShdr &s : sh)
            if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !within(s.sh_offset, s.sh_size))
                return cut(end);
    }
    return QString();
}

} // namespace

TLoadedLibrary::TLoadedLibrary(const QByteArray &ASoname) : FSoname(ASoname)
{
    // A soname is found by the loader in the system's folders; a path is
    // one of our own modules, checked whole before it is mapped.
    QByteArray load = FSoname;
    int fd = -1;
    if (FSoname.contains('/')) {
        // Not blocked by a FIFO of that name.
        fd = ::open(FSoname.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            FError = QStringLiteral("%1 could not be loaded: %2")
                         .arg(QString::fromLocal8Bit(FSoname), QString::fromLocal8Bit(std::strerror(errno)));
        } else if (!S_ISREG(st.st_mode)) {
            FError = QStringLiteral("%1 could not be loaded: it is not a regular file").arg(QString::fromLocal8Bit(FSoname));
        } else if (const QString damage = DamageOf(fd, uint64_t(st.st_size)); !damage.isEmpty()) {
            FError = QStringLiteral("%1 could not be loaded: it is damaged: %2")
                         .arg(QString::fromLocal8Bit(FSoname), damage);
        } else {
            // The checked file is the one mapped, even if the name is
            // replaced meanwhile (without /proc, the name itself).
            const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
            if (::access(own.constData(), R_OK) == 0)
                load = own;
        }
        if (!FError.isEmpty()) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
    }
    // Local: nothing else binds to its symbols. Never closed: the table's
    // pointers stay valid.
    FHandle = ::dlopen(load.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char *const why = ::dlerror();
        FError = why ? QString::fromLocal8Bit(why)
                     : QStringLiteral("%1 could not be loaded").arg(QString::fromLocal8Bit(FSoname));
        if (load != FSoname)
            FError.replace(QString::fromLocal8Bit(load), QString::fromLocal8Bit(FSoname));
    }
    if (fd >= 0)
        ::close(fd);
}

void *TLoadedLibrary::Symbol(const char *ASymbol)
{
    if (!FHandle)
        return nullptr;
    void *const found = ::dlsym(FHandle, ASymbol);
    if (!found && FError.isEmpty())
        FError = QStringLiteral("%1 has no %2").arg(QString::fromLocal8Bit(FSoname), QLatin1String(ASymbol));
    return found;
}

} // namespace vl
