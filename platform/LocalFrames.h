// Messages between processes of one user over local sockets, and the lock
// files that make a service one per user (the single interactive instance,
// the scheduling agent).
//
// A message is one frame: a 4-byte big-endian length N, then N bytes. A
// receiver accepts only lengths 1..its maximum, and only peers that run as
// the same user.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vl {

class TLocalClient;

inline constexpr int kFrameHeaderSize = 4;

// The frame of Payload (length prefix included).
QByteArray EncodeFrame(const QByteArray &Payload);

enum class TFrameParse {
    fpIncomplete, // more bytes are needed
    fpComplete,   // exactly one frame: Payload holds it
    fpInvalid,    // length 0 or above MaxLength, or bytes after the frame
};
// Looks at the bytes received so far on a connection that carries one frame.
TFrameParse ParseFrame(const QByteArray &Received, uint32_t MaxLength, QByteArray &Payload);

// Blocking helpers for a connected socket (platform/LocalSockets.h).
// WriteFrame: true once every byte is written within TimeoutMs. ReadFrame:
// true when one frame of 1..MaxLength bytes arrived within TimeoutMs (a
// total deadline, not one per read); bytes that follow the frame are left
// in the socket.
bool WriteFrame(TLocalClient &Socket, const QByteArray &Payload, int TimeoutMs);
bool ReadFrame(TLocalClient &Socket, uint32_t MaxLength, int TimeoutMs, QByteArray &Payload);

// The peer of a connected local socket runs as this user (effective uid).
bool PeerIsSelf(qintptr Fd);

// Opens (creating with mode 0600) a lock file without following a symlink;
// -1 with errno on failure.
int OpenLockFile(const QString &Path);
// An exclusive flock on Fd, trying until WaitMs have passed (0: one try).
// flock has no timed wait, so the tries are spaced by a short pause.
bool LockWithin(int Fd, int WaitMs);
// Closes the lock file, which drops its lock; Fd becomes -1.
void CloseLock(int &Fd);

} // namespace vl
