#pragma once
// Services: controls without a widget of their own (the desktop window, the clipboard,
// ...). The backend models each as a Control; on the client a service object follows
// that control for exactly as long as it is in the tree.
//
// Ownership: a ServiceRegistry owns its bindings, a binding owns its service, a service
// owns what it opened. Nothing here owns a Control.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/control.h"
#include "render/extension.h"
#include "services/embedded_window.h"

namespace qm {

class RuvoService : public std::enable_shared_from_this<RuvoService> {
public:
    explicit RuvoService(const ControlPtr& control) : control_(control) {}
    virtual ~RuvoService() = default;
    RuvoService(const RuvoService&) = delete;
    RuvoService& operator=(const RuvoService&) = delete;

    // Once, right after creation.
    virtual void init() {}
    // Each time the control notifies (its properties changed).
    virtual void update() {}
    // Once, when the service is dropped; release everything opened in init.
    virtual void dispose() {}

    // The served control; null once the tree dropped it.
    ControlPtr control() const { return control_.lock(); }

private:
    std::weak_ptr<Control> control_;
};

// Keeps one service alive for one control. Creating it asks the extensions in order;
// throws ControlError("Unknown service: " + type) when none serves the type, and
// whatever the service's init throws.
class ServiceBinding {
public:
    ServiceBinding(const ExtensionList& extensions, const ControlPtr& control);
    ~ServiceBinding();
    ServiceBinding(const ServiceBinding&) = delete;
    ServiceBinding& operator=(const ServiceBinding&) = delete;

    // Unsubscribes and disposes the service; safe to call more than once.
    void dispose();
    RuvoService* service() const { return service_.get(); }
    const std::shared_ptr<RuvoService>& sharedService() const { return service_; }
    // The bound control object (may be gone).
    ControlPtr control() const { return control_.lock(); }

private:
    std::weak_ptr<Control> control_;
    std::shared_ptr<RuvoService> service_;
    ListenerId listener_ = 0;
};

// Keeps the services listed under a container control's "_services" alive, one
// binding per visible service control, keyed by control id.
class ServiceRegistry {
public:
    ServiceRegistry(ExtensionList extensions, const ControlPtr& container);
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    void dispose();
    ControlPtr container() const { return container_.lock(); }
    // Live bindings in creation order.
    std::vector<std::int64_t> boundIds() const;
    RuvoService* service(std::int64_t controlId) const;

private:
    void onServicesUpdated();

    ExtensionList extensions_;
    std::weak_ptr<Control> container_;
    ListenerId listener_ = 0;
    std::vector<std::pair<std::int64_t, std::unique_ptr<ServiceBinding>>> bindings_;  // insertion order
};

// The page's share of the framework: the registry of "_services" (restarted when the
// container or its "uid" changes) and the binding of the "window" control.
class PageServices {
public:
    explicit PageServices(ExtensionList extensions) : extensions_(std::move(extensions)) {}
    ~PageServices() { dispose(); }
    PageServices(const PageServices&) = delete;
    PageServices& operator=(const PageServices&) = delete;

    // What an embedded page knows of its host: where window requests go and the host's
    // window state. Embedded pages never drive the desktop window themselves.
    struct Host {
        EmbeddedWindowService::RequestCallback windowRequest;
        Value windowState;
    };

    // Brings both in line with the page's current properties; run whenever the page changes.
    void ensure(const Control& page, bool embedded = false, const Host& host = {});
    void dispose();
    ServiceRegistry* registry() const { return registry_.get(); }
    ServiceBinding* windowBinding() const { return window_.get(); }
    EmbeddedWindowService* embeddedWindow() const { return embeddedWindow_.get(); }

private:
    ExtensionList extensions_;
    std::unique_ptr<ServiceRegistry> registry_;
    std::weak_ptr<Control> registryContainer_;
    Value registryUid_;
    std::unique_ptr<ServiceBinding> window_;
    std::unique_ptr<EmbeddedWindowService> embeddedWindow_;
};

}  // namespace qm
