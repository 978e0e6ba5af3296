// Hero: its content flies between views during a route change. The flying element is the
// destination's own content, lifted out of its view into a layer over the window and laid
// out at the flight's size each frame, so it keeps the destination's look (text styles
// included) while the rest of the new view fades in.

#include "controls/hero.h"

#include <QEasingCurve>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parsers/control_parsers.h"
#include "protocol/debug.h"
#include "render/control_widget.h"

namespace qm {

// The hero's place on its view. While its content flies it keeps the size it had, empty.
class HeroItem final : public BoxItem {
    Q_OBJECT
public:
    using BoxItem::BoxItem;
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    void setContent(BoxItem* content) {
        content_ = content;
        if (!flying_) setBoxChild(content);
    }
    bool flying() const { return flying_; }
    // Hands the content to a flight; null when there is nothing to fly.
    BoxItem* takeOff() {
        if (flying_ || !content_) return nullptr;
        flying_ = true;
        setBoxChild(nullptr);
        return content_;
    }
    void land() {
        if (!flying_) return;
        flying_ = false;
        setBoxChild(content_);
        if (content_) content_->markNeedsLayout();
        markNeedsLayout();
    }
    QRectF sceneRect() const { return mapRectToScene(QRectF(0, 0, width(), height())); }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        if (flying_) return c.constrain(restSize_);
        restSize_ = BoxItem::performLayout(c);
        return restSize_;
    }

private:
    std::string tag_;
    QPointer<BoxItem> content_;
    QSizeF restSize_;
    bool flying_ = false;
};

namespace {

// One element in the air: from where the source stood to where the destination stands
// now (the destination view may still be moving in).
struct Flight {
    QPointer<HeroItem> source;
    QPointer<HeroItem> destination;
    QPointer<BoxItem> content;
    QRectF from;
};

QRectF lerp(const QRectF& a, const QRectF& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

std::vector<HeroItem*> heroesUnder(QQuickItem* root) {
    std::vector<HeroItem*> out;
    std::vector<QQuickItem*> todo{root};
    while (!todo.empty()) {
        QQuickItem* item = todo.back();
        todo.pop_back();
        if (auto* hero = qobject_cast<HeroItem*>(item)) out.push_back(hero);
        const auto children = item->childItems();
        // Reversed so the walk meets heroes in reading order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back(*it);
    }
    return out;
}

// Heroes by tag; a tag used twice on one view flies from (or to) the first of them.
std::map<std::string, HeroItem*> byTag(QQuickItem* view) {
    std::map<std::string, HeroItem*> out;
    for (HeroItem* hero : heroesUnder(view))
        if (!hero->tag().empty() && !out.emplace(hero->tag(), hero).second)
            debugPrint("Hero: the tag \"" + hero->tag() + "\" is used twice on one view");
    return out;
}

// Over the pages, under menus and dialogs; transparent, unclipped, and it takes no input.
class HeroFlightLayer final : public BoxItem {
    Q_OBJECT
public:
    HeroFlightLayer(QQuickItem* contentItem, int durationMs) : progress_(this) {
        setParent(contentItem);
        setParentItem(contentItem);
        progress_.setObjectName(QStringLiteral("heroFlight"));
        setZ(5e5);
        setAcceptedMouseButtons(Qt::NoButton);
        progress_.setStartValue(0.0);
        progress_.setEndValue(1.0);
        progress_.setDuration(std::max(1, durationMs));
        progress_.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&progress_, &QVariantAnimation::valueChanged, this, [this] { markNeedsLayout(); });
        connect(&progress_, &QVariantAnimation::finished, this, [this] { landAll(); });
    }
    ~HeroFlightLayer() override { landAll(); }

    static void landAllIn(QQuickItem* contentItem) {
        for (QQuickItem* child : contentItem->childItems())
            if (auto* layer = qobject_cast<HeroFlightLayer*>(child)) layer->landAll();
    }

    void add(Flight flight) {
        connect(flight.content, &QObject::destroyed, this, [this] { dropDead(); });
        connect(flight.destination, &QObject::destroyed, this, [this] { dropDead(); });
        flights_.push_back(std::move(flight));
    }
    void start() {
        std::vector<BoxItem*> children;
        for (Flight& f : flights_) {
            f.content->setVisible(true);
            children.push_back(f.content);
        }
        setBoxChildren(std::move(children));
        markNeedsLayout();
        progress_.start();
    }
    bool empty() const { return flights_.empty(); }

    // Every element back on its destination, the sources shown again; the layer goes.
    void landAll() {
        if (landed_) return;
        landed_ = true;
        progress_.stop();
        setBoxChildren({});
        for (Flight& f : flights_) {
            if (f.destination) f.destination->land();
            if (f.source) f.source->setOpacity(1.0);
            if (f.destination) f.destination->setOpacity(1.0);
        }
        flights_.clear();
        setVisible(false);
        deleteLater();
    }

protected:
    QSizeF performLayout(const BoxConstraints& c) override {
        const double t = progress_.currentValue().toDouble();
        for (std::size_t i = 0; i < boxChildren().size(); ++i) {
            const Flight& f = flights_[i];
            const QRectF to = f.destination ? mapRectFromScene(f.destination->sceneRect()) : f.from;
            const QRectF at = lerp(f.from, to, t);
            layoutChildAt(i, BoxConstraints::tight(at.size()));
            placeChildAt(i, at.topLeft());
        }
        return c.biggest();
    }

private:
    // A view went away mid-flight with its element: the rest fly on.
    void dropDead() {
        if (landed_) return;
        std::vector<Flight> alive;
        std::vector<BoxItem*> children;
        for (Flight& f : flights_) {
            if (!f.content || !f.destination) continue;
            children.push_back(f.content);
            alive.push_back(std::move(f));
        }
        flights_ = std::move(alive);
        setBoxChildren(std::move(children));
        markNeedsLayout();
    }

    std::vector<Flight> flights_;
    QVariantAnimation progress_;
    bool landed_ = false;
};

class HeroControl final : public ControlRenderer {
public:
    using ControlRenderer::ControlRenderer;
    BoxItem* build(BuildContext& ctx) override {
        const Control& c = *ctx.control();
        BoxItem* content = ctx.buildWidget("content");
        if (!content) return ctx.errorBox("Hero.content must be provided and visible");
        std::optional<std::string> tag = getString(c, "tag", std::nullopt);
        if (!tag || tag->empty()) return ctx.errorBox("Hero.tag must be provided");
        auto* hero = ctx.item<HeroItem>("hero");
        hero->setTag(std::move(*tag));
        hero->setContent(content);
        return ctx.layoutControl(hero);
    }
};

struct Source {
    QPointer<HeroItem> hero;
    QRectF rect;
};

struct Launch {
    std::map<std::string, Source> sources;
    QPointer<QQuickItem> target;
    QPointer<QQuickItem> layerParent;
    int durationMs = 0;
};

// A new view is built in one polish step and laid out in a later one; its heroes take off
// once they have a size (a frame or two), and do not fly when they never get one.
constexpr int kLaunchAttempts = 10;
constexpr int kFrameMs = 16;

void launch(std::shared_ptr<Launch> l, int attempt) {
    if (l->target && l->target->window()) l->target->window()->update();
    QTimer::singleShot(attempt == 0 ? 0 : kFrameMs, [l, attempt] {
        auto restore = [&l] {
            for (const auto& [tag, s] : l->sources)
                if (s.hero) s.hero->setOpacity(1.0);
        };
        if (!l->target || !l->layerParent) return restore();
        const auto destinations = byTag(l->target);
        bool ready = true;
        for (const auto& [tag, s] : l->sources)
            if (auto it = destinations.find(tag); it != destinations.end() && it->second->width() <= 0) ready = false;
        if (!ready && attempt + 1 < kLaunchAttempts) return launch(l, attempt + 1);

        auto* layer = new HeroFlightLayer(l->layerParent, l->durationMs);
        for (const auto& [tag, s] : l->sources) {
            auto it = destinations.find(tag);
            HeroItem* destination = it == destinations.end() ? nullptr : it->second;
            BoxItem* content = destination && destination->width() > 0 ? destination->takeOff() : nullptr;
            if (destination) destination->setOpacity(1.0);
            if (!content) {
                if (s.hero) s.hero->setOpacity(1.0);
                continue;
            }
            layer->add(Flight{s.hero, destination, content, s.rect});
        }
        if (layer->empty()) return layer->landAll();
        layer->start();
    });
}

}  // namespace

void flyHeroes(QQuickItem* from, QQuickItem* to, int durationMs) {
    if (!from || !to || from == to || !to->window()) return;
    QQuickItem* contentItem = to->window()->contentItem();
    HeroFlightLayer::landAllIn(contentItem);

    // 1. The sources, measured while the old view still stands; they hide for the flight.
    std::map<std::string, Source> sources;
    for (const auto& [tag, hero] : byTag(from)) {
        if (!hero->isVisible() || hero->width() <= 0 || hero->height() <= 0) continue;
        sources[tag] = Source{hero, contentItem->mapRectFromScene(hero->sceneRect())};
    }
    if (sources.empty()) return;
    // A destination already on screen (a view uncovered by a pop) hides until it takes off.
    for (const auto& [tag, hero] : byTag(to))
        if (sources.count(tag)) hero->setOpacity(0.0);
    for (auto& [tag, s] : sources) s.hero->setOpacity(0.0);

    // 2. The destinations, once the new view has been built and laid out.
    launch(std::make_shared<Launch>(Launch{std::move(sources), to, contentItem, durationMs}), 0);
}

QM_REGISTER_RENDERER(HeroControl);

}  // namespace qm

#include "hero.moc"
