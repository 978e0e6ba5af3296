/*
 * Decides whether a host is private by matching its address against fixed networks, resolving
 * names first through Qt's asynchronous lookup.
 */
#include <QHostAddress>
#include <QHostInfo>

#include "transport/backend_channel.h"

namespace qm {

bool isPrivateAddress(const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        return address.isLoopback() || address.isLinkLocal();
    }
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    // Reached for an address that holds neither protocol, such as an empty one.
    if (!ok) return false;
    struct Network {
        quint32 net;
        quint32 mask;
    };
    static constexpr Network kPrivate[] = {
        {0x7F000000, 0xFF000000},  // 127.0.0.0/8
        {0xC0A80000, 0xFFFF0000},  // 192.168.0.0/16
        {0xAC100000, 0xFFF00000},  // 172.16.0.0/12
        {0x0A000000, 0xFF000000},  // 10.0.0.0/8
    };
    for (const auto& n : kPrivate) {
        if ((ip & n.mask) == n.net) return true;
    }
    return false;
}

void testPrivateHost(const QString& host, QObject* context, PrivateHostResult done) {
    QHostAddress literal;
    if (literal.setAddress(host)) {
        // Runs `done` inside this call, so callers must be ready for the answer before they ask.
        done(isPrivateAddress(literal), QString());
        return;
    }
    QHostInfo::lookupHost(host, context, [host, done = std::move(done)](const QHostInfo& info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            done(false, QStringLiteral("Cannot resolve host: ") + host);
            return;
        }
        // Only the first address decides when a name resolves to several.
        done(isPrivateAddress(info.addresses().constFirst()), QString());
    });
}

}  // namespace qm
