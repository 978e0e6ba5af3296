#pragma once
// What the user must know about the app once its page is on screen: that its code
// failed (in place of the page when nothing usable is left, above it when the page
// still works), and that the app went away and the client is reconnecting.

#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <optional>
#include <string>

#include "core/boot_status.h"
#include "protocol/value.h"

class QQmlEngine;

namespace qm {

class RuvoBootScreen;

class AppNotices final : public QQuickItem {
    Q_OBJECT
public:
    AppNotices(const Map& bootScreenOptions, QQuickItem* parent);
    ~AppNotices() override;

    // The session's state after start-up. While `reconnecting` the page is stale: it is
    // covered and `message` (if any) says why the last attempt failed. Otherwise a
    // `message` is an error that left no usable page.
    void setSessionState(const std::optional<std::string>& message, bool reconnecting);
    // An error the app survived; shown above the page until dismissed.
    void showAppError(const std::string& message);

    // The banner's buttons.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void copyDetails();

    // What is shown, for tests and the screenshot hook: "" when nothing.
    QString shownTitle() const;
    QString shownMessage() const;

signals:
    // A notice appeared or changed (emitted after it is in the scene).
    void noticeChanged();

private:
    QQuickItem* notice();
    void setNotice(const QString& mode, const QString& title, const QString& message);

    Map bootScreenOptions_;
    std::shared_ptr<BootStatusObservable> fatalStatus_;
    QPointer<RuvoBootScreen> fatalScreen_;
    QQmlEngine* engine_ = nullptr;
    QPointer<QQuickItem> notice_;
};

}  // namespace qm
