/*
 * Creates, updates and drops service objects as their controls come and go in the tree.
 * PageServices::ensure compares the page's current children with what it holds and rebuilds a
 * registry or window binding only when its control was replaced, or for the registry when the uid
 * changed. The registry repeats that comparison for its own list whenever its container notifies.
 * Each binding then passes its control's notifications to one service. Controls are held weakly,
 * so teardown has to work after a control is gone.
 */
#include "services/service.h"

#include <algorithm>

#include "protocol/debug.h"

namespace qm {

// ---- ServiceBinding -------------------------------------------------------------------

ServiceBinding::ServiceBinding(const ExtensionList& extensions, const ControlPtr& control) : control_(control) {
    service_ = createService(extensions, control);
    // Runs before the listener is added, so update() never reaches a service that has not been
    // initialised. If it throws, nothing has been subscribed yet.
    service_->init();
    RuvoService* service = service_.get();
    // The listener holds a bare pointer, which is why dispose() removes it before letting go of
    // the service.
    listener_ = control->addListener([service] { service->update(); });
}

ServiceBinding::~ServiceBinding() { dispose(); }

void ServiceBinding::dispose() {
    if (!service_) return;
    if (auto c = control_.lock(); c && listener_) c->removeListener(listener_);
    listener_ = 0;
    // Taken out first: a service that drops its own binding while disposing must not run twice.
    auto service = std::move(service_);
    service->dispose();
}

// ---- ServiceRegistry ------------------------------------------------------------------

ServiceRegistry::ServiceRegistry(ExtensionList extensions, const ControlPtr& container)
    : extensions_(std::move(extensions)), container_(container) {
    debugPrint("Init service registry: " + std::to_string(container->id()));
    listener_ = container->addListener([this] { onServicesUpdated(); });
    // The listener reports only later changes, so the services already listed are picked up here.
    onServicesUpdated();
}

ServiceRegistry::~ServiceRegistry() { dispose(); }

void ServiceRegistry::dispose() {
    if (auto c = container_.lock(); c && listener_) c->removeListener(listener_);
    listener_ = 0;
    // Emptied before any service is disposed, so a lookup made during teardown finds no
    // half-closed binding.
    auto bindings = std::move(bindings_);
    bindings_.clear();
    for (auto& [id, binding] : bindings) binding->dispose();
}

std::vector<std::int64_t> ServiceRegistry::boundIds() const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, binding] : bindings_) ids.push_back(id);
    return ids;
}

RuvoService* ServiceRegistry::service(std::int64_t controlId) const {
    for (const auto& [id, binding] : bindings_)
        if (id == controlId) return binding->service();
    return nullptr;
}

void ServiceRegistry::onServicesUpdated() {
    auto container = container_.lock();
    if (!container) return;
    // 1. The visible service controls, in order.
    std::vector<ControlPtr> controls;
    try {
        controls = container->children("_services");
    } catch (const std::exception& e) {
        // The list stays empty after a failure, so step 3 then drops every binding.
        debugPrint(std::string("Error reading services: ") + e.what());
    }
    debugPrint("_onServicesUpdated(" + std::to_string(controls.size()) + ")");

    // 2. New ids get a binding; a control that fails is tried again on the next change.
    for (const ControlPtr& control : controls) {
        const std::int64_t id = control->id();
        const bool known = std::any_of(bindings_.begin(), bindings_.end(), [id](const auto& b) { return b.first == id; });
        if (known) continue;
        try {
            // The binding is built before the list grows, so a throwing constructor leaves no
            // entry and the id still counts as new next time.
            bindings_.emplace_back(id, std::make_unique<ServiceBinding>(extensions_, control));
        } catch (const std::exception& e) {
            debugPrint("Error creating service " + control->type() + "(" + std::to_string(id) + "): " + e.what());
        }
    }

    // 3. Ids no longer listed are dropped, in insertion order.
    for (std::size_t i = 0; i < bindings_.size();) {
        const std::int64_t id = bindings_[i].first;
        const bool listed = std::any_of(controls.begin(), controls.end(), [id](const ControlPtr& c) { return c->id() == id; });
        if (listed) {
            ++i;
            continue;
        }
        auto binding = std::move(bindings_[i].second);
        // The next entry slides into this slot, so i stays put. With bindings 4, 7, 9 and controls
        // 4, 9, erasing 7 at index 1 moves 9 there, and it is checked next.
        bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i));
        binding->dispose();
    }
}

// ---- PageServices -------------------------------------------------------------------

void PageServices::ensure(const Control& page, bool embedded, const Host& host) {
    // 1-2. The registry follows the visible "_services" container and its uid.
    ControlPtr container = page.child("_services", true);
    if (!container) {
        registry_.reset();
        registryContainer_.reset();
        registryUid_ = Value();
    } else {
        Value uid = container->internalConfiguration().uid;
        if (!registry_ || !(uid == registryUid_) || registryContainer_.lock() != container) {
            // Dropped first so the old services are disposed before the new registry initialises
            // its own; assignment alone would build the new one first.
            registry_.reset();
            registry_ = std::make_unique<ServiceRegistry>(extensions_, container);
            registryUid_ = std::move(uid);
            registryContainer_ = container;
        }
    }
    // 3. The window control, visible or not.
    ControlPtr window = page.child("window", false);
    // 4. An embedded page mirrors its host's window instead.
    if (embedded) {
        window_.reset();
        if (!window) {
            embeddedWindow_.reset();
            return;
        }
        if (!embeddedWindow_ || embeddedWindow_->control() != window) {
            embeddedWindow_.reset();
            embeddedWindow_ = std::make_unique<EmbeddedWindowService>(window, host.windowRequest);
        }
        // Applied on every call, even when the window control is unchanged, so a new host state
        // gets through.
        embeddedWindow_->apply(host.windowState);
        return;
    }
    embeddedWindow_.reset();
    // 5. The window binding follows the "window" control object.
    if (!window) {
        window_.reset();
    } else if (!window_ || window_->control() != window) {
        window_.reset();
        try {
            // On failure window_ stays null, so the next ensure() tries again.
            window_ = std::make_unique<ServiceBinding>(extensions_, window);
        } catch (const std::exception& e) {
            debugPrint("Error creating service " + window->type() + "(" + std::to_string(window->id()) + "): " + e.what());
        }
    }
}

void PageServices::dispose() {
    // Clearing the remembered container and uid as well lets a later ensure() start from scratch.
    registry_.reset();
    registryContainer_.reset();
    registryUid_ = Value();
    window_.reset();
    embeddedWindow_.reset();
}

}  // namespace qm
