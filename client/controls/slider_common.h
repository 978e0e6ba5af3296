#pragma once
// What the slider and the range slider draw alike: the track colours and the value label.

#include <QColor>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "controls/buttons.h"
#include "parsers/control_parsers.h"
#include "parsers/theme.h"
#include "render/control_widget.h"

namespace qm {

struct SliderTrackColors {
    QColor active;
    QColor inactive;
};

// The control's own colours, then the theme's slider theme, then the Material 3 look.
inline SliderTrackColors sliderTrackColors(BuildContext& ctx, const Control& c, const ThemeColors* t, bool disabled) {
    const QColor onSurface = roleColor(t, "onsurface");
    const SliderThemeData& th = ctx.theme().components.slider;
    if (disabled)
        return {th.disabledActiveTrackColor.value_or(withAlpha(onSurface, 0.38)),
                th.disabledInactiveTrackColor.value_or(withAlpha(onSurface, 0.12))};
    return {getColor(c, "active_color", t).value_or(th.activeTrackColor.value_or(roleColor(t, "primary"))),
            getColor(c, "inactive_color", t).value_or(th.inactiveTrackColor.value_or(roleColor(t, "secondarycontainer")))};
}

// The value bubble's text: "label" with "{value}" rounded to "round" decimals; none without a label.
inline std::function<QString(double)> sliderValueLabel(const Control& c) {
    const std::optional<std::string> label = getString(c, "label", std::nullopt);
    if (!label) return {};
    const int decimals = static_cast<int>(std::clamp<std::int64_t>(getInt(c, "round", 0), 0, 15));
    return [text = QString::fromStdString(*label), decimals](double v) {
        return QString(text).replace(QStringLiteral("{value}"), QString::number(v, 'f', decimals));
    };
}

inline TextStyleSpec sliderLabelStyle(const ThemeColors* t) {
    TextStyleSpec style;
    style.size = 12.0;
    style.weight = 500;
    style.color = roleColor(t, "onprimary");
    return style;
}

}  // namespace qm
