/*
 * Covers the app during start-up and shows why a start failed. RuvoBootScreen paints the
 * background, spinner and stage message, and puts a QML error view over them while the status
 * carries a message. BootOverlay holds such a screen, keeps the pointer from the app below, and
 * takes itself away at the first ready status, with or without a fade. Both follow the same
 * BootStatusObservable: each subscribes in its constructor, applies the current value by hand, and
 * must unsubscribe before it is gone, because the callbacks capture `this`.
 */
#include "app/boot_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>

#include "parsers/color.h"
#include "parsers/icon_table.h"
#include "parsers/literals.h"
#include "parsers/theme.h"

namespace qm {

namespace {

// No theme is passed, since the theme is chosen only after the options are parsed. An empty result
// lets the screen fall back to the theme's colour.
std::optional<QColor> optionColor(const Map& options, const char* key) {
    return parseColor(options.get(key), nullptr, std::optional<QColor>());
}

// A missing option and one that is not a string both give an empty text, for which paint()
// reserves no space.
std::string optionText(const Map& options, const char* key) {
    const std::string* s = options.get(key).ifString();
    return s ? *s : std::string();
}

// Looks up the icon's code, then its glyph, then the font family. An unknown name returns an empty
// string and leaves `family` untouched; the error view hides an icon whose glyph is empty.
QString glyph(std::string_view name, QString* family) {
    const auto code = iconCode(kMaterialIconSet, name);
    const auto g = code ? iconGlyph(*code) : std::nullopt;
    if (!g) return {};
    *family = iconFontFamily(g->font);
    return family->isEmpty() ? QString() : g->text();
}

// The error view is built on demand so a normal start never pays for a QML engine.
const char* const kErrorViewQml = R"QML(
import QtQuick
Item {
    id: root
    property string title
    property string message
    property color containerColor
    property color onContainerColor
    property string iconFamily
    property string errorGlyph
    property string copyGlyph
    signal copyRequested()
    function showSnackBar() { snack.visible = true; snackTimer.restart() }

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.max(0, Math.min(600, root.width - 40))
        height: Math.max(0, Math.min(header.height + 8 + message.implicitHeight + 24, root.height - 40))
        radius: 8
        color: root.containerColor
        Column {
            id: column
            x: 12; y: 12
            width: box.width - 24
            spacing: 8
            Item {
                id: header
                width: parent.width
                height: Math.max(heading.implicitHeight, copyButton.height)
                Row {
                    id: heading
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        visible: root.errorGlyph.length > 0
                        text: root.errorGlyph; font.family: root.iconFamily; font.pixelSize: 24
                        color: root.onContainerColor
                    }
                    Text {
                        objectName: "title"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.title; font.pixelSize: 14; font.weight: Font.Medium
                        color: root.onContainerColor
                    }
                }
                Rectangle {
                    id: copyButton
                    objectName: "copyButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: copyRow.implicitWidth + 24; height: 40; radius: 20
                    color: copyArea.containsMouse ? Qt.rgba(root.onContainerColor.r, root.onContainerColor.g,
                                                            root.onContainerColor.b, 0.08) : "transparent"
                    Row {
                        id: copyRow
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            visible: root.copyGlyph.length > 0
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.copyGlyph; font.family: root.iconFamily; font.pixelSize: 16
                            color: root.onContainerColor
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Copy"; font.pixelSize: 14; font.weight: Font.Medium
                            color: root.onContainerColor
                        }
                    }
                    MouseArea { id: copyArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.copyRequested() }
                }
            }
            Flickable {
                width: parent.width
                height: Math.max(0, box.height - 24 - 8 - header.height)
                contentWidth: width
                contentHeight: message.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: message
                    objectName: "message"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: root.message
                    font.pixelSize: 12
                    color: root.onContainerColor
                }
            }
        }
    }
    Rectangle {
        id: snack
        objectName: "snackBar"
        visible: false
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 16
        width: Math.min(root.width - 32, snackText.implicitWidth + 32)
        height: 48
        radius: 4
        color: "#323232"
        Text { id: snackText; anchors.centerIn: parent; text: "Copied to clipboard"; color: "white"; font.pixelSize: 14 }
        Timer { id: snackTimer; interval: 4000; onTriggered: snack.visible = false }
    }
}
)QML";

}  // namespace

// Judges by the palette's window colour, whose lightness runs from 0 to 255: #202020 has 32 and is
// dark, #f0f0f0 has 240 and is light.
bool platformIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

BootScreenOptions BootScreenOptions::parse(const Map& options) {
    BootScreenOptions o;
    // Case does not matter. Any other word leaves `dark` unset, and the platform's brightness then
    // decides when the screen is made.
    if (const std::string* mode = options.get("theme_mode").ifString()) {
        const QString m = QString::fromStdString(*mode).toLower();
        if (m == "dark") o.dark = true;
        if (m == "light") o.dark = false;
    }
    o.bgcolorDark = optionColor(options, "bgcolor_dark");
    o.bgcolorLight = optionColor(options, "bgcolor_light");
    o.spinnerDark = optionColor(options, "spinner_color_dark");
    o.spinnerLight = optionColor(options, "spinner_color_light");
    o.textDark = optionColor(options, "text_color_dark");
    o.textLight = optionColor(options, "text_color_light");
    // The fallback of 0 means no spinner, and with it no timer.
    o.spinnerSize = static_cast<int>(parseInt(options.get("spinner_size"), 0));
    o.prepareMessage = optionText(options, "prepare_message");
    o.startupMessage = optionText(options, "startup_message");
    // The fallback of 0 removes the overlay at once instead of fading it.
    o.fadeOutMs = static_cast<int>(parseInt(options.get("fade_out_duration"), 0));
    return o;
}

// ---- RuvoBootScreen ---------------------------------------------------------------------

RuvoBootScreen::RuvoBootScreen(BootScreenOptions options, std::shared_ptr<BootStatusObservable> status,
                               QQuickItem* parent)
    : QQuickPaintedItem(parent), options_(std::move(options)), status_(std::move(status)) {
    // 1. Brightness and the theme's colours.
    dark_ = options_.dark.value_or(platformIsDark());
    const Theme theme = parseTheme(Value(), dark_ ? Brightness::Dark : Brightness::Light);
    // Only the options for the chosen brightness count: with just bgcolor_dark set, a light screen
    // still takes the theme's background. The colours are settled here and do not follow a later
    // change of the platform's palette.
    background_ = (dark_ ? options_.bgcolorDark : options_.bgcolorLight).value_or(theme.scaffoldBackgroundColor);
    spinnerColor_ = (dark_ ? options_.spinnerDark : options_.spinnerLight).value_or(theme.colorScheme.primary);
    textColor_ = (dark_ ? options_.textDark : options_.textLight).value_or(theme.colorScheme.onSurface);
    errorContainer_ = theme.colorScheme.errorContainer;
    onErrorContainer_ = theme.colorScheme.onErrorContainer;
    // Opaque painting promises that every pixel is covered, which a translucent background would
    // not keep, so it is switched on only for an alpha of 255.
    setOpaquePainting(background_.alpha() == 255);
    setFillColor(background_);
    if (parent) {
        // An item does not follow its parent's size by itself, so the size is copied now and on
        // each later change.
        setSize(parent->size());
        connect(parent, &QQuickItem::widthChanged, this, [this, parent] { setWidth(parent->width()); });
        connect(parent, &QQuickItem::heightChanged, this, [this, parent] { setHeight(parent->height()); });
    }
    // 2. Follow the status.
    subscription_ = status_->subscribe([this](const BootStatus& s) { onStatus(s); });
    // A status set before the subscription would otherwise be missed, for example an error that is
    // already known when the screen is made.
    onStatus(status_->value());
}

RuvoBootScreen::~RuvoBootScreen() { status_->unsubscribe(subscription_); }

// The title depends on the stage in which the failure came: an error while preparing is a failed
// start, and one in a later stage is a failure of the running app.
QString RuvoBootScreen::errorTitle() const {
    return status_->value().stage == BootStage::preparing ? QStringLiteral("Error starting app")
                                                          : QStringLiteral("Error running app");
}

// Brings the screen in line with a status: the error view exists only while there is a message,
// and the spinner's timer only while there is none. A message that goes away, as when a retry
// clears it, brings the loading view back.
void RuvoBootScreen::onStatus(const BootStatus& status) {
    if (status.message) {
        showError(status);
    } else if (errorView_) {
        // Deleted from the event loop, because the status may change while code of the view is
        // running. The pointer is cleared at once, so a message that follows builds a new view.
        errorView_->deleteLater();
        errorView_ = nullptr;
    }
    const bool spinning = !status.message && options_.spinnerSize > 0;
    // A timer that already runs is kept, so a change of stage does not make the spinner jump.
    if (spinning && !spin_) {
        spin_ = new QTimer(this);
        spin_->setInterval(16);
        connect(spin_, &QTimer::timeout, this, [this] {
            // Six degrees every 16 ms make a full turn in 60 steps, a little under a second. The
            // remainder keeps the angle between 0 and 354.
            spinAngle_ = (spinAngle_ + 6) % 360;
            update();
        });
        spin_->start();
    } else if (!spinning && spin_) {
        spin_->deleteLater();
        spin_ = nullptr;
    }
    // The stage may have changed without touching the view or the timer, and the message that
    // paint() draws depends on it.
    update();
}

// Needs a status with a message, which is dereferenced at the end. The view is built for the first
// message and reused for those that follow, which replace only the title and the text.
void RuvoBootScreen::showError(const BootStatus& status) {
    if (!errorView_) {
        auto* engine = new QQmlEngine(this);
        QQmlComponent component(engine);
        // The source is the string above; the URL only gives it a name for error messages and a
        // base for relative paths.
        component.setData(kErrorViewQml, QUrl(QStringLiteral("qrc:/quillmoss/BootError.qml")));
        QObject* object = component.create();
        errorView_ = qobject_cast<QQuickItem*>(object);
        // Also covers a null object, for which the cast gives null and the delete does nothing. As
        // errorView_ stays null, the next message tries to build the view again.
        if (!errorView_) {
            qWarning("boot screen: the error view could not be built: %s", qPrintable(component.errorString()));
            delete object;
            return;
        }
        // Two parents with different jobs: the QObject parent owns the view and deletes it with
        // the screen, and the parent item puts it in the scene. Without the second it would not be
        // drawn.
        errorView_->setParent(this);
        errorView_->setParentItem(this);
        errorView_->setSize(size());
        // The view is the context object, so these connections end when it is deleted.
        connect(this, &QQuickItem::widthChanged, errorView_, [this] { if (errorView_) errorView_->setWidth(width()); });
        connect(this, &QQuickItem::heightChanged, errorView_, [this] { if (errorView_) errorView_->setHeight(height()); });
        QString family;
        errorView_->setProperty("errorGlyph", glyph("error_outline", &family));
        errorView_->setProperty("copyGlyph", glyph("content_copy", &family));
        // Read after both lookups, since they fill in `family`. Both icons come from the same icon
        // set and share this one property.
        errorView_->setProperty("iconFamily", family);
        errorView_->setProperty("containerColor", errorContainer_);
        errorView_->setProperty("onContainerColor", onErrorContainer_);
        // The signal is declared in QML and unknown to the C++ compiler, so it is found by name in
        // the view's run-time meta-object. copyMessage() is looked up by name too: renaming either
        // one breaks the Copy button without a compile error.
        const int index = errorView_->metaObject()->indexOfSignal("copyRequested()");
        if (index >= 0) {
            QObject::connect(errorView_, errorView_->metaObject()->method(index), this,
                             metaObject()->method(metaObject()->indexOfMethod("copyMessage()")));
        }
    }
    // Done for a new and a reused view alike, because the stage may have changed along with the
    // message.
    errorView_->setProperty("title", errorTitle());
    errorView_->setProperty("message", QString::fromStdString(*status.message));
}

void RuvoBootScreen::copyMessage() {
    // The text comes from the status and not from the view, so the whole message is copied
    // whatever part of it is selected.
    const auto& message = status_->value().message;
    QGuiApplication::clipboard()->setText(QString::fromStdString(message.value_or(std::string())));
    if (errorView_) QMetaObject::invokeMethod(errorView_, "showSnackBar");
}

// With a threaded renderer Qt may call this on the render thread while the UI thread is blocked,
// so it should only read the members and draw.
void RuvoBootScreen::paint(QPainter* painter) {
    const BootStatus& status = status_->value();
    if (status.message) return;  // the error view draws itself over the background
    // The loading view: spinner, then the stage's message, as one centred column.
    const std::string& text = status.stage == BootStage::preparing ? options_.prepareMessage : options_.startupMessage;
    const int spinner = std::max(0, options_.spinnerSize);
    QFont font = painter->font();
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const double textHeight = text.empty() ? 0 : metrics.height();
    // The gap is there only when it has a spinner above it and a text below it.
    const double gap = spinner > 0 && !text.empty() ? 10 : 0;
    const double total = spinner + gap + textHeight;
    // Centres the column as a whole. With a height of 600, a spinner of 30 and a text 15 high, the
    // total is 55: the spinner starts at 272.5 and the text at 312.5.
    double y = (height() - total) / 2;
    painter->setRenderHint(QPainter::Antialiasing);
    if (spinner > 0) {
        // The pen is 3 wide and drawn centred on the arc, so an inset of 1.5 keeps the stroke
        // inside the spinner's square: a size of 30 gives an arc 27 across.
        const QRectF r((width() - spinner) / 2 + 1.5, y + 1.5, spinner - 3, spinner - 3);
        painter->setPen(QPen(spinnerColor_, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise. The minus sign makes the
        // spinner turn clockwise, and 270 * 16 draws three quarters of a circle.
        painter->drawArc(r, -spinAngle_ * 16, 270 * 16);
        y += spinner + gap;
    }
    if (!text.empty()) {
        painter->setFont(font);
        painter->setPen(textColor_);
        painter->drawText(QRectF(0, y, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop,
                          QString::fromStdString(text));
    }
}

// ---- BootOverlay --------------------------------------------------------------------------

BootOverlay::BootOverlay(const Map& options, std::shared_ptr<BootStatusObservable> status, QQuickItem* parent)
    : QQuickItem(parent), options_(BootScreenOptions::parse(options)), status_(std::move(status)) {
    if (parent) {
        setSize(parent->size());
        connect(parent, &QQuickItem::widthChanged, this, [this, parent] { setWidth(parent->width()); });
        connect(parent, &QQuickItem::heightChanged, this, [this, parent] { setHeight(parent->height()); });
    }
    // Above its siblings in the window: the app layer keeps the default of 0, and BootHost gives
    // its notices 0.5.
    setZ(1);
    // Takes the pointer while shown, so the app below cannot be used half-started.
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    screen_ = new RuvoBootScreen(options_, status_, this);
    subscription_ = status_->subscribe([this](const BootStatus& s) { onStatus(s); });
    // If the status is ready already, the removal starts here, inside the constructor.
    onStatus(status_->value());
}

BootOverlay::~BootOverlay() { status_->unsubscribe(subscription_); }

// Acts on the first ready status only; dismissed_ makes that final, so a later loss of readiness
// does not bring the overlay back. Errors are left to the screen, which has its own subscription.
void BootOverlay::onStatus(const BootStatus& status) {
    if (dismissed_ || !status.ready) return;
    dismissed_ = true;
    // This runs inside the subscription's own callback, so BootStatusObservable has to allow
    // unsubscribing during a notification.
    status_->unsubscribe(subscription_);
    subscription_ = 0;
    // Fading away, it no longer takes the pointer.
    setEnabled(false);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    if (options_.fadeOutMs <= 0) {
        remove();
        return;
    }
    // The opacity of an item applies to its children too, so the screen fades along with the
    // overlay. As a child of the overlay, the animation cannot outlive it.
    auto* fade = new QPropertyAnimation(this, "opacity", this);
    fade->setDuration(options_.fadeOutMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] { remove(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void BootOverlay::remove() {
    // Keeps removedChanged() to a single emission, which matters because BootHost creates its
    // notices in the handler.
    if (removed_) return;
    removed_ = true;
    // The overlay stays alive, hidden and owned by its parent; only the screen is given up.
    setVisible(false);
    if (screen_) {
        // Out of the scene at once, so a screen never drawn is not painted into the
        // window's first frame either; deleted later, as a status callback may be running.
        screen_->setParentItem(nullptr);
        screen_->deleteLater();
        screen_ = nullptr;
    }
    // Comes last, so handlers find the overlay marked as removed and its screen gone.
    emit removedChanged();
}

}  // namespace qm
