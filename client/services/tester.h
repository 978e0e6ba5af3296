#pragma once
// The "Tester" service: lets a test program find controls on screen and act on them
// with real input events, as a user would.
//
// Finders are kept by id and evaluated afresh on every use, so a finder made before a
// rebuild still finds the rebuilt control. Actions send mouse, key and input-method
// events to the window through the normal event delivery path.

#include <QPointer>
#include <QQuickWindow>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/control.h"
#include "render/control_widget.h"
#include "services/service.h"

namespace qm {

// What a finder looks for.
struct FinderQuery {
    enum class By { Text, Key, Tooltip, Icon, SemanticsId };
    By by = By::Text;
    Value value;
    bool substring = false;  // text only: a match may contain the text
};

// Whether the control itself answers the query (its children are not looked at).
bool controlMatches(const Control& control, const FinderQuery& query);
// The visible control widgets under `window` that match, in paint order (parents first).
std::vector<ControlWidget*> findWidgets(QQuickWindow& window, const FinderQuery& query);
// Control types on screen for which no renderer is registered.
std::vector<std::string> missingRenderers(QQuickWindow& window);
// True when no rebuild or layout is pending and no animation runs in the window.
bool windowSettled(QQuickWindow& window);

class TesterService final : public RuvoService {
public:
    explicit TesterService(const ControlPtr& control);
    ~TesterService() override;

    void init() override;
    void dispose() override;

    // The window the actions go to; by default the desktop window.
    void setWindow(QQuickWindow* window) { window_ = window; }
    // One method call, answered through `reply` now or later.
    void call(const std::string& method, const Value& args, MethodReply reply);

private:
    struct Finder {
        FinderQuery query;
    };
    QQuickWindow* window() const;
    Map newFinder(FinderQuery::By by, const Value& args);
    Map describe(std::int64_t id, const std::vector<ControlWidget*>& matches) const;
    // The widget addressed by "finder" and "index"; throws with the reason when there is none.
    ControlWidget* target(const Value& args) const;
    QPointF centreOf(ControlWidget& widget) const;

    QPointer<QQuickWindow> window_;
    std::map<std::int64_t, Finder> finders_;
    std::int64_t nextFinder_ = 1;
    ListenerId methodListener_ = 0;
    std::unique_ptr<QObject> timers_;  // parent of every pending wait; dropping it ends them
};

}  // namespace qm
