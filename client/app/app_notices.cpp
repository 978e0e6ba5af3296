/*
 * Lays session and error messages over the app's page, in one of three forms: a full error screen,
 * a cover while reconnecting, or a banner at the bottom. setSessionState drives the first two and
 * showAppError the banner. The cover and the banner are one QML item whose "mode" property selects
 * the form; the C++ side reads that property back as its own state, and an empty mode means
 * nothing is shown. The error screen ranks above the cover, and the cover above the banner.
 * Changes are announced with noticeChanged, after which shownTitle and shownMessage give the
 * current text.
 */
#include "app/app_notices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>

#include "app/boot_screen.h"
#include "parsers/theme.h"

namespace qm {

namespace {

// Built on first use: a session that never fails never pays for a QML engine.
const char* const kNoticeQml = R"QML(
import QtQuick
Item {
    id: root
    property string mode   // "disconnected" or "error"
    property string title
    property string message
    property string details
    property bool expanded: false
    property color scrimColor
    property color surfaceColor
    property color onSurfaceColor
    property color containerColor
    property color onContainerColor
    signal dismissRequested()
    signal copyRequested()

    component NoticeTitle: Text {
        property color textColor
        objectName: "title"
        width: parent.width; wrapMode: Text.Wrap
        text: root.title; color: textColor; font.weight: Font.Medium
    }
    component NoticeMessage: Text {
        property color textColor
        objectName: "message"
        width: parent.width; wrapMode: Text.Wrap
        text: root.message; color: textColor; font.pixelSize: 14
    }
    component NoticeButton: Rectangle {
        id: button
        property string label
        property color textColor
        signal activated()
        objectName: "button:" + label
        width: buttonText.implicitWidth + 24; height: 36; radius: 18
        activeFocusOnTab: true
        color: Qt.rgba(textColor.r, textColor.g, textColor.b,
                       activeFocus ? 0.12 : (area.containsMouse ? 0.08 : 0))
        border.width: activeFocus ? 2 : 0
        border.color: textColor
        Keys.onReturnPressed: activated()
        Keys.onEnterPressed: activated()
        Keys.onSpacePressed: activated()
        Text {
            id: buttonText
            anchors.centerIn: parent
            text: button.label; color: button.textColor
            font.pixelSize: 14; font.weight: Font.Medium
        }
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; onClicked: button.activated() }
    }

    // Reconnecting: the page below is stale, so it is covered and takes no input.
    Rectangle {
        anchors.fill: parent
        visible: root.mode === "disconnected"
        color: root.scrimColor
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 32)
            height: waitColumn.implicitHeight + 40
            radius: 12
            color: root.surfaceColor
            Column {
                id: waitColumn
                x: 20; y: 20
                width: parent.width - 40
                spacing: 8
                NoticeTitle { textColor: root.onSurfaceColor; font.pixelSize: 18 }
                NoticeMessage { textColor: root.onSurfaceColor }
            }
        }
    }

    // An error the app survived: a banner at the bottom, the traceback one click away.
    Rectangle {
        id: banner
        visible: root.mode === "error"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: Math.min(640, parent.width - 32)
        height: Math.min(bannerColumn.implicitHeight + 24, parent.height - 32)
        radius: 12
        color: root.containerColor
        Column {
            id: bannerColumn
            x: 16; y: 12
            width: parent.width - 32
            spacing: 8
            NoticeTitle { textColor: root.onContainerColor; font.pixelSize: 16 }
            NoticeMessage { textColor: root.onContainerColor; maximumLineCount: 3; elide: Text.ElideRight }
            Flickable {
                visible: root.expanded && root.details.length > 0
                width: parent.width
                height: visible ? Math.min(details.implicitHeight, Math.max(80, root.height * 0.4)) : 0
                contentWidth: width; contentHeight: details.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: details
                    objectName: "details"
                    width: parent.width
                    readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap
                    text: root.details; color: root.onContainerColor
                    font.family: "monospace"; font.pixelSize: 12
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 4
                NoticeButton {
                    visible: root.details.length > 0
                    label: root.expanded ? "Hide details" : "Details"
                    textColor: root.onContainerColor
                    onActivated: root.expanded = !root.expanded
                }
                NoticeButton { label: "Copy"; textColor: root.onContainerColor; onActivated: root.copyRequested() }
                NoticeButton { label: "Dismiss"; textColor: root.onContainerColor; onActivated: root.dismissRequested() }
            }
        }
    }
}
)QML";

}  // namespace

// The options are kept unparsed until an error screen is needed.
AppNotices::AppNotices(const Map& bootScreenOptions, QQuickItem* parent)
    : QQuickItem(parent), bootScreenOptions_(bootScreenOptions) {
    // The size is copied once and then followed by signal, since later changes of the parent do
    // not reach a child item by themselves. Passing this as the context ends the connections when
    // the item is destroyed.
    if (parent) {
        setSize(parent->size());
        connect(parent, &QQuickItem::widthChanged, this, [this, parent] { setWidth(parent->width()); });
        connect(parent, &QQuickItem::heightChanged, this, [this, parent] { setHeight(parent->height()); });
    }
}

// The QML engine and the notice item are QObject children of this item, so they are deleted with
// it.
AppNotices::~AppNotices() = default;

// A message without reconnecting is fatal; reconnecting shows the cover, with the message if there
// is one; neither means the session is well. So ("boom", false) gives the error screen, ("boom",
// true) the cover reading "boom", and (none, false) removes both.
void AppNotices::setSessionState(const std::optional<std::string>& message, bool reconnecting) {
    const bool fatal = message && !reconnecting;
    if (fatal) {
        const BootStatus status{BootStage::startingUp, message, false};
        // The status object is created once and kept after its screen goes. A further fatal
        // message is set on the same shared object, so a screen that is already up is not built
        // again.
        if (!fatalStatus_) fatalStatus_ = std::make_shared<BootStatusObservable>(status);
        fatalStatus_->set(status);
        if (!fatalScreen_) {
            fatalScreen_ = new RuvoBootScreen(BootScreenOptions::parse(bootScreenOptions_), fatalStatus_, this);
            fatalScreen_->setAcceptedMouseButtons(Qt::AllButtons);  // the page below is out of use
        }
    } else if (fatalScreen_) {
        // Deletion waits for the event loop, as the screen's own code may still be on the call
        // stack. The pointer is cleared at once so that the other methods already treat the screen
        // as gone.
        fatalScreen_->deleteLater();
        fatalScreen_ = nullptr;
    }
    // Never true together with a fatal state, which requires that reconnecting is false.
    if (reconnecting) {
        setNotice(QStringLiteral("disconnected"), QStringLiteral("The app disconnected"),
                  message ? QString::fromStdString(*message) : QStringLiteral("Reconnecting…"));
    } else if (notice_ && notice_->property("mode").toString() == QLatin1String("disconnected")) {
        // Only the cover is taken down here. An error banner stays until the user dismisses it or
        // something replaces it.
        setNotice(QString(), QString(), QString());
    }
    emit noticeChanged();
}

// The first line becomes the headline and the rest the details behind the button. An error that
// arrives while a screen or cover is up is dropped, not queued.
void AppNotices::showAppError(const std::string& message) {
    if (fatalScreen_) return;  // the page is gone already; that error says more
    // The cover and the banner share one item, so showing the error would uncover the stale page.
    if (notice_ && notice_->property("mode").toString() == QLatin1String("disconnected")) return;
    const QString text = QString::fromStdString(message);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    // The item is fetched before setNotice because the details are written to it directly. If it
    // cannot be built, nothing changes and no signal is sent.
    QQuickItem* item = notice();
    if (!item) return;
    item->setProperty("details", newline < 0 ? QString() : text.mid(newline + 1).trimmed());
    // Each new error starts collapsed, even if the user had opened the previous one.
    item->setProperty("expanded", false);
    setNotice(QStringLiteral("error"), QStringLiteral("The app raised an error"),
              newline < 0 ? text : text.left(newline));
    emit noticeChanged();
}

// Connected to the QML button by its signature text in notice(), so a rename shows up only at run
// time. With no item built yet, setNotice returns early and only the signal is sent.
void AppNotices::dismiss() {
    setNotice(QString(), QString(), QString());
    emit noticeChanged();
}

// Copies the details too, even while they are collapsed in the banner.
void AppNotices::copyDetails() { QGuiApplication::clipboard()->setText(shownMessage()); }

QString AppNotices::shownTitle() const {
    if (fatalScreen_) return fatalScreen_->errorTitle();
    // An existing item with an empty mode is hidden, so it counts as no notice.
    return notice_ && !notice_->property("mode").toString().isEmpty() ? notice_->property("title").toString() : QString();
}

QString AppNotices::shownMessage() const {
    // The status cannot be null here: setSessionState creates it before the screen and does not
    // reset it.
    if (fatalScreen_) return QString::fromStdString(fatalStatus_->value().message.value_or(std::string()));
    if (!notice_ || notice_->property("mode").toString().isEmpty()) return {};
    const QString details = notice_->property("details").toString();
    const QString message = notice_->property("message").toString();
    // Joins again what showAppError split at the first newline, apart from the whitespace trimmed
    // off the details.
    return details.isEmpty() ? message : message + QLatin1Char('\n') + details;
}

void AppNotices::setNotice(const QString& mode, const QString& title, const QString& message) {
    // Clearing a notice that was never built must not start a QML engine.
    if (mode.isEmpty() && !notice_) return;
    QQuickItem* item = notice();
    if (!item) return;
    item->setProperty("mode", mode);
    item->setProperty("title", title);
    item->setProperty("message", message);
    // Only a shown notice takes input; the page stays usable around an error banner.
    item->setVisible(!mode.isEmpty());
}

// Builds the item on the first call and returns the same one afterwards. After a failure it
// returns null and leaves notice_ unset, so the next call tries again with the engine it already
// has.
QQuickItem* AppNotices::notice() {
    if (notice_) return notice_;
    if (!engine_) engine_ = new QQmlEngine(this);
    QQmlComponent component(engine_);
    // The source comes from memory; the URL gives it a base address and a name for error messages.
    component.setData(kNoticeQml, QUrl(QStringLiteral("qrc:/quillmoss/AppNotice.qml")));
    QObject* object = component.create();
    auto* item = qobject_cast<QQuickItem*>(object);
    // Covers both a failed creation, where object is null and the delete does nothing, and a root
    // that is not a QQuickItem.
    if (!item) {
        qWarning("app notices: the notice could not be built: %s", qPrintable(component.errorString()));
        delete object;
        return nullptr;
    }
    // The two parents do different jobs: the QObject parent owns the item, which create() left to
    // the caller, and the parent item puts it in the scene. Without the second it would never be
    // drawn.
    item->setParent(this);
    item->setParentItem(this);
    item->setSize(size());
    // The item is the context object, so the lambda cannot run after the item is destroyed.
    connect(this, &QQuickItem::widthChanged, item, [this, item] { item->setWidth(width()); });
    connect(this, &QQuickItem::heightChanged, item, [this, item] { item->setHeight(height()); });
    // Colours are chosen once, when the item is built, by parsing an empty value at the platform's
    // current brightness.
    const Theme theme = parseTheme(Value(), platformIsDark() ? Brightness::Dark : Brightness::Light);
    // Alpha 82 of 255 is about 32 percent black, so the stale page stays visible under the cover.
    item->setProperty("scrimColor", QColor(0, 0, 0, 82));
    item->setProperty("surfaceColor", theme.colorScheme.surface);
    item->setProperty("onSurfaceColor", theme.colorScheme.onSurface);
    item->setProperty("containerColor", theme.colorScheme.errorContainer);
    item->setProperty("onContainerColor", theme.colorScheme.onErrorContainer);
    notice_ = item;
    // Signals of a QML root are reached by name.
    const QMetaObject* meta = item->metaObject();
    // The C++ compiler does not know signals declared in QML, so no member pointer exists for
    // them. The lookup needs the exact signature, and dismiss and copyDetails must stay known to
    // the meta-object system to be found.
    QObject::connect(item, meta->method(meta->indexOfSignal("dismissRequested()")), this,
                     metaObject()->method(metaObject()->indexOfMethod("dismiss()")));
    QObject::connect(item, meta->method(meta->indexOfSignal("copyRequested()")), this,
                     metaObject()->method(metaObject()->indexOfMethod("copyDetails()")));
    return item;
}

}  // namespace qm
