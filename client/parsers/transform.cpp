/*
 * Reads transforms from wire values: matrices recorded as a constructor call plus a list of
 * operations, and the offset, scale, rotation, flip and general transform settings.
 * parseMatrix4Recording only collects names and arguments; Matrix4Recording::replay then builds
 * the matrix with construct and runs apply for each operation in order, and this is where
 * unsupported names raise TypeError. The settings parsers return the caller's default for null,
 * and share parseOffset for origins and readCommon for hit testing and filter quality.
 */
#include "parsers/transform.h"

#include "parsers/geometry_parsers.h"
#include "parsers/literals.h"

#include <cmath>
#include <numbers>

namespace qm {

namespace {

// Lets calls leave out trailing arguments; the caller picks the neutral value, 0 for moves and
// angles and 1 for scales.
double arg(const List& args, std::size_t i, double defaultValue) {
    return i < args.size() ? parseDouble(args[i], defaultValue) : defaultValue;
}

float f(double v) { return static_cast<float>(v); }

// Wire angles are in radians while QMatrix4x4::rotate expects degrees, so pi / 2 becomes 90.
float degrees(double radians) { return f(radians * 180.0 / std::numbers::pi); }

// Works for any details type that has these two fields. Shorthand forms that aren't maps never get
// here and keep the type's own initial values.
template <class Details>
void readCommon(const Map& m, Details& d) {
    d.transformHitTests = parseBool(m.get("transform_hit_tests"), true);
    d.filterQuality = parseFilterQuality(m.get("filter_quality"));
}

// The name isn't checked here; an unknown one fails only on replay.
Matrix4Call readCall(const Map& m) {
    Matrix4Call call;
    call.name = parseString(m.get("name"), "identity");
    if (const List* args = m.get("args").ifList()) call.args = *args;
    return call;
}

QMatrix4x4 construct(const Matrix4Call& c) {
    QMatrix4x4 m;
    if (c.name == "identity") return m;
    if (c.name == "translation_values") {
        m.translate(f(arg(c.args, 0, 0)), f(arg(c.args, 1, 0)), f(arg(c.args, 2, 0)));
    } else if (c.name == "diagonal3_values") {
        m.scale(f(arg(c.args, 0, 1)), f(arg(c.args, 1, 1)), f(arg(c.args, 2, 1)));
    } else if (c.name == "rotation_z") {
        m.rotate(degrees(arg(c.args, 0, 0)), 0, 0, 1);
    } else if (c.name == "skew_x") {
        // Row 0, column 1 adds tan(angle) times y to x: at pi / 4 the point (0, 10) moves to (10,
        // 10). skew_y does the same with the axes swapped.
        m(0, 1) = f(std::tan(arg(c.args, 0, 0)));
    } else if (c.name == "skew_y") {
        m(1, 0) = f(std::tan(arg(c.args, 0, 0)));
    } else {
        throw TypeError("Unsupported Matrix4 constructor: " + c.name);
    }
    return m;
}

// Qt's translate, scale and rotate multiply on the right, as "multiply" does below, so the last
// operation acts on a point first. Translate by 10 and then scale by 2 takes x = 1 to 12, not 22.
// Reordering the operations changes the result.
void apply(QMatrix4x4& m, const Matrix4Call& op) {
    const List& a = op.args;
    if (op.name == "translate") {
        m.translate(f(arg(a, 0, 0)), f(arg(a, 1, 0)), f(arg(a, 2, 0)));
    } else if (op.name == "scale") {
        const double x = arg(a, 0, 1);
        // A single factor scales all three axes, so [2] gives 2, 2, 2. With two factors z stays at
        // 1: [2, 3] gives 2, 3, 1.
        if (a.size() == 1) m.scale(f(x), f(x), f(x));
        else m.scale(f(x), f(arg(a, 1, 1)), f(a.size() >= 3 ? arg(a, 2, 1) : 1.0));
    } else if (op.name == "rotate_x") {
        m.rotate(degrees(arg(a, 0, 0)), 1, 0, 0);
    } else if (op.name == "rotate_y") {
        m.rotate(degrees(arg(a, 0, 0)), 0, 1, 0);
    } else if (op.name == "rotate_z") {
        m.rotate(degrees(arg(a, 0, 0)), 0, 0, 1);
    } else if (op.name == "set_entry") {
        const std::int64_t row = a.size() > 0 ? parseInt(a[0], 0) : 0;
        const std::int64_t col = a.size() > 1 ? parseInt(a[1], 0) : 0;
        // An out-of-range index would write outside the matrix.
        if (row < 0 || row > 3 || col < 0 || col > 3)
            throw TypeError("Matrix4 entry out of range: " + std::to_string(row) + ", " + std::to_string(col));
        // Overwrites the one cell instead of composing with the matrix; without a third argument
        // it writes 0.
        m(static_cast<int>(row), static_cast<int>(col)) = f(arg(a, 2, 0));
    } else if (op.name == "multiply") {
        // The operand is itself a recording, replayed in full before the product is taken, so
        // recordings can nest.
        m = m * parseMatrix4(a.empty() ? Value() : a[0]);
    } else {
        throw TypeError("Unsupported Matrix4 operation: " + op.name);
    }
}

}  // namespace

QMatrix4x4 Matrix4Recording::replay() const {
    QMatrix4x4 m = construct(ctor);
    for (const Matrix4Call& op : ops) apply(m, op);
    return m;
}

// A missing "ctor" keeps the recording's initial one, and entries of "ops" that are not maps are
// dropped without an error.
Matrix4Recording parseMatrix4Recording(const Value& value) {
    const Map* m = value.ifMap();
    if (!m) throw TypeError("matrix must be a map");
    Matrix4Recording rec;
    if (const Map* ctor = m->get("ctor").ifMap()) rec.ctor = readCall(*ctor);
    if (const List* ops = m->get("ops").ifList())
        for (const Value& op : *ops)
            if (const Map* om = op.ifMap()) rec.ops.push_back(readCall(*om));
    return rec;
}

QMatrix4x4 parseMatrix4(const Value& value) { return parseMatrix4Recording(value).replay(); }

std::optional<QPointF> parseOffset(const Value& value, std::optional<QPointF> defaultValue) {
    if (value.isNull()) return defaultValue;
    if (const List* l = value.ifList()) {
        // A list needs both coordinates, so [5] gives the default, while a map with only "x" gets
        // 0 for y. List items past the second are ignored.
        if (l->size() < 2) return defaultValue;
        return QPointF(parseDouble((*l)[0], 0.0), parseDouble((*l)[1], 0.0));
    }
    const Map* m = expectMap(value, "offset");
    return QPointF(parseDouble(m->get("x"), 0.0), parseDouble(m->get("y"), 0.0));
}

std::optional<std::vector<QPointF>> parseOffsetList(const Value& value) {
    const List* l = value.ifList();
    if (!l) return std::nullopt;
    std::vector<QPointF> out;
    // Elements that give no offset are skipped, so the result can be shorter than the list and
    // indexes may not line up.
    for (const Value& e : *l)
        if (auto p = parseOffset(e)) out.push_back(*p);
    return out;
}

std::optional<OffsetDetails> parseOffsetDetails(const Value& value, std::optional<OffsetDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    OffsetDetails d;
    // Only the map form can carry the common settings; for a list such as [3, 4] they keep their
    // initial values.
    if (const Map* m = value.ifMap()) readCommon(*m, d);
    const auto p = parseOffset(value);
    if (!p) return defaultValue;
    d.x = p->x();
    d.y = p->y();
    return d;
}

std::optional<ScaleDetails> parseScale(const Value& value, std::optional<ScaleDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    ScaleDetails d;
    // A bare number is shorthand for a uniform scale and leaves every other field at its initial
    // value.
    if (auto n = value.toDouble()) {
        d.scale = n;
        return d;
    }
    const Map* m = expectMap(value, "scale");
    // No defaults are passed, so factors the map leaves out stay distinguishable from an explicit
    // 1.
    d.scale = parseDouble(m->get("scale"));
    d.scaleX = parseDouble(m->get("scale_x"));
    d.scaleY = parseDouble(m->get("scale_y"));
    // The dereference relies on parseAlignment returning a value whenever it is given a default.
    d.alignment = *parseAlignment(m->get("alignment"), Alignment::center);
    d.origin = parseOffset(m->get("origin"));
    readCommon(*m, d);
    return d;
}

std::optional<RotationDetails> parseRotationDetails(const Value& value, std::optional<RotationDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    RotationDetails d;
    if (auto n = value.toDouble()) {
        d.angle = *n;
        return d;
    }
    const Map* m = expectMap(value, "rotation");
    d.angle = parseDouble(m->get("angle"), 0.0);
    d.alignment = *parseAlignment(m->get("alignment"), Alignment::center);
    d.origin = parseOffset(m->get("origin"));
    readCommon(*m, d);
    return d;
}

std::optional<FlipDetails> parseFlipDetails(const Value& value, std::optional<FlipDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    // Flip has no shorthand, so a bare boolean or number raises TypeError.
    const Map* m = expectMap(value, "flip");
    FlipDetails d;
    d.flipX = parseBool(m->get("flip_x"), false);
    d.flipY = parseBool(m->get("flip_y"), false);
    d.origin = parseOffset(m->get("origin"));
    readCommon(*m, d);
    return d;
}

std::optional<TransformDetails> parseTransformDetails(const Value& value,
                                                      std::optional<TransformDetails> defaultValue) {
    if (value.isNull()) return defaultValue;
    const Map* m = expectMap(value, "transform");
    TransformDetails d;
    // The matrix is required: a map without a "matrix" map raises TypeError.
    d.matrix = parseMatrix4(m->get("matrix"));
    d.origin = parseOffset(m->get("origin"));
    // Unlike scale and rotation, no centre default is passed here.
    d.alignment = parseAlignment(m->get("alignment"));
    readCommon(*m, d);
    return d;
}

}  // namespace qm
