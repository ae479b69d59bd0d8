// Downloads of a setup program from a local web server (python3's
// http.server), verified by its hash files.
#include "app/UpdateWindows.h"

#include "common/HttpPeers.h"
#include "common/TcpListener.h"
#include "common/TestUtils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The fixed seed gives the same bytes in every run, so a failure can be repeated. Each byte is
// written by the loop, which is why the array may start uninitialized.
QByteArray SetupBytes(int ASize)
{
    QByteArray bytes(ASize, Qt::Uninitialized);
    QRandomGenerator gen(6328);
    for (char &b : bytes)
        b = char(gen.bounded(256));
    return bytes;
}

QString Hex(const QByteArray &AData, QCryptographicHash::Algorithm AAlgo)
{
    return QString::fromLatin1(QCryptographicHash::hash(AData, AAlgo).toHex());
}

class UpdateDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Served and saved files live in separate folders, so a file found in SaveDir can only
        // have come from the download or from the test itself.
        ServerDir = test::MakeTempDir(u"updsrv"_s);
        SaveDir = test::MakeTempDir(u"updsave"_s);
        // 307217 bytes, not a multiple of 1024, so a transfer that loses an incomplete last block
        // fails the comparison.
        Setup = SetupBytes(300 * 1024 + 17);
        test::WriteBytes(ServerDir + u"/vl-setup-6328.exe"_s, Setup);
        // Fails or skips the test (its body does not run) without a server.
        Server = test::StartHttpServer(ServerDir);
    }
    // The name is appended without a separator, so BaseUrl has to end with a slash.
    QString Url(const QString &AName) const { return Server->BaseUrl + AName; }

    QString ServerDir, SaveDir;
    QByteArray Setup;
    std::unique_ptr<test::THttpProcess> Server;
};

TEST_F(UpdateDownloadTest, OnlyAVerifiedDownloadTakesTheName)
{
    const QString md5 = Hex(Setup, QCryptographicHash::Md5);
    const QString sha = Hex(Setup, QCryptographicHash::Sha256);
    // Each case sets up the server's hash files and the older target, runs one download and checks
    // three things: the result, what is stored under the chosen name, and that the part file is
    // gone.
    struct Case {
        const char *Name;
        QString File;        // requested from the server
        int CheckHash;
        // Null and blank differ here: {} writes no file at all, while " \r\n" writes one without a
        // digest. Both end in "hash file not found", not in a failed verification.
        QString Md5Text;     // content of the .md5 file (none when null)
        QString Sha256Text;  // content of the .sha256 file
        bool Previous;       // an older file under the chosen name
        bool Ok;
        QString Error;       // expected in ErrorMsg
    } cases[] = {
        {"md5", u"vl-setup-6328.exe"_s, kHashMd5, md5 + u"\n"_s, {}, false, true, {}},
        {"sha256 upper case over an older file", u"vl-setup-6328.exe"_s, kHashSha256, {}, u"  "_s + sha.toUpper(),
         true, true, {}},
        {"no check, no hash file", u"vl-setup-6328.exe"_s, kHashNone, {}, {}, true, true, {}},
        {"hash with a file name", u"vl-setup-6328.exe"_s, kHashMd5, md5 + u"  vl-setup-6328.exe\n"_s, {}, true,
         false, u"MD5 verification failed!"_s},
        {"missing hash file", u"vl-setup-6328.exe"_s, kHashSha256, md5, {}, false, false,
         u"SHA256 hash file not found!"_s},
        {"empty hash file", u"vl-setup-6328.exe"_s, kHashMd5, u" \r\n"_s, {}, true, false,
         u"MD5 hash file not found!"_s},
        {"mismatch", u"vl-setup-6328.exe"_s, kHashSha256, {}, Hex("other", QCryptographicHash::Sha256), true, false,
         u"SHA256 verification failed!"_s},
        {"not found", u"vl-setup-6329.exe"_s, kHashNone, {}, {}, true, false, u"404"_s},
        {"not found, no older file", u"vl-setup-6329.exe"_s, kHashMd5, md5, {}, false, false, u"404"_s},
    };
    // Its content differs from Setup, so comparing the bytes tells whether the target was replaced
    // or left alone.
    const QByteArray older = "the setup of an older version";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Hash files of the previous case have to go first, or "missing hash file" would find the
        // SHA256 file of an earlier case. That case does serve an MD5 file, which must not stand
        // in for the SHA256 one asked for.
        for (const QString &ext : {u"md5"_s, u"sha256"_s})
            QFile::remove(ServerDir + u"/vl-setup-6328."_s + ext);
        if (!c.Md5Text.isNull())
            test::WriteBytes(ServerDir + u"/vl-setup-6328.md5"_s, c.Md5Text.toUtf8());
        if (!c.Sha256Text.isNull())
            test::WriteBytes(ServerDir + u"/vl-setup-6328.sha256"_s, c.Sha256Text.toUtf8());
        const QString target = SaveDir + u"/setup.exe"_s;
        // The target is left over from the previous case, so it is removed before the case decides
        // whether an older file exists.
        QFile::remove(target);
        if (c.Previous)
            test::WriteBytes(target, older);
        // A part file left by an earlier attempt never ends up in the result.
        test::WriteBytes(target + u".part"_s, "stale part of an earlier attempt");

        // Starts with text so that a success has to clear it; an empty string would pass even if
        // DownloadFile never touched it.
        QString error = u"not cleared"_s;
        const bool ok = DownloadFile(u"Download Velkor Version 6.3.28"_s, Url(c.File), target, error,
                                     c.CheckHash, THttpProxyParams(), THttpSSLParams());
        EXPECT_EQ(ok, c.Ok) << error.toStdString();
        if (c.Ok) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(test::ReadBytes(target), Setup);
        } else {
            EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
            // A failure leaves the name as it was: the older setup byte for byte, or no file at
            // all. Verification therefore has to be finished before the target is replaced.
            if (c.Previous)
                EXPECT_EQ(test::ReadBytes(target), older);
            else
                EXPECT_FALSE(QFile::exists(target));
        }
        // Holds for each outcome, including a 404 where nothing of the setup arrives.
        EXPECT_FALSE(QFile::exists(target + u".part"_s));
    }
}

TEST_F(UpdateDownloadTest, NoServerGivesTheNetworkError)
{
    // With kHashNone no hash file is asked for, so the error has to come from the download itself.
    const QString target = SaveDir + u"/setup.exe"_s;
    QString error;
    EXPECT_FALSE(DownloadFile(u"Download"_s, u"http://127.0.0.1:%1/vl-setup-6328.exe"_s.arg(test::ClosedPort()),
                              target, error, kHashNone, THttpProxyParams(), THttpSSLParams()));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(target + u".part"_s));
}

// Records what the download window would show.
class TRecordingViews : public THeadlessUpdateViews {
public:
    TRecordingViews() { SetUpdateViews(this); }
    ~TRecordingViews() override { SetUpdateViews(nullptr); }

    // Expects a window that is filled in completely: caption, address, file name and the running
    // state have to be set before the views are called.
    void ShowDownload(TDownload &ADownload) override
    {
        Events << u"show"_s;
        Caption = ADownload.Form.Caption();
        Url = ADownload.edURL.Text();
        File = ADownload.edFilename.Text();
        RunningWhenShown = ADownload.Running();
        // The callback keeps a reference to ADownload, so CloseDownload has to unsubscribe it
        // while the download still exists. The aspect is not looked at, so one position may be
        // recorded more than once.
        FObserver = ADownload.pbProgress.Subscribe(
            [this, &ADownload](TControlState &, TStateAspect) { Positions.push_back(ADownload.pbProgress.Position()); });
    }
    void CloseDownload(TDownload &ADownload) override
    {
        ADownload.pbProgress.Unsubscribe(FObserver);
        Events << u"close"_s;
        // DownloadFile gives its caller no TDownload, so this is the last chance to read the size.
        MaxAtClose = ADownload.nMax;
    }

    QStringList Events;
    QString Caption, Url, File;
    bool RunningWhenShown = false;
    std::vector<int> Positions;
    int64_t MaxAtClose = 0;

private:
    int FObserver = 0;
};

TEST_F(UpdateDownloadTest, WindowShowsTheDownloadAndItsProgress)
{
    const QByteArray big = SetupBytes(6 * 1024 * 1024);
    test::WriteBytes(ServerDir + u"/vl-setup-6330.exe"_s, big);
    test::WriteBytes(ServerDir + u"/vl-setup-6330.sha256"_s, Hex(big, QCryptographicHash::Sha256).toUtf8());
    const QString target = SaveDir + u"/vl-setup-6330.exe"_s;
    TRecordingViews views;
    QString error;
    ASSERT_TRUE(DownloadFile(u"Download Velkor Version 6.3.30"_s, Url(u"vl-setup-6330.exe"_s), target,
                             error, kHashSha256, THttpProxyParams(), THttpSSLParams()))
        << error.toStdString();
    EXPECT_EQ(views.Events, (QStringList{u"show"_s, u"close"_s}));
    EXPECT_EQ(views.Caption, u"Download Velkor Version 6.3.30"_s);
    EXPECT_EQ(views.Url, Url(u"vl-setup-6330.exe"_s));
    EXPECT_EQ(views.File, target);
    EXPECT_TRUE(views.RunningWhenShown);
    // The size of the setup, 6291456 bytes. Fetching the small hash file must not leave its own
    // size there.
    EXPECT_EQ(views.MaxAtClose, big.size());
    // Stops the test when nothing was recorded, because back() on an empty vector is undefined.
    ASSERT_FALSE(views.Positions.empty());
    EXPECT_EQ(views.Positions.back(), 100);
    // Neighbours are compared in pairs from the second entry on. Equal values are fine, but the
    // bar must not run backwards, for instance by starting over for the hash file.
    for (size_t i = 1; i < views.Positions.size(); ++i)
        EXPECT_LE(views.Positions[i - 1], views.Positions[i]);
    EXPECT_EQ(test::ReadBytes(target), big);
}

// Cancelling a download that trickles in: it ends at once with "Download
// cancelled", its part file gone and an older file under the name kept.
TEST_F(UpdateDownloadTest, CancelEndsASlowDownload)
{
    const QByteArray big = SetupBytes(8 * 1024 * 1024); // about 20 s at the peer's pace
    test::WriteBytes(ServerDir + u"/vl-setup-6331.exe"_s, big);
    VL_START_HTTP(peer, test::StartHttpPeer(ServerDir));
    const QString target = SaveDir + u"/vl-setup-6331.exe"_s;
    const QString part = target + u".part"_s;
    test::WriteBytes(target, "older setup");
    // Used directly because DownloadFile offers nothing to call Cancel on.
    TDownload download;
    // Cancels once the part file has grown, as the window's close box would.
    std::atomic<bool> stop{false};
    // Tells a cancel that hit a running transfer from a download that ended by itself before the
    // part file had grown.
    std::atomic<bool> sawPart{false};
    // Execute blocks the test's own thread until the download ends, so the cancel has to come from
    // a second one. It uses the locals by reference and must be joined before they go.
    std::thread user([&] {
        while (!stop.load()) {
            // QFileInfo caches what it has read, so a new one is made in each round to see the
            // file grow. A file that does not exist yet has size 0. At the pace given above, 64 KB
            // are there after about 0.2 s.
            if (QFileInfo(part).size() > 64 * 1024) {
                sawPart.store(true);
                download.Cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    QString error;
    QElapsedTimer clock;
    clock.start();
    const bool ok = download.Execute(u"Download"_s, peer->BaseUrl + u"slowchunked/vl-setup-6331.exe"_s, target,
                                     THttpProxyParams(), THttpSSLParams(), kHashNone, error);
    const qint64 took = clock.elapsed();
    // Set before the join: if Execute returned before the part file grew, the loop would otherwise
    // never end and join would hang.
    stop.store(true);
    // No fatal assertion may stand between the start of the thread and this line, as leaving the
    // test with a joinable thread ends the whole program.
    user.join();
    EXPECT_TRUE(sawPart.load());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, u"Download cancelled"_s);
    // Well below the roughly 20 s of the full transfer, so waiting for the rest of the data would
    // fail here, while a busy machine still has room.
    EXPECT_LT(took, 8000);
    EXPECT_FALSE(download.Running());
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(test::ReadBytes(target), "older setup");

    // Cancel outside a download is nothing to the next one.
    download.Cancel();
    // The same object is used again, so a cancel request left set by either Cancel call would end
    // this download too. It also replaces the older file that the cancelled one had kept.
    EXPECT_TRUE(download.Execute(u"Download"_s, Url(u"vl-setup-6328.exe"_s), target, THttpProxyParams(),
                                 THttpSSLParams(), kHashNone, error))
        << error.toStdString();
    EXPECT_EQ(test::ReadBytes(target), Setup);
}

// Downloads over TLS: checked by the hash file fetched over TLS too, and a
// redirect to http during the download refused.
TEST_F(UpdateDownloadTest, DownloadOverTls)
{
    test::TScopedEnv env{"SSL_CERT_FILE", "SSL_CERT_DIR"};
    // Started first because its address goes into the redirect rule of the TLS peer. It serves the
    // same folder, so a client that followed the redirect would get the right file and the case
    // would wrongly succeed.
    VL_START_HTTP(plain, test::StartHttpPeer(ServerDir));
    VL_START_HTTP(tls, test::StartHttpPeer(ServerDir, test::THttpPeerOptions::Https(
                                                        {u"/down/vl-setup-6328.exe=302 "_s + plain->BaseUrl
                                                         + u"vl-setup-6328.exe"_s})));
    // Has to be set before the first download, since the client needs this CA file to accept the
    // peer's certificate.
    env.Set("SSL_CERT_FILE", test::HttpsCerts().CaFile);
    test::WriteBytes(ServerDir + u"/vl-setup-6328.sha256"_s, Hex(Setup, QCryptographicHash::Sha256).toUtf8());
    const struct {
        const char *Name;
        QString Path;
        bool Ok;
        QString Error; // part of ErrorMsg
    } cases[] = {
        {"verified", u"vl-setup-6328.exe"_s, true, {}},
        {"redirect to http", u"down/vl-setup-6328.exe"_s, false, u"Redirect from https to http refused"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a target of its own, such as tls-redirect-to-http, so the file saved by
        // "verified" cannot be mistaken for a result of the refused one.
        const QString target = SaveDir + u"/tls-"_s + QString::fromLatin1(c.Name).replace(u' ', u'-');
        QString error;
        EXPECT_EQ(DownloadFile(u"Download"_s, tls->BaseUrl + c.Path, target, error, kHashSha256, THttpProxyParams(),
                               THttpSSLParams()),
                  c.Ok)
            << error.toStdString();
        if (c.Ok) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(test::ReadBytes(target), Setup);
        } else {
            EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
            EXPECT_FALSE(QFile::exists(target));
        }
        EXPECT_FALSE(QFile::exists(target + u".part"_s));
    }
    // The hash file came over TLS; nothing reached the plain server.
    EXPECT_EQ(tls->Requests().filter(u"GET /vl-setup-6328.sha256 "_s).size(), 1)
        << tls->Requests().join(u'\n').toStdString();
    // Checked at the server as well, because an error text alone would not show whether the client
    // had already sent a request over http before giving up.
    EXPECT_TRUE(plain->Requests().isEmpty());
}

} // namespace
} // namespace vl
