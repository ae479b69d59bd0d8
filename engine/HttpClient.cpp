#include "engine/HttpClient.h"

namespace vl {

// Interim: replaced by the client.
struct TExtHttp::TImpl {
};

TExtHttp::TExtHttp(const THttpProxyParams &, const THttpSSLParams &) : FImpl(std::make_unique<TImpl>()) {}
TExtHttp::~TExtHttp() = default;

QByteArray TExtHttp::Get(const QString &)
{
    throw ENetError(ENetError::TKind::Protocol, QStringLiteral("not built"));
}

QString TExtHttp::GetText(const QString &)
{
    throw ENetError(ENetError::TKind::Protocol, QStringLiteral("not built"));
}

void TExtHttp::Get(const QString &, const std::function<void(const char *, int64_t)> &)
{
    throw ENetError(ENetError::TKind::Protocol, QStringLiteral("not built"));
}

void TExtHttp::Abort() {}

} // namespace vl
