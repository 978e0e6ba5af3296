/*
 * Maps the parsers' own enums onto the Qt enums that painting and text layout take. The functions
 * are independent lookups that keep no state. The switches have no default label, so a compiler
 * can warn when an enumerator is added but not mapped; the return after each switch covers
 * whatever falls through.
 */
#include "parsers/qt_conversions.h"

namespace qm {

QPainter::CompositionMode toCompositionMode(BlendMode mode) {
    using C = QPainter::CompositionMode;
    switch (mode) {
    case BlendMode::Clear: return C::CompositionMode_Clear;
    case BlendMode::Src: return C::CompositionMode_Source;
    case BlendMode::Dst: return C::CompositionMode_Destination;
    case BlendMode::SrcOver: return C::CompositionMode_SourceOver;
    case BlendMode::DstOver: return C::CompositionMode_DestinationOver;
    case BlendMode::SrcIn: return C::CompositionMode_SourceIn;
    case BlendMode::DstIn: return C::CompositionMode_DestinationIn;
    case BlendMode::SrcOut: return C::CompositionMode_SourceOut;
    case BlendMode::DstOut: return C::CompositionMode_DestinationOut;
    case BlendMode::SrcATop: return C::CompositionMode_SourceAtop;
    case BlendMode::DstATop: return C::CompositionMode_DestinationAtop;
    case BlendMode::Xor: return C::CompositionMode_Xor;
    case BlendMode::Plus: return C::CompositionMode_Plus;
    // Shares Qt's multiply with BlendMode::Multiply below, so the mapping cannot be reversed. For
    // opaque colours both are the plain product: 0.5 over 0.5 gives 0.25.
    case BlendMode::Modulate: return C::CompositionMode_Multiply;
    case BlendMode::Screen: return C::CompositionMode_Screen;
    case BlendMode::Overlay: return C::CompositionMode_Overlay;
    case BlendMode::Darken: return C::CompositionMode_Darken;
    case BlendMode::Lighten: return C::CompositionMode_Lighten;
    case BlendMode::ColorDodge: return C::CompositionMode_ColorDodge;
    case BlendMode::ColorBurn: return C::CompositionMode_ColorBurn;
    case BlendMode::HardLight: return C::CompositionMode_HardLight;
    case BlendMode::SoftLight: return C::CompositionMode_SoftLight;
    case BlendMode::Difference: return C::CompositionMode_Difference;
    case BlendMode::Exclusion: return C::CompositionMode_Exclusion;
    case BlendMode::Multiply: return C::CompositionMode_Multiply;
    // These leave the switch for the source-over return below, so the source is painted normally
    // instead of being skipped.
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity: break;
    }
    return C::CompositionMode_SourceOver;
}

// A flat cap stops at the end point, while round and square caps reach half the pen width past it:
// a pen 4 wide adds 2 at each end.
Qt::PenCapStyle toPenCapStyle(StrokeCap cap) {
    switch (cap) {
    case StrokeCap::Butt: return Qt::FlatCap;
    case StrokeCap::Round: return Qt::RoundCap;
    case StrokeCap::Square: return Qt::SquareCap;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle toPenJoinStyle(StrokeJoin join) {
    switch (join) {
    case StrokeJoin::Miter: return Qt::MiterJoin;
    case StrokeJoin::Round: return Qt::RoundJoin;
    case StrokeJoin::Bevel: return Qt::BevelJoin;
    }
    return Qt::MiterJoin;
}

// Qt swaps AlignLeft and AlignRight in right-to-left layouts unless AlignAbsolute is set. Sides
// are already decided here, so the flag prevents a second swap: Start with Rtl becomes an absolute
// right. Only horizontal flags are returned; vertical alignment is left to the caller.
Qt::Alignment toQtAlignment(TextAlign align, TextDirection dir) {
    const bool rtl = dir == TextDirection::Rtl;
    switch (align) {
    case TextAlign::Left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlign::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlign::Center: return Qt::AlignHCenter;
    case TextAlign::Justify: return Qt::AlignJustify;
    case TextAlign::Start: return rtl ? (Qt::AlignRight | Qt::AlignAbsolute) : (Qt::AlignLeft | Qt::AlignAbsolute);
    case TextAlign::End: return rtl ? (Qt::AlignLeft | Qt::AlignAbsolute) : (Qt::AlignRight | Qt::AlignAbsolute);
    }
    return Qt::AlignLeft;
}

// Qt offers just two modes, so every quality other than None becomes smooth scaling.
Qt::TransformationMode toTransformationMode(FilterQuality quality) {
    return quality == FilterQuality::None ? Qt::FastTransformation : Qt::SmoothTransformation;
}

}  // namespace qm
