#pragma once
#include "render/items/painted_box.h"  // IWYU pragma: export
