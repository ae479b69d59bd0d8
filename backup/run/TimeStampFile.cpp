#include "backup/run/TimeStampFile.h"

#include "core/Destinations.h"
#include "core/FileTimes.h"
#include "core/PathUtils.h"
#include "core/Stream.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "engine/LittleEndian.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// All a stamp file holds; a longer one is read no further.
constexpr int64_t kStampBytes = 8;

// Takes the first kStampBytes bytes of a download and refuses the rest: the
// transfer then breaks off instead of filling memory with whatever the
// server sends under the stamp's name.
class TStampBuffer : public TMemoryStream {
public:
    int64_t Write(const void *buffer, int64_t count) override
    {
        const int64_t room = std::max<int64_t>(0, kStampBytes - Position());
        return TMemoryStream::Write(buffer, std::min(count, room));
    }
};

} // namespace

QByteArray TimeStampBytes(TDateTime ATime)
{
    uint64_t bits = 0;
    static_assert(sizeof(bits) == sizeof(ATime));
    std::memcpy(&bits, &ATime, sizeof(bits));
    QByteArray data(8, '\0');
    PutLe64(reinterpret_cast<uint8_t *>(data.data()), bits);
    return data;
}

TDateTime TimeStampFromBytes(const QByteArray &AData)
{
    uint8_t buf[8] = {};
    std::memcpy(buf, AData.constData(), size_t(qMin<qsizetype>(AData.size(), 8)));
    const uint64_t bits = GetLe64(buf);
    TDateTime value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

QString TimeStampFileName(const QString &ADir)
{
    return WithTrailingDelimiter(ADir) + QLatin1String(kTimeStampFileName);
}

uint32_t WriteTimeStampFile(const QString &ADir, TDateTime ATime)
{
    const QString name = TimeStampFileName(ADir);
    // Only a regular file of that name is replaced: through a link the
    // write would land on what the link names (a device, a file outside
    // the destination), and a pipe or device there is no stamp of ours.
    struct stat st {};
    if (::lstat(EncodeFileName(name).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return ERROR_FILE_EXISTS;
    if (const uint32_t code = WriteFileAtomically(name, TimeStampBytes(ATime)))
        return code;
    // The stored time is local wall-clock time; the file shows the same.
    // A time that cannot be set leaves a valid stamp; the content counts.
    TFileTime ft = 0;
    if (UtcDateTimeToFileTime(ft, ATime))
        XlSetFileTime(name, ft, true);
    return 0;
}

TDateTime ReadTimeStampFile(const QString &ADir)
{
    // The regular file of that name only, not what a link names (the
    // writer never writes through one), opened without waiting: a pipe
    // would block the run, a device (/dev/zero) never end.
    const QByteArray name = EncodeFileName(TimeStampFileName(ADir));
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    char data[kStampBytes];
    qsizetype got = 0;
    bool ok = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        ok = true;
        while (ok && got < kStampBytes) {
            const ssize_t n = ::read(fd, data + got, size_t(kStampBytes - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                break;
            ok = n > 0;
            got += ok ? n : 0;
        }
    }
    ::close(fd);
    return ok ? TimeStampFromBytes(QByteArray(data, got)) : 0;
}

int32_t WriteFtpTimeStamp(TExtFtp &AFtp, TDateTime ATime)
{
    TMemoryStream stream(TimeStampBytes(ATime));
    try {
        return AFtp.Flush(stream, QLatin1String(kTimeStampFileName), false);
    } catch (const std::exception &) {
        return -1;
    }
}

TDateTime ReadFtpTimeStamp(TExtFtp &AFtp)
{
    TStampBuffer stream;
    try {
        if (!AFtp.FtpFileExists(QLatin1String(kTimeStampFileName)))
            return 0;
        AFtp.Fill(QLatin1String(kTimeStampFileName), stream);
    } catch (const std::exception &) {
    }
    // What arrived before a failure is used, as a short file is; a longer
    // file has broken off its transfer after the stamp's bytes.
    return TimeStampFromBytes(stream.Data());
}

} // namespace vl
