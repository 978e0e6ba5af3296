#pragma once
// What the boot screen shows: the start-up stage, an error text, and whether the page is ready.

#include <optional>
#include <string>

#include "core/observable.h"

namespace qm {

enum class BootStage { preparing, startingUp };

struct BootStatus {
    BootStage stage = BootStage::startingUp;
    std::optional<std::string> message;  // the error text; empty while there is none
    bool ready = false;

    bool operator==(const BootStatus&) const = default;
};

using BootStatusObservable = Observable<BootStatus>;

}  // namespace qm
