/*
 * Finds the factory for a type name in two steps: a fixed table gives the renderer or service
 * name, then a process-wide registry gives the factory stored under it. Static initialisers made
 * by the registration macros fill the registry, so a type can be listed without a factory, and the
 * lookup then yields null. Sessions enter through the free functions at the end, which ask the
 * extensions in turn and give up differently: with an error renderer, an exception or an empty
 * optional. The registry has no lock and hands out pointers into its vectors, so fill it before
 * lookups begin.
 */
#include "render/extension.h"

#include <algorithm>
#include <array>
#include <utility>

#include "render/control_widget.h"

namespace qm {

namespace {

// Both views refer to string literals and stay valid for the whole run. "Row", with no renderer
// given, resolves to "RowControl", while "TextButton" names "AdaptiveButtonControl" outright.
struct ControlTypeEntry {
    std::string_view type;
    std::string_view renderer;  // empty: "<type>Control"
};

// Every standard control type; names sharing a renderer say which.
constexpr ControlTypeEntry kControlTypes[] = {
    // app shell, page and views
    {"RuvoApp", {}}, {"Page", {}}, {"View", {}}, {"Pagelet", {}},
    // layout
    {"Container", {}}, {"Row", {}}, {"Column", {}}, {"Stack", {}}, {"ResponsiveRow", {}}, {"SafeArea", {}},
    {"Card", {}}, {"Divider", {}}, {"VerticalDivider", {}}, {"RotatedBox", {}}, {"Semantics", {}},
    {"MergeSemantics", {}}, {"ShaderMask", {}}, {"Shimmer", {}}, {"AnimatedSwitcher", {}}, {"AutofillGroup", {}},
    {"SelectionArea", {}}, {"TransparentPointer", {}}, {"Placeholder", {}},
    // lists, grids and page views
    {"ListView", {}}, {"GridView", {}}, {"PageView", {}}, {"ReorderableListView", {}},
    {"ReorderableDragHandle", {}},
    // text, icons and images
    {"Text", {}}, {"Icon", {}}, {"Image", {}}, {"RawImage", {}}, {"CircleAvatar", {}}, {"Markdown", {}},
    {"ProgressBar", {}}, {"ProgressRing", {}}, {"CupertinoActivityIndicator", {}},
    // buttons and chips
    {"Button", "AdaptiveButtonControl"}, {"AdaptiveButton", "AdaptiveButtonControl"},
    {"FilledButton", "AdaptiveButtonControl"}, {"FilledTonalButton", "AdaptiveButtonControl"},
    {"OutlinedButton", "AdaptiveButtonControl"}, {"TextButton", "AdaptiveButtonControl"},
    {"IconButton", "IconButtonControl"}, {"FilledIconButton", "IconButtonControl"},
    {"FilledTonalIconButton", "IconButtonControl"}, {"OutlinedIconButton", "IconButtonControl"},
    {"CupertinoButton", "CupertinoButtonControl"}, {"CupertinoFilledButton", "CupertinoButtonControl"},
    {"CupertinoTintedButton", "CupertinoButtonControl"},
    {"FloatingActionButton", {}}, {"Chip", {}}, {"PopupMenuButton", {}}, {"SegmentedButton", {}},
    {"CupertinoSegmentedButton", {}}, {"CupertinoSlidingSegmentedButton", {}},
    // input
    {"Checkbox", "AdaptiveCheckboxControl"}, {"AdaptiveCheckbox", "AdaptiveCheckboxControl"},
    {"Radio", "AdaptiveRadioControl"}, {"AdaptiveRadio", "AdaptiveRadioControl"},
    {"Slider", "AdaptiveSliderControl"}, {"AdaptiveSlider", "AdaptiveSliderControl"},
    {"Switch", "AdaptiveSwitchControl"}, {"AdaptiveSwitch", "AdaptiveSwitchControl"},
    {"TextField", "AdaptiveTextFieldControl"}, {"AdaptiveTextField", "AdaptiveTextFieldControl"},
    {"RadioGroup", {}}, {"RangeSlider", {}}, {"CupertinoCheckbox", {}}, {"CupertinoRadio", {}},
    {"CupertinoSlider", {}}, {"CupertinoSwitch", {}}, {"CupertinoTextField", {}},
    // dialogs and overlays
    {"AlertDialog", "AdaptiveAlertDialogControl"}, {"AdaptiveAlertDialog", "AdaptiveAlertDialogControl"},
    {"CupertinoAlertDialog", {}}, {"CupertinoDialogAction", {}}, {"CupertinoActionSheet", {}},
    {"CupertinoActionSheetAction", {}}, {"BottomSheet", {}}, {"CupertinoBottomSheet", {}}, {"SnackBar", {}},
    {"Banner", {}}, {"DatePicker", {}}, {"TimePicker", {}}, {"DateRangePicker", {}},
    // navigation
    {"AppBar", {}}, {"CupertinoAppBar", {}}, {"BottomAppBar", {}}, {"NavigationBar", {}},
    {"NavigationBarDestination", {}}, {"CupertinoNavigationBar", {}}, {"NavigationRail", {}},
    {"NavigationRailDestination", {}}, {"NavigationDrawer", {}}, {"NavigationDrawerDestination", {}}, {"Tabs", {}}, {"TabBar", {}}, {"TabBarView", {}}, {"Tab", {}}, {"MenuBar", {}},
    {"SubmenuButton", {}}, {"MenuItemButton", {}},
    // gestures and drag and drop
    {"GestureDetector", {}}, {"Draggable", {}}, {"DragTarget", {}}, {"Dismissible", {}},
    {"InteractiveViewer", {}}, {"KeyboardListener", {}}, {"WindowDragArea", {}},
    // canvas
    {"Canvas", {}},
    // tiles and expanders
    {"ListTile", {}}, {"CupertinoListTile", {}}, {"ExpansionTile", {}}, {"ExpansionPanelList", {}},
    // dropdowns, search and pickers
    {"Dropdown", {}}, {"DropdownM2", {}}, {"AutoComplete", {}}, {"SearchBar", {}}, {"CupertinoPicker", {}},
    {"CupertinoDatePicker", {}}, {"CupertinoTimerPicker", {}},
    // context menus
    {"ContextMenu", {}}, {"CupertinoContextMenu", {}}, {"CupertinoContextMenuAction", {}},
    // data table, hero, refresh indicator and screenshot
    {"DataTable", {}}, {"Hero", {}}, {"RefreshIndicator", {}}, {"Screenshot", {}},
};

// Unlike a control, a service type is its own registry name with no suffix added: "Battery" is
// looked up as "Battery", so addService must be given exactly that spelling.
constexpr std::string_view kServiceTypes[] = {
    "Window",
    "Clipboard", "SharedPreferences", "UrlLauncher", "StoragePaths", "HapticFeedback", "Share",
    "BrowserContextMenu", "SemanticsService", "ScreenBrightness", "Wakelock", "Battery", "Connectivity",
    "Accelerometer", "UserAccelerometer", "Gyroscope", "Magnetometer", "Barometer", "ShakeDetector",
    "FilePicker",
    "Tester",
};

// Renderer names built from the type once, so lookups hand out stable views.
const std::vector<std::pair<std::string_view, std::string>>& rendererTable() {
    // Built on first use, and C++ makes concurrent first calls wait for it. It must not be
    // modified afterwards: growing the vector could move the strings and leave views returned by
    // rendererNameFor dangling.
    static const auto table = [] {
        std::vector<std::pair<std::string_view, std::string>> t;
        for (const ControlTypeEntry& e : kControlTypes)
            t.emplace_back(e.type, e.renderer.empty() ? std::string(e.type) + "Control" : std::string(e.renderer));
        return t;
    }();
    return table;
}

// Scans from the front, so when a name was added twice the earlier entry wins. The pointer goes
// into the vector, and a later addition may reallocate and invalidate it.
template <class F>
const F* findIn(const std::vector<std::pair<std::string, F>>& v, std::string_view name) {
    for (const auto& [n, f] : v)
        if (n == name) return &f;
    return nullptr;
}

}  // namespace

BuiltinRegistry& BuiltinRegistry::instance() {
    // Created on the first call because registrations run during static initialisation, whose
    // order across source files is not fixed; a namespace-scope global might not be constructed
    // yet.
    static BuiltinRegistry registry;
    return registry;
}

// Appends without checking for duplicates. The constant true lets the macro use this call as the
// initialiser of a static bool, which is what makes it run at start-up.
bool BuiltinRegistry::addRenderer(std::string rendererName, RendererFactory factory) {
    renderers_.emplace_back(std::move(rendererName), std::move(factory));
    return true;
}

bool BuiltinRegistry::addService(std::string serviceName, ServiceFactory factory) {
    services_.emplace_back(std::move(serviceName), std::move(factory));
    return true;
}

// Keeps a single lookup: a second call replaces the first instead of adding to it.
void BuiltinRegistry::setIconLookup(IconLookup lookup) { icons_ = std::move(lookup); }

const RendererFactory* BuiltinRegistry::renderer(std::string_view name) const { return findIn(renderers_, name); }

const ServiceFactory* BuiltinRegistry::service(std::string_view name) const { return findIn(services_, name); }

// The result points into rendererTable, not into `type`, so it outlives the argument. "Switch" and
// "AdaptiveSwitch" both yield "AdaptiveSwitchControl"; "switch" yields the empty view because case
// matters.
std::string_view RuvoCoreExtension::rendererNameFor(std::string_view type) {
    for (const auto& [t, renderer] : rendererTable())
        if (t == type) return renderer;
    return {};
}

std::string_view RuvoCoreExtension::serviceNameFor(std::string_view type) {
    for (std::string_view s : kServiceTypes)
        if (s == type) return s;
    return {};
}

const std::vector<std::string_view>& RuvoCoreExtension::controlTypeNames() {
    // One vector for the whole run, in table order. typeNames relies on that: it takes begin() and
    // end() from two separate calls, which must refer to the same vector.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const ControlTypeEntry& e : kControlTypes) v.push_back(e.type);
        return v;
    }();
    return names;
}

const std::vector<std::string_view>& RuvoCoreExtension::serviceTypeNames() {
    static const std::vector<std::string_view> names(std::begin(kServiceTypes), std::end(kServiceTypes));
    return names;
}

std::vector<std::string> RuvoCoreExtension::typeNames() const {
    std::vector<std::string> names(controlTypeNames().begin(), controlTypeNames().end());
    names.insert(names.end(), serviceTypeNames().begin(), serviceTypeNames().end());
    return names;
}

// Null has two causes: the type is not in the table, or no factory was registered for its
// renderer. With the core extension last in the list, both end in createControlRenderer's error
// renderer. `control` is dereferenced at once and must not be null.
std::unique_ptr<ControlRenderer> RuvoCoreExtension::createWidget(const WidgetKey& key, const ControlPtr& control) {
    const std::string_view renderer = rendererNameFor(control->type());
    if (renderer.empty()) return nullptr;
    const RendererFactory* make = BuiltinRegistry::instance().renderer(renderer);
    return make ? (*make)(key, control) : nullptr;
}

std::shared_ptr<RuvoService> RuvoCoreExtension::createService(const ControlPtr& control) {
    const std::string_view service = serviceNameFor(control->type());
    if (service.empty()) return nullptr;
    const ServiceFactory* make = BuiltinRegistry::instance().service(service);
    return make ? (*make)(control) : nullptr;
}

std::optional<IconData> RuvoCoreExtension::createIconData(std::int64_t code) {
    const IconLookup& lookup = BuiltinRegistry::instance().iconLookup();
    // Calling an empty std::function throws std::bad_function_call, so while no lookup is set a
    // code simply has no icon.
    return lookup ? lookup(code) : std::nullopt;
}

// Takes the list by value, so a caller that does not move it in keeps its own unchanged. Each call
// makes a new core extension, yet they share one BuiltinRegistry.
ExtensionList makeExtensionList(ExtensionList appExtensions) {
    appExtensions.push_back(std::make_shared<RuvoCoreExtension>());
    return appExtensions;
}

std::unique_ptr<ControlRenderer> createControlRenderer(const ExtensionList& extensions, const WidgetKey& key,
                                                       const ControlPtr& control) {
    for (const auto& ext : extensions)
        if (auto r = ext->createWidget(key, control)) return r;
    return std::make_unique<ErrorRenderer>("Unknown control: " + control->type(), std::string());
}

std::shared_ptr<RuvoService> createService(const ExtensionList& extensions, const ControlPtr& control) {
    for (const auto& ext : extensions)
        if (auto s = ext->createService(control)) return s;
    // Reached when each extension returned null, which includes a listed service whose creator was
    // not registered. Services have no placeholder, so callers must expect the exception.
    throw ControlError("Unknown service: " + control->type());
}

std::optional<IconData> createIconData(const ExtensionList& extensions, std::int64_t code) {
    for (const auto& ext : extensions)
        if (auto icon = ext->createIconData(code)) return icon;
    return std::nullopt;
}

}  // namespace qm
