/*
 * Turns errno values into the program's own error numbers and those numbers into English texts.
 * ErrnoToError folds the errnos it lists into named codes and packs every other one, marked with
 * ERROR_ERRNO_BIT, into the result, so its number survives. SysErrorText looks up the named codes
 * in its own table and unpacks the marked ones to ask the C library. The two must agree on that
 * packing. Neither keeps any state.
 */
#include "platform/SysErrors.h"

#include <cerrno>
#include <cstring>

// Marks texts for the message catalogue; callers translate them.
#ifndef VL_TR_NOOP
#define VL_TR_NOOP(s) s
#endif

namespace vl {

// Several errnos can share one code, so the original errno can't be recovered from a named result.
// Pass errno before another call can overwrite it. pathParentMissing changes the result for ENOENT
// alone.
uint32_t ErrnoToError(int err, bool pathParentMissing)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    // ENOENT doesn't say which part of the path is absent, so the caller does: MoveToTrash passes
    // true when opening the item's folder fails, and gets "path not found" instead of "file not
    // found".
    case ENOENT: return pathParentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    // MoveToTrashAt also passes EBUSY itself, for an item that is a mount point.
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EIO: return ERROR_IO_DEVICE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EISDIR: return ERROR_DIRECTORY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // On Linux ENOTSUP has the same number, so it lands here too; a case of its own would be a
    // duplicate label.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ECANCELED: return ERROR_CANCELLED;
    // EAGAIN, for example, is 11 on most Linux platforms and becomes ERROR_ERRNO_BIT | 11.
    default: return ERROR_ERRNO_BIT | uint32_t(err);
    }
}

// The result is a static string that the caller must not free, or null for an unknown code, so
// check it before use.
const char *SysErrorText(uint32_t code)
{
    switch (code) {
    case ERROR_SUCCESS: return VL_TR_NOOP("The operation completed successfully");
    case ERROR_INVALID_FUNCTION: return VL_TR_NOOP("Invalid function");
    case ERROR_FILE_NOT_FOUND: return VL_TR_NOOP("The file was not found");
    case ERROR_PATH_NOT_FOUND: return VL_TR_NOOP("The path was not found");
    case ERROR_TOO_MANY_OPEN_FILES: return VL_TR_NOOP("Too many open files");
    case ERROR_ACCESS_DENIED: return VL_TR_NOOP("Access denied");
    case ERROR_INVALID_HANDLE: return VL_TR_NOOP("Invalid file handle");
    case ERROR_NOT_ENOUGH_MEMORY: return VL_TR_NOOP("Not enough memory");
    case ERROR_INVALID_DATA: return VL_TR_NOOP("The data is invalid");
    case ERROR_NOT_SAME_DEVICE: return VL_TR_NOOP("The file cannot be moved to another file system");
    case ERROR_NO_MORE_FILES: return VL_TR_NOOP("There are no more files");
    case ERROR_WRITE_PROTECT: return VL_TR_NOOP("The medium is write-protected");
    case ERROR_NOT_READY: return VL_TR_NOOP("The device is not ready");
    case ERROR_SHARING_VIOLATION: return VL_TR_NOOP("The file is in use by another process");
    case ERROR_LOCK_VIOLATION: return VL_TR_NOOP("A part of the file is locked by another process");
    case ERROR_HANDLE_EOF: return VL_TR_NOOP("End of file reached");
    case ERROR_NOT_SUPPORTED: return VL_TR_NOOP("The request is not supported");
    case ERROR_BAD_NETPATH: return VL_TR_NOOP("The network path was not found");
    case ERROR_NETNAME_DELETED: return VL_TR_NOOP("The network name is no longer available");
    case ERROR_FILE_EXISTS: return VL_TR_NOOP("The file exists");
    case ERROR_INVALID_PARAMETER: return VL_TR_NOOP("Invalid parameter");
    case ERROR_DISK_FULL: return VL_TR_NOOP("There is not enough space on the disk");
    case ERROR_INVALID_NAME: return VL_TR_NOOP("The file name or path syntax is invalid");
    case ERROR_BAD_FILE_TYPE: return VL_TR_NOOP("The name does not name a regular file");
    case ERROR_FILE_TOO_LARGE: return VL_TR_NOOP("The file is too large");
    case ERROR_DIR_NOT_EMPTY: return VL_TR_NOOP("The directory is not empty");
    case ERROR_ALREADY_EXISTS: return VL_TR_NOOP("The file already exists");
    case ERROR_FILENAME_EXCED_RANGE: return VL_TR_NOOP("The file name is too long");
    case ERROR_DIRECTORY: return VL_TR_NOOP("The name is not a valid directory");
    case ERROR_SERVICE_NOT_ACTIVE: return VL_TR_NOOP("The service has not been started");
    case ERROR_IO_DEVICE: return VL_TR_NOOP("Input/output error of the device");
    case ERROR_SHARE_NOT_MOUNTED:
        return VL_TR_NOOP("The network share is not mounted and cannot be mounted here; mount it first");
    case ERROR_CANCELLED: return VL_TR_NOOP("The operation was canceled");
    case ERROR_LOGON_FAILURE: return VL_TR_NOOP("Logon failure: unknown user name or bad password");
    case ERROR_TIMEOUT: return VL_TR_NOOP("The operation timed out");
    case ERROR_CANT_RESOLVE_FILENAME: return VL_TR_NOOP("Too many levels of symbolic links");
    case ERROR_NOT_CONNECTED: return VL_TR_NOOP("The path does not lie on a network share");
    // Leaves the switch instead of returning, so that codes carrying an errno reach the test
    // below.
    default: break;
    }
    // With the bit masked off, ERROR_ERRNO_BIT | 11 gives 11 and its description. The limit keeps
    // out values too large for an errno, such as a negative one packed by ErrnoToError.
    // strerrordesc_np gives untranslated text, whatever the locale, and null for an errno it
    // doesn't know.
    if ((code & ERROR_ERRNO_BIT) && (code & ~uint32_t(ERROR_ERRNO_BIT)) < 4096)
        return strerrordesc_np(int(code & ~uint32_t(ERROR_ERRNO_BIT)));
    return nullptr;
}

} // namespace vl
