/*
 * Answers connect() with success from the event loop; destroying the channel first cancels it.
 */
#include "transport/javascript_channel.h"

#include <QTimer>

namespace qm {

void RuvoJavaScriptBackendChannel::connect(OnConnected done) {
    QTimer::singleShot(0, guard_.get(), [done = std::move(done)] { done(QString()); });
}

}  // namespace qm
