/*
 * Plays a named benchmark scene in a real window, either through the project's own renderer
 * ("ours") or with plain Qt Quick ("baseline"), and returns its figures as a JSON object. runScene
 * picks the scene function, which sets up OurPage or QuickScene, brings the window to a steady
 * state and then times its changes. Timing rests on frameAfter, which asks for a frame and runs an
 * event loop until the swap; Frames collects those times and reduces them to a median and a worst
 * case. A QGuiApplication must exist first. A scene that cannot draw, take focus or receive its
 * keys ends the process through qFatal instead of returning figures.
 */
#include "scenes.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQuick/private/qquicktext_p.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/resident_memory.h"
#include "render/items/layout_items.h"
#include "tests/render/render_harness.h"

namespace qm::bench {
namespace {

constexpr QSize kWindow{800, 600};

// A steady clock, so changes to the system time cannot distort a measurement. The value has no
// meaning alone; it is there to be subtracted from another one.
double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Milliseconds from `since` to the end of the next frame the window draws (one is asked for).
double frameAfter(QQuickWindow& window, double since) {
    // Stays negative unless a swap is seen, which is how the code after the loop tells a drawn
    // frame from the timeout.
    double swapped = -1;
    QEventLoop loop;
    // Connected before the frame is asked for, so the swap cannot be missed. With the loop as
    // context object, the lambda runs on the loop's thread.
    auto done = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = nowMs();
        loop.quit();
    });
    // Ends the wait if no frame comes. The loop is the timer's context, so a timer still pending
    // when this function returns cannot reach the destroyed loop.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    window.update();
    loop.exec();
    QObject::disconnect(done);
    if (swapped < 0) qFatal("the window drew no frame within 10 s");
    return swapped - since;
}

// Animations advance by exactly one 60 Hz frame per step, however long frames take, so every
// run draws the same 60 states and a slow frame shows as a slow frame, not as skipped states.
class FrameClock final : public QAnimationDriver {
public:
    void step() {
        // The time must move before advance(), because the animations read elapsed() during that
        // call. Sixty steps make 960 ms, so animations of 1,000 ms are still moving in the last
        // measured frame.
        ms_ += 16;
        advance();
    }
    qint64 elapsed() const override { return ms_; }

private:
    qint64 ms_ = 0;
};

// Every frame's cost: from the change that asks for it to the end of its swap.
struct Frames {
    std::vector<double> ms;
    void time(QQuickWindow& window, const std::function<void()>& change) {
        // Taken before the change, so the cost of applying it counts as part of the frame.
        const double start = nowMs();
        change();
        ms.push_back(frameAfter(window, start));
    }
    QJsonObject json() const {
        // Sorts a copy: first_ms below needs the frames in the order they were drawn.
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        QJsonObject o;
        // With an even count this is the upper of the two middle values: of 60 frames, the one at
        // index 30.
        o["median_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        o["worst_ms"] = sorted.empty() ? 0 : sorted.back();
        o["frames"] = static_cast<int>(sorted.size());
        o["first_ms"] = ms.empty() ? 0 : ms.front();
        // The benchmark program reads "ms" as the main figure of a scene, so the median is given
        // under that key as well.
        o["ms"] = o["median_ms"];
        return o;
    }
};

// The QML baselines spell out the same sentence, so both sides lay out equal strings.
QString rowText(int i) { return QStringLiteral("Row %1 of the list").arg(i); }

// Our side: a page with one view of `controls`, in a real window through the render session.
struct OurPage {
    RenderHarness h{kWindow};
    // Initialised from h, so it has to be declared after it.
    ControlPtr page = h.backend().page();

    void show(List controls, Map viewProps = {}) {
        // As ruvo sends a view: its children's "expand" counts.
        Map view{{"_c", "View"}, {"_i", 2}, {"route", "/"}, {"_internals", Map{{"host_expanded", true}}},
                 {"controls", std::move(controls)}};
        // Lets a scene add view properties such as "scroll" to the ones set above.
        for (const auto& [k, v] : viewProps) view.set(k, v);
        page->update(Map{{"views", List{std::move(view)}}, {"theme_mode", "light"}}, true);
        h.root().setControl(page);
        h.frame();
    }
};

// The baseline side: a window showing one item made from QML text.
struct QuickScene {
    // Members are destroyed in reverse order: the item goes before the engine that created it, and
    // the window goes last.
    QQuickWindow window;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;

    QuickScene() {
        window.setColor(Qt::white);
        window.resize(kWindow);
        window.show();
        // Draws one empty frame now, so that the window's first-time setup is not charged to the
        // scene loaded later.
        frameAfter(window, nowMs());
    }
    void load(const QByteArray& qml) {
        QQmlComponent component(&engine);
        // The import line is added here, so callers pass just the body of the scene. The source is
        // in memory and has no URL.
        component.setData("import QtQuick\n" + qml, QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root) qFatal("baseline scene: %s", qPrintable(component.errorString()));
        // This makes the item visible in the window but does not pass ownership, which stays with
        // the unique_ptr.
        root->setParentItem(window.contentItem());
    }
};

// N texts on one page: time to the first frame showing them, and what they hold in memory.
QJsonObject texts(const QString& side, int n) {
    QJsonObject o;
    double ms = 0;
    long grown = 0;
    if (side == "ours") {
        OurPage p;
        List rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(Map{{"_c", "Text"}, {"_i", 10 + i}, {"value", rowText(i).toStdString()}});
        // The input maps already exist at this point, so neither their building nor their memory
        // is part of the figures. The baseline makes its strings before its own reading for the
        // same reason.
        const long before = residentKb();
        const double start = nowMs();
        p.show(std::move(rows), Map{{"scroll", "auto"}});
        ms = nowMs() - start;
        grown = residentKb() - before;
    } else {
        QuickScene s;
        std::vector<QString> values;
        for (int i = 0; i < n; ++i) values.push_back(rowText(i));
        const long before = residentKb();
        const double start = nowMs();
        // The baseline creates its items straight from C++, with no QML component in between. The
        // column belongs to the window's content item and the texts belong to the column, so the
        // window's destruction frees them all.
        auto* column = new QQuickItem(s.window.contentItem());
        QFont font;
        font.setPixelSize(14);
        double y = 0;
        for (const QString& value : values) {
            auto* text = new QQuickText(column);
            text->setRenderType(QQuickText::NativeRendering);
            text->setFont(font);
            text->setColor(QColor(0x1d, 0x1b, 0x20));
            text->setText(value);
            text->setY(y);
            // The height depends on font and text, so both are set before it is read. Adding it up
            // stacks the texts without a positioner item.
            y += text->implicitHeight();
        }
        ms = frameAfter(s.window, start);
        // Read after the frame, so that what drawing allocates is included.
        grown = residentKb() - before;
    }
    o["ms"] = ms;
    o["rss_kb"] = static_cast<double>(grown);
    // Growth of 2,000 KB over 1,000 texts gives 2,048 bytes per text.
    o["bytes_per_control"] = static_cast<double>(grown) * 1024.0 / n;
    return o;
}

// A list of n rows scrolled 20 pixels a frame for 180 frames (3 s at 60 Hz).
QJsonObject listScroll(const QString& side, int n) {
    constexpr int kWarm = 30, kFrames = 180;
    constexpr double kStep = 20.0;
    Frames frames;
    long settled = 0, end = 0;
    // Both sides go through this loop and differ only in how they apply an absolute offset. Step i
    // scrolls to 20 * i, so the untimed part covers offsets 0 to 580 and the timed part 600 to
    // 4,180.
    auto run = [&](QQuickWindow& window, const std::function<void(double)>& scrollTo) {
        for (int i = 0; i < kWarm + kFrames; ++i) {
            // Taken after 30 untimed frames and just before the first timed one, so the growth
            // figure leaves out what the list allocates while it starts up.
            if (i == kWarm) settled = residentKb();
            if (i < kWarm) {
                scrollTo(kStep * i);
                frameAfter(window, nowMs());
            } else {
                frames.time(window, [&] { scrollTo(kStep * i); });
            }
        }
        end = residentKb();
    };
    if (side == "ours") {
        OurPage p;
        List rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(Map{{"_c", "Text"}, {"_i", 10 + i}, {"value", rowText(i).toStdString()}});
        p.show(List{Map{{"_c", "ListView"}, {"_i", 3}, {"expand", 1}, {"controls", std::move(rows)}}});
        // Looks for the scroll item inside the list's own widget, found by its id. A missing
        // widget and a missing scroll item both end in the check below.
        auto* scroll = p.h.widget(3) ? p.h.widget(3)->findChild<ScrollItem*>() : nullptr;
        if (!scroll) qFatal("the list view shows no scroll item");
        run(p.h.window(), [&](double y) { scroll->setOffset(y); });
    } else {
        QuickScene s;
        s.load("ListView { width: 800; height: 600; model: " + QByteArray::number(n) +
               "; delegate: Text { text: 'Row ' + index + ' of the list'; font.pixelSize: 14;"
               " renderType: Text.NativeRendering } }");
        // Setting contentY moves the list at once, with no flick animation involved.
        run(s.window, [&](double y) { s.root->setProperty("contentY", y); });
    }
    QJsonObject o = frames.json();
    o["rss_kb"] = static_cast<double>(end);
    // Can be negative, since resident memory may also shrink during the run.
    o["rss_growth_kb"] = static_cast<double>(end - settled);
    return o;
}

// n boxes whose size, colour and offset all animate over one second; 60 frames of it.
QJsonObject animatedBoxes(const QString& side, int n) {
    constexpr int kFrames = 60;
    FrameClock clock;
    Frames frames;
    double patchMs = 0;
    auto run = [&](QQuickWindow& window, const std::function<void()>& change) {
        // Installed before the change, so that the animations it starts run on this clock rather
        // than on real time.
        clock.install();
        // The inner lambda is called on the spot: it notes the time, applies the change and
        // returns the noted time as the start for frameAfter. patch_ms thus covers the change and
        // its first frame, and stays out of the 60 animation frames.
        patchMs = frameAfter(window, [&] {
            const double start = nowMs();
            change();
            return start;
        }());
        for (int i = 0; i < kFrames; ++i) frames.time(window, [&] { clock.step(); });
        clock.uninstall();
    };
    if (side == "ours") {
        OurPage p;
        const Map anim{{"duration", 1000}, {"curve", "linear"}};
        List boxes;
        for (int i = 0; i < n; ++i)
            boxes.push_back(Map{{"_c", "Container"}, {"_i", 10 + i}, {"width", 16}, {"height", 16},
                                {"bgcolor", "#336699"}, {"offset", Map{{"x", 0}, {"y", 0}}},
                                {"animate", anim}, {"animate_offset", anim}});
        p.show(List{Map{{"_c", "Row"}, {"_i", 3}, {"wrap", true}, {"spacing", 4}, {"run_spacing", 4},
                        {"controls", std::move(boxes)}}});
        // Offsets are fractions of a box's own size: 0.5 of 24 by 10 is 12 and 5, the distances
        // the baseline's Translate uses.
        run(p.h.window(), [&] {
            for (int i = 0; i < n; ++i)
                p.h.control(10 + i)->update(Map{{"width", 24}, {"height", 10}, {"bgcolor", "#cc3300"},
                                                {"offset", Map{{"x", 0.5}, {"y", 0.5}}}},
                                            true);
        });
    } else {
        QuickScene s;
        // One property on the root switches all boxes, and a Behavior on each animated property
        // turns the jump into a one-second animation. NumberAnimation is linear unless told
        // otherwise, which matches the "linear" curve on our side.
        s.load("Flow { id: root; width: 800; spacing: 4; property bool big: false\n"
               "  Repeater { model: " + QByteArray::number(n) + "\n"
               "    Rectangle { width: root.big ? 24 : 16; height: root.big ? 10 : 16;\n"
               "      color: root.big ? '#cc3300' : '#336699'\n"
               "      transform: Translate { x: root.big ? 12 : 0; y: root.big ? 5 : 0\n"
               "        Behavior on x { NumberAnimation { duration: 1000 } }\n"
               "        Behavior on y { NumberAnimation { duration: 1000 } } }\n"
               "      Behavior on width { NumberAnimation { duration: 1000 } }\n"
               "      Behavior on height { NumberAnimation { duration: 1000 } }\n"
               "      Behavior on color { ColorAnimation { duration: 1000 } } } } }");
        // Shows the boxes in their starting state before the clock is installed and the change is
        // timed.
        frameAfter(s.window, nowMs());
        run(s.window, [&] { s.root->setProperty("big", true); });
    }
    QJsonObject o = frames.json();
    o["patch_ms"] = patchMs;
    return o;
}

// A page of n controls (texts and filled buttons) switched between light and dark.
QJsonObject retheme(const QString& side, int n) {
    constexpr int kSwitches = 12;
    Frames frames;
    if (side == "ours") {
        OurPage p;
        List controls;
        for (int i = 0; i < n; ++i) {
            // Odd positions become buttons and even ones texts, so 1,000 controls are 500 of each.
            if (i % 2) controls.push_back(Map{{"_c", "FilledButton"}, {"_i", 10 + i}, {"content", "Button"}});
            else controls.push_back(Map{{"_c", "Text"}, {"_i", 10 + i}, {"value", rowText(i).toStdString()}});
        }
        p.show(std::move(controls), Map{{"scroll", "auto"}});
        // show() leaves the page light, so the first switch goes to dark and no step sets the
        // theme it already has.
        for (int i = 0; i < kSwitches; ++i)
            frames.time(p.h.window(), [&] {
                p.page->update(Map{{"theme_mode", i % 2 ? "light" : "dark"}}, true);
                // Called within the timed change, so the work it does counts towards this frame.
                p.h.session().flushBuilds();
            });
    } else {
        QuickScene s;
        // One delegate holds a text and a button, so n / 2 of them match the n controls on our
        // side. index * 2 gives the even row numbers used there.
        s.load("Column { id: root; property bool dark: false\n"
               "  Repeater { model: " + QByteArray::number(n / 2) + "\n"
               "    Column { Text { text: 'Row ' + index * 2 + ' of the list'; font.pixelSize: 14;\n"
               "        renderType: Text.NativeRendering; color: root.dark ? '#e6e1e5' : '#1c1b1f' }\n"
               "      Rectangle { width: 90; height: 40; radius: 20; color: root.dark ? '#d0bcff' : '#6750a4'\n"
               "        Text { anchors.centerIn: parent; text: 'Button'; font.pixelSize: 14;\n"
               "          renderType: Text.NativeRendering; color: root.dark ? '#381e72' : '#ffffff' } } } } }");
        frameAfter(s.window, nowMs());
        for (int i = 0; i < kSwitches; ++i)
            frames.time(s.window, [&] {
                // Dark comes first here too, as the window starts white. The background is the
                // window's own colour, so it has to be switched along with the root property.
                const bool dark = i % 2 == 0;
                s.root->setProperty("dark", dark);
                s.window.setColor(dark ? QColor(0x14, 0x12, 0x18) : Qt::white);
            });
    }
    return frames.json();
}

// Keys typed into a text field on a page of n controls: each key to the frame showing it.
QJsonObject typing(const QString& side, int n) {
    constexpr int kKeys = 40;
    Frames frames;
    auto press = [](QQuickWindow& window, int i) {
        // Letter and key code come from the same index and wrap after 26: key 26 is "a" again and
        // the last of 40 keys is "n".
        const QChar c = QChar(u'a' + i % 26);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        // sendEvent delivers before it returns, so the window has handled press and release by the
        // time the frame is asked for.
        QCoreApplication::sendEvent(&window, &down);
        QCoreApplication::sendEvent(&window, &up);
    };
    if (side == "ours") {
        OurPage p;
        List controls{Map{{"_c", "TextField"}, {"_i", 3}, {"label", "Name"}}};
        // Starts at 1 because the text field is already one of the n controls.
        for (int i = 1; i < n; ++i)
            controls.push_back(Map{{"_c", "Text"}, {"_i", 10 + i}, {"value", rowText(i).toStdString()}});
        p.show(std::move(controls), Map{{"scroll", "auto"}});
        p.h.click(3);
        // Draws the effect of the click now, so that it does not fall into the first timed key.
        p.h.frame();
        if (!p.h.focusedControl()) qFatal("the text field took no focus");
        for (int i = 0; i < kKeys; ++i) frames.time(p.h.window(), [&] { press(p.h.window(), i); });
        // One letter per key makes the length a full check: 40 keys must have left 40 characters
        // in the control's value. The letters are ASCII, so bytes and characters agree.
        const std::string* typed = p.h.control(3)->get("value").ifString();
        if (!typed || typed->size() != static_cast<std::size_t>(kKeys)) qFatal("the text field missed keys");
    } else {
        QuickScene s;
        // The alias makes the inner input reachable from the root item, where it is looked up by
        // property name below.
        s.load("Column { property alias input: input\n"
               "  TextInput { id: input; width: 300; height: 40; font.pixelSize: 16;"
               " renderType: TextInput.NativeRendering }\n"
               "  Repeater { model: " + QByteArray::number(n - 1) + "\n"
               "    Text { text: 'Row ' + (index + 1) + ' of the list'; font.pixelSize: 14;"
               " renderType: Text.NativeRendering } } }");
        // An item can have active focus only in an active window, and activation arrives through
        // events, so the loop below processes them for up to two seconds. If the window is still
        // inactive then, the focus check further down ends the run.
        s.window.requestActivate();
        QElapsedTimer t;
        t.start();
        while (!s.window.isActive() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        auto* input = s.root->property("input").value<QQuickItem*>();
        input->forceActiveFocus();
        frameAfter(s.window, nowMs());
        if (!input->hasActiveFocus()) qFatal("the baseline input took no focus");
        for (int i = 0; i < kKeys; ++i) frames.time(s.window, [&] { press(s.window, i); });
        if (input->property("text").toString().size() != kKeys) qFatal("the baseline input missed keys");
    }
    return frames.json();
}

}  // namespace

QJsonObject runScene(const QString& scene, const QString& side, int n) {
    // An unknown side or scene gives an object with just an "error" key, which the benchmark
    // program turns into exit code 2.
    if (side != "ours" && side != "baseline") return {{"error", "side is ours or baseline"}};
    if (scene == "texts") return texts(side, n);
    if (scene == "list_scroll") return listScroll(side, n);
    if (scene == "animated_boxes") return animatedBoxes(side, n);
    if (scene == "retheme") return retheme(side, n);
    if (scene == "typing") return typing(side, n);
    return {{"error", "no scene " + scene}};
}

}  // namespace qm::bench
