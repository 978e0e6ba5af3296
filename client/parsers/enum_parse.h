#pragma once
// Enum values travel as the toolkit's member names ("spaceBetween") and are matched
// without regard to case; an unknown name gives the default.
//
// QM_PARSED_ENUM(Name, "wire,names", Members...) declares `enum class Name` and
// `parseName(value, default)`. The wire names are listed in member order; a
// compile-time check keeps the two lists the same length.

#include "protocol/value.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm {

template <class E>
struct EnumInfo;  // specialised by QM_PARSED_ENUM: `names` and `fixedDefault`

namespace detail {

constexpr std::size_t countNames(std::string_view names) {
    std::size_t n = names.empty() ? 0 : 1;
    for (char c : names) n += c == ',' ? 1 : 0;
    return n;
}

// Index of `text` in the comma-separated `names`, compared without case; -1 when absent.
int enumIndex(std::string_view names, std::string_view text) noexcept;
// The name at `index` in the comma-separated list.
std::string_view enumNameAt(std::string_view names, std::size_t index) noexcept;

}  // namespace detail

// The member named by a text value; `defaultValue` for null, non-text or unknown names.
template <class E>
std::optional<E> parseEnum(const Value& value, std::optional<E> defaultValue) {
    const std::string* s = value.ifString();
    if (!s) return defaultValue;
    const int i = detail::enumIndex(EnumInfo<E>::names, *s);
    return i < 0 ? defaultValue : std::optional<E>(static_cast<E>(i));
}

template <class E>
std::optional<E> parseEnum(const Value& value) {
    return parseEnum<E>(value, EnumInfo<E>::fixedDefault);
}

template <class E>
E parseEnum(const Value& value, E defaultValue) {
    return *parseEnum<E>(value, std::optional<E>(defaultValue));
}

// The wire name of a member ("spaceBetween").
template <class E>
std::string_view enumName(E value) {
    return detail::enumNameAt(EnumInfo<E>::names, static_cast<std::size_t>(value));
}

}  // namespace qm

#define QM_PARSED_ENUM_IMPL(Name, Names, Fixed, ...)                                                        \
    enum class Name { __VA_ARGS__ };                                                                         \
    namespace detail::enum_count_##Name {                                                                    \
    enum Members { __VA_ARGS__, Count };                                                                     \
    }                                                                                                        \
    template <>                                                                                              \
    struct EnumInfo<Name> {                                                                                  \
        static constexpr std::string_view names = Names;                                                     \
        static constexpr std::optional<Name> fixedDefault = Fixed;                                           \
    };                                                                                                       \
    static_assert(detail::countNames(Names) == detail::enum_count_##Name::Count, "names and members differ"); \
    inline std::optional<Name> parse##Name(const Value& value,                                               \
                                           std::optional<Name> defaultValue = EnumInfo<Name>::fixedDefault) { \
        return parseEnum<Name>(value, defaultValue);                                                         \
    }

// An enum without a fixed default: unknown names give the caller's default (or nothing).
#define QM_PARSED_ENUM(Name, Names, ...) QM_PARSED_ENUM_IMPL(Name, Names, std::nullopt, __VA_ARGS__)
// An enum whose parser falls back to a fixed member unless the caller gives another default.
#define QM_PARSED_ENUM_DEFAULT(Name, Names, Default, ...) \
    QM_PARSED_ENUM_IMPL(Name, Names, std::optional<Name>(Name::Default), __VA_ARGS__)
