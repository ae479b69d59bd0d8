// The windows of an update: the dialog that offers a newer version and the
// download window that fetches and verifies it.
//
// Both are logic without widgets; an IUpdateViews shows them. Without one
// (no display) the dialog ends unanswered (Later) and a download runs
// without a window.
//
// The download runs in a worker thread: the window's thread waits for it
// with a timed wait that keeps processing its events (so the window stays
// alive and repaints), and takes the worker's progress from atomics at
// every wake-up. A stalled server ends the wait through the client's read
// time-out; the user ends it by cancelling (the window's close box or Esc).
#pragma once

#include "engine/HttpClient.h"
#include "ui/ControlState.h"
#include "ui/DialogLogic.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace vl {

// ---------------------------------------------------------------------------
// Update dialog

// The check choices of "Verify download".
inline constexpr int kHashNone = 0;
inline constexpr int kHashMd5 = 1;
inline constexpr int kHashSha256 = 2;

class TUpdateDialog : public TDialogLogic {
public:
    TUpdateDialog();

    TControlState laUpdate;     // "There is an update available to ..."
    TControlState laQuestion;   // "Download update from Internet?"
    TButtonState btnYes;        // mrYes
    TButtonState btnLater;      // mrCancel
    TButtonState btnNo;         // mrNo, only with ShowNeg
    TCheckBoxState cbDelete;    // "Delete previous downloads"
    TRadioGroupState rgVerify;  // "Verify download": kHashNone..kHashSha256

    // With AutoClose the view's timer calls AutoCloseTimer after this many
    // milliseconds (tests shorten it).
    int AutoCloseInterval = 10000;
    bool AutoClose = false;

    void Setup(const QString &AVersion, bool ShowNeg, bool AAutoClose, int CheckHash, bool CleanDownload);
    // The auto-close timer: ends the dialog with "Later".
    void AutoCloseTimer();
    // Only "Yes" hands the choices back.
    void TakeChoices(int &CheckHash, bool &CleanDownload) const;
    // Setup, the view, the choices; mrCancel when nobody answered.
    TModalResult Execute(const QString &AVersion, bool ShowNeg, bool AAutoClose, int &CheckHash,
                         bool &CleanDownload);
};

// The update dialog: "Yes" (mrYes), "Later" (mrCancel, also when it closes
// itself after 10 s with AutoClose) or "No" (mrNo, offered with ShowNeg).
// Only "Yes" takes over the dialog's choices into CheckHash (0 none, 1 MD5,
// 2 SHA-256) and CleanDownload. Without a display: mrCancel.
int ShowUpdateDialog(const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash, bool &CleanDownload);

// ---------------------------------------------------------------------------
// Download window

// The URL of the hash file of AUrl: its extension (after the last dot of
// the last path element) replaced by "md5" (CheckHash 1) or "sha256" (2);
// appended when the name has none. Query and fragment are kept.
QString HashFileUrl(const QString &AUrl, int CheckHash);
// "MD5" or "SHA256".
QString HashName(int CheckHash);
// Whether the hash file's text, trimmed, is exactly the hexadecimal
// digest, case ignored (a file name after it fails).
bool HashMatches(const QString &AHashText, const QString &ADigest);

// A progress bar's position, 0..Max; observers hear saText on a change.
class TProgressBarState : public TControlState {
public:
    int Position() const { return FPosition; }
    void SetPosition(int AValue);
    int Max = 100;

private:
    int FPosition = 0;
};

class TDownload {
public:
    TDownload();
    TDownload(const TDownload &) = delete;
    TDownload &operator=(const TDownload &) = delete;

    TControlState Form;        // caption: the title
    TControlState laURL;       // "Download from URL:"
    TEditState edURL;          // read-only
    TControlState laFilename;  // "Save as:"
    TEditState edFilename;     // read-only
    TProgressBarState pbProgress;
    int64_t nMax = 0;          // expected size of the download

    // Progress of a read, in the window's thread: its start (expected
    // size, -1 unknown), bytes received, its end.
    void WorkBegin(int64_t AExpected);
    void Work(int64_t AReceived);
    void WorkEnd();

    // F11: the hint of the focused control, for a labelled edit its
    // label's caption when it has none; empty for no hint.
    QString HintOf(const TControlState *AFocused) const;
    // Shows that hint in a message box; false when there is none.
    bool FormKeyDown(int AKey, const TControlState *AFocused);

    // Downloads AURL into AFilename + ".part", checks it with the hash file
    // of CheckHash (1 MD5, 2 SHA-256, else none) and only then renames it to
    // AFilename (replacing an older file of that name); on any failure the
    // part file is deleted and AFilename is left as it was. True on
    // success; else ErrorMsg says why.
    bool Execute(const QString &ATitle, const QString &AURL, const QString &AFilename,
                 const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams, int CheckHash,
                 QString &ErrorMsg);

    // Read time-out of the client (tests shorten it).
    int32_t ReadTimeout = 10000;
    // True while Execute runs (the view keeps its window open).
    bool Running() const { return FRunning; }
    // Ends a running Execute soon: the request is broken off, the worker
    // given up, the part file deleted, and Execute fails with "Download
    // cancelled" (a file already under the name stays). The window calls it
    // from its own thread; any thread may.
    void Cancel();

private:
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FCancel{false};
};

// Downloads AURL into AFilename with the download window, verified by the
// hash file of CheckHash. The bytes go to AFilename + ".part", which is
// renamed to AFilename only after the download and the check succeeded and
// deleted otherwise, so a failed download never replaces AFilename nor
// leaves a file under it. False with ErrorMsg set on failure.
bool DownloadFile(const QString &ATitle, const QString &AURL, const QString &AFilename, QString &ErrorMsg,
                  int CheckHash, const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams);

// ---------------------------------------------------------------------------
// Views

class IUpdateViews {
public:
    virtual ~IUpdateViews() = default;
    // Modal: returns when the dialog is closed (its ModalResult).
    virtual void ExecuteUpdateDialog(TUpdateDialog &ADialog) = 0;
    // The download window: shown before the download starts, closed after
    // it ended; its widgets follow the logic's state meanwhile.
    virtual void ShowDownload(TDownload &ADownload) = 0;
    virtual void CloseDownload(TDownload &ADownload) = 0;
};

// Shows nothing: the dialog ends unanswered, a download runs without a
// window.
class THeadlessUpdateViews : public IUpdateViews {
public:
    void ExecuteUpdateDialog(TUpdateDialog &) override {}
    void ShowDownload(TDownload &) override {}
    void CloseDownload(TDownload &) override {}
};

// The current views (headless until a program installs others). The caller
// keeps ownership; nullptr restores the headless views.
IUpdateViews &UpdateViews();
void SetUpdateViews(IUpdateViews *AViews);

} // namespace vl
