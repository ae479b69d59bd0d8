// The stored form of an FTP connection (TFtpParams): the [Ftp] and [Proxy]
// sections of task files, its URL text, the client certificate files and
// connecting with it.
#pragma once

#include "engine/FtpUtils.h"

#include <QString>

#include <memory>

namespace vl {

class TUnicodeIniFile;

// The client certificate files for TLS (FTP and mail): names in CertDir
// and the pass phrase of KeyFile.
struct TCertInfos {
    QString CertDir; // with trailing delimiter
    QString RootCertFile;
    QString CertFile;
    QString KeyFile;
    QString Password;
};

// The pass phrase of the key file shipped in the program folder.
inline constexpr const char *kClientKeyPassword = "Vk6#cl!ent-Key";

void ResetFtpParams(TFtpParams &AFtpPar);
// Reads ASection and [Proxy] over the record's current values.
void LoadFtpParamsFromIni(const TUnicodeIniFile &AIniFile, const QString &ASection, TFtpParams &AFtpPar);
// Erases ASection and writes it; [Proxy] keys are written without erasing.
void SaveFtpParamsToIni(TUnicodeIniFile &AIniFile, const QString &ASection, const TFtpParams &AFtpPar);
// Defaults when the file does not exist, else its "Ftp" section read over
// the record.
void LoadFtpParamsFromFile(const QString &AFileName, TFtpParams &AFtpPar);
// "ftp[s]://host:port/dir" ("[host]" with IPv6); empty without a host.
QString FtpUrl(const TFtpParams &AFtpPar, const QString &ADirectory);
QString FtpDestinationUrl(const TFtpParams &AFtpPar);
// The settings as a connection used them: a "TLS if available" that went
// on in plain text shows as plain FTP (ftp://).
TFtpParams FtpParamsAsConnected(const TFtpParams &AFtpPar, bool AUsedTls);
// The URL of section "Ftp" of an open file, resp. of a task file.
QString FtpUrlFromIni(const TUnicodeIniFile &AIniFile);
QString FtpUrlFromTaskFile(const QString &AFileName);

// "velkorroot.pem", "velkor.crt", "velkor.key" in the program folder with
// the built-in pass phrase.
void GetCertInfos(TCertInfos &ACertInfos);

// A client for AFtpPar with the certificate files, the temporary folder,
// the protocol log and the settings applied; AConfirm answers when the
// settings want the user to confirm the server certificate. Every
// connection of the program is made through it, so each judges the server
// certificate the same way (DoConnect with Verify).
std::unique_ptr<TExtFtp> MakeFtpClient(const TFtpParams &AFtpPar, const TConfirmPeerCert &AConfirm);

// After a connect of AFtp that ended on a server certificate it does not
// trust: the line that says so, names the certificate's fingerprint and how
// to trust it (the task's fingerprint comparison); else empty.
QString FtpCertRefusalText(const TExtFtp &AFtp);

// What connecting does with the settings' Directory.
enum class TFtpDirUse {
    duCreate, // entered, the missing levels made (backups, the folder browser)
    duEnter,  // entered only: a run that reads from the server makes nothing there
};

// Why ConnectFtpServer failed.
struct TFtpConnectFailure {
    // Connected, but Directory is not there (or cannot be entered).
    bool NoDirectory = false;
    // The cause in the client's or the server's words; never empty after a
    // failure.
    QString Reason;
};

// Makes a client (MakeFtpClient, asking the user to confirm certificates),
// connects it with AFtpPar (asking missing passwords for this connection
// only; the server certificate judged as the settings say) and enters
// Directory as AUse says. True when connected there; else false with AFtp
// empty and AFailure (if given) telling why; a refused server certificate
// is reported (FtpCertRefusalText) through the message service, so an
// unattended run has it in its log. Never raises for missing host, user or
// password. APasswordAsked: the caller has asked the password already, an
// empty one stands as given.
bool ConnectFtpServer(const TFtpParams &AFtpPar, std::unique_ptr<TExtFtp> &AFtp, bool APasswordAsked = false,
                      TFtpDirUse AUse = TFtpDirUse::duCreate, TFtpConnectFailure *AFailure = nullptr);
// The message of a failed ConnectFtpServer with AFtpPar: "Connection to FTP
// server failed: <URL> (<reason>)", or for a folder that is not there
// "Could not find directory: "<URL>" (<reason>)".
QString FtpConnectFailureText(const TFtpParams &AFtpPar, const TFtpConnectFailure &AFailure);

} // namespace vl
