#pragma once
// Extensions turn control type names into renderers and services, and icon codes
// into icons. A session consults a fixed list in order; the first answer wins and
// the core extension always comes last, so a feature package may take over a name.
//
// Registering a renderer is one line in its family's source file:
//     QM_REGISTER_RENDERER(ContainerControl)
// The core extension's name table says which type names that renderer serves.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/control.h"
#include "core/widget_from_control.h"

namespace qm {

class ControlRenderer;
class RuvoService;

// A glyph of an icon font.
struct IconData {
    char32_t codePoint = 0;
    QString fontFamily;
    bool matchTextDirection = false;
    bool operator==(const IconData&) const = default;
};

class RuvoExtension {
public:
    virtual ~RuvoExtension() = default;
    // The renderer for `control`, given the key ControlWidget chose; null when unknown here.
    virtual std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) = 0;
    // A service bound to `control`; null when unknown here.
    virtual std::shared_ptr<RuvoService> createService(const ControlPtr& control) = 0;
    virtual std::optional<IconData> createIconData(std::int64_t code) = 0;
    // The control and service type names this extension answers for. The Python side's
    // catalogue must know every one of them (a test compares the two).
    virtual std::vector<std::string> typeNames() const { return {}; }
};

using ExtensionList = std::vector<std::shared_ptr<RuvoExtension>>;

using RendererFactory = std::function<std::unique_ptr<ControlRenderer>(const WidgetKey&, const ControlPtr&)>;
using ServiceFactory = std::function<std::shared_ptr<RuvoService>(const ControlPtr&)>;
using IconLookup = std::function<std::optional<IconData>(std::int64_t code)>;

// Where the built-in renderers and services put themselves at start-up. Keyed by
// renderer or service class name ("ContainerControl"), not by wire type name.
class BuiltinRegistry {
public:
    static BuiltinRegistry& instance();
    bool addRenderer(std::string rendererName, RendererFactory factory);
    bool addService(std::string serviceName, ServiceFactory factory);
    void setIconLookup(IconLookup lookup);

    const RendererFactory* renderer(std::string_view rendererName) const;
    const ServiceFactory* service(std::string_view serviceName) const;
    const IconLookup& iconLookup() const { return icons_; }

private:
    std::vector<std::pair<std::string, RendererFactory>> renderers_;
    std::vector<std::pair<std::string, ServiceFactory>> services_;
    IconLookup icons_;
};

// The standard controls and services. Compares type names exactly.
class RuvoCoreExtension final : public RuvoExtension {
public:
    std::unique_ptr<ControlRenderer> createWidget(const WidgetKey& key, const ControlPtr& control) override;
    std::shared_ptr<RuvoService> createService(const ControlPtr& control) override;
    std::optional<IconData> createIconData(std::int64_t code) override;
    std::vector<std::string> typeNames() const override;

    // The renderer class serving a control type name ("FilledTonalButton" →
    // "AdaptiveButtonControl"); empty for names that are not controls.
    static std::string_view rendererNameFor(std::string_view type);
    // The service class for a service type name; empty for names that are not services.
    static std::string_view serviceNameFor(std::string_view type);
    static const std::vector<std::string_view>& controlTypeNames();
    static const std::vector<std::string_view>& serviceTypeNames();
};

// The session's list: the application's extensions in their order, then the core one.
ExtensionList makeExtensionList(ExtensionList appExtensions);

// Consults the list in order; an unknown control gets the error box
// "Unknown control: " + type.
std::unique_ptr<ControlRenderer> createControlRenderer(const ExtensionList& extensions, const WidgetKey& key,
                                                       const ControlPtr& control);
// Consults the list in order; throws ControlError("Unknown service: " + type) when none answers.
std::shared_ptr<RuvoService> createService(const ExtensionList& extensions, const ControlPtr& control);
std::optional<IconData> createIconData(const ExtensionList& extensions, std::int64_t code);

}  // namespace qm

#define QM_REGISTER_CONCAT2(a, b) a##b
#define QM_REGISTER_CONCAT(a, b) QM_REGISTER_CONCAT2(a, b)

// Registers renderer class `Renderer` (constructed from (const WidgetKey&, const ControlPtr&)).
#define QM_REGISTER_RENDERER(Renderer)                                                                       \
    [[maybe_unused]] static const bool QM_REGISTER_CONCAT(qmRegistered_, Renderer) =                         \
        ::qm::BuiltinRegistry::instance().addRenderer(#Renderer, [](const ::qm::WidgetKey& k,                \
                                                                     const ::qm::ControlPtr& c) {            \
            return std::unique_ptr<::qm::ControlRenderer>(std::make_unique<Renderer>(k, c));                 \
        })

// Registers a service creator under its service name (see RuvoCoreExtension::serviceNameFor).
#define QM_REGISTER_SERVICE(Name, Factory) \
    [[maybe_unused]] static const bool QM_REGISTER_CONCAT(qmRegisteredService_, __LINE__) = \
        ::qm::BuiltinRegistry::instance().addService(Name, Factory)
