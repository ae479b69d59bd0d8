/*
 * Starts a proftpd peer without TLS and expects it to report a positive port.
 */
#include "tasks/RestoreDialog.h"

#include "ftp/FtpPeers.h"

namespace vl::test {
namespace {

TEST(FtpRestoreSmokeTest, PeerStartsForRestores)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::None));
    EXPECT_GT(peer->Port, 0);
}

} // namespace
} // namespace vl::test
