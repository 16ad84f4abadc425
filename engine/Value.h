// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Units.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tamsu {

// An optional value kept on the heap: as wide as a pointer where std::optional holds the value
// in place. A sheet keeps copies of every line's value (its result, the filed results, the
// variables), and few values carry a zone, a text or a list; the rest pay one pointer for each.
// It reads and compares as std::optional does, and copies deeply.
template <class T> class Boxed {
    template <class U>
    static constexpr bool foreign = !std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
                                    !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
                                    !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>;

public:
    Boxed() = default;

    Boxed(std::nullopt_t) {}
    template <class U = T>

    requires foreign<U> && std::is_constructible_v<T, U&&> Boxed(U&& value)
        : p(std::make_unique<T>(std::forward<U>(value)))
    {}

    Boxed(const std::optional<T>& value)
        : p(value ? std::make_unique<T>(*value) : nullptr)
    {}

    Boxed(std::optional<T>&& value)
        : p(value ? std::make_unique<T>(std::move(*value)) : nullptr)
    {}

    Boxed(const Boxed& other)
        : p(other.p ? std::make_unique<T>(*other.p) : nullptr)
    {}

    Boxed(Boxed&&) noexcept = default;

    Boxed& operator=(const Boxed& other)
    {
        if (this != &other)
            p = other.p ? std::make_unique<T>(*other.p) : nullptr;
        return *this;
    }

    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    explicit operator bool() const { return p != nullptr; }

    bool has_value() const { return p != nullptr; }

    T& operator*() { return *p; }

    const T& operator*() const { return *p; }

    T* operator->() { return p.get(); }

    const T* operator->() const { return p.get(); }

    T& value()
    {
        if (!p)
            throw std::bad_optional_access();
        return *p;
    }

    const T& value() const
    {
        if (!p)
            throw std::bad_optional_access();
        return *p;
    }

    template <class U> T value_or(U&& fallback) const
    {
        return p ? *p : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { p.reset(); }

    template <class... A> T& emplace(A&&... args)
    {
        p = std::make_unique<T>(std::forward<A>(args)...);
        return *p;
    }

    operator std::optional<T>() const { return p ? std::optional<T>(*p) : std::nullopt; }

    friend bool operator==(const Boxed& a, const Boxed& b)
    {
        return a.p ? b.p && *a.p == *b.p : !b.p;
    }

    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.p; }

    friend bool operator==(const Boxed& a, const std::optional<T>& b)
    {
        return a.p ? b && *a.p == *b : !b;
    }
    template <class U>

    requires foreign<U> && requires(const T& t, const U& u) { t == u; }

    friend bool operator==(const Boxed& a, const U& b) { return a.p && *a.p == b; }

private:
    std::unique_ptr<T> p;
};

// An optional int in two bytes where std::optional<int> takes eight, for the display settings
// every value carries (its base, decimals and integer width): a sheet keeps several copies of
// each line's value. The parser accepts only small settings (a base up to 36, 12 decimals, 64
// bits); storing a number beyond ±32,767 throws EvalError::domain, so that no setting wraps
// round to another number.
class SmallOptional {
public:
    SmallOptional() = default;

    SmallOptional(std::nullopt_t) {}

    SmallOptional(int value)
        : n(narrow(value))
    {}

    SmallOptional(std::optional<int> value)
        : n(value ? narrow(*value) : none)
    {}

    explicit operator bool() const { return n != none; }

    bool has_value() const { return n != none; }

    int operator*() const { return n; }

    int value_or(int fallback) const { return n != none ? n : fallback; }

    void reset() { n = none; }

    operator std::optional<int>() const { return n != none ? std::optional<int>(n) : std::nullopt; }

    friend bool operator==(SmallOptional, SmallOptional) = default;

    friend bool operator==(SmallOptional a, std::nullopt_t) { return a.n == none; }

    friend bool operator==(SmallOptional a, int b) { return a.n != none && a.n == b; }

    friend bool operator==(SmallOptional a, const std::optional<int>& b)
    {
        return b ? a == *b : a.n == none;
    }

private:
    static constexpr int16_t none = std::numeric_limits<int16_t>::min();
    static int16_t narrow(int value);

    int16_t n = none;
};

// One calculated quantity. Only `v` is required; every other field defaults to "plain".
struct Value {
    double v; // magnitude in `unit`; seconds since 1970 for dates
    UnitExpr unit = UnitExpr::none();
    // The rest by size, so that every value of the sheet packs tightly.
    double im = 0;                   // imaginary part
    Boxed<std::u16string> tz;        // zone identifier a date is shown in
    Boxed<std::vector<double>> list; // list elements, all in `unit`; v is the first
    Boxed<std::u16string> text;      // a text result shown unchanged
    SmallOptional radix;             // display base; none is decimal
    SmallOptional decimals;          // fixed decimals for display
    SmallOptional bits;              // integer width 1..64
    bool percent = false;            // v holds the number of percent
    bool sci = false;
    bool date = false;  // v is an instant
    bool clock = false; // a duration shown as d h m s
    bool fraction = false;
    bool countdown = false;
    bool dms = false;
    bool exact = false;
    bool tax = false;
    bool margin = false;
    bool workdays = false;
    bool human = false;
    bool signed_ = false; // the integer width is signed
    bool char_ = false;   // a code point shown as its character
    bool iso = false;
    bool plain = false; // a plain integer without grouping
    // A plain number that is an angle in radians (an inverse trigonometric result): converted to
    // an angle unit it is read as radians, while on its own it shows as the plain number.
    bool radians = false;

    static Value makeList(const std::vector<Value>& values);
    // The values of a list value, one per element; a single value gives itself.
    std::vector<Value> elements() const;
};

// A result shown as a text ("x = 2", "prime") over the number v that it stands for.
Value textValue(double v, std::u16string text);

enum class Style {
    number,   // numeric literals
    op,       // operators and operator words
    unit,     // unit names and currencies
    keyword,  // calculator words; the first word of a solve or plot line
    variable, // variables, and x in solve and plot lines
    function, // function names
    label,    // tag words and a line's label prefix
    comment,  // "//" comments and quoted text
    header,   // a "#" header line
    text,     // anything else shown plainly
};

struct Range {
    int location = 0; // UTF-16 offset within the line
    int length = 0;   // UTF-16 code units
    friend bool operator==(const Range&, const Range&) = default;
};

struct Highlight {
    Range range;
    Style style;
    friend bool operator==(const Highlight&, const Highlight&) = default;
};

struct Plot {
    std::vector<std::optional<double>> ys; // a missing sample is a gap in the curve
    double from = 0;
    double to = 0;
};

struct Swatch {
    double r, g, b; // each 0 to 1
};

struct LineOutput {
    std::optional<std::u16string> display; // nullopt: the line has no result
    std::optional<std::u16string> copy;
    std::vector<Highlight> highlights;
    // Few lines have these: boxed, they cost a pointer each on every other line.
    Boxed<std::u16string> explain;
    Boxed<Plot> plot;
    Boxed<Swatch> swatch;
};

// The only error evaluation throws, by value.
enum class EvalError {
    syntax,       // the tokens do not form an expression, or tokens are left over
    unknown,      // a name, unit, rate or table entry is not known
    incompatible, // dimensions or kinds do not fit
    domain,       // arguments outside what the operation accepts
};

// Evaluation state of the line being evaluated, shared by every engine; main thread only, one
// line at a time. Each line starts them afresh; what a sheet gathers over its lines is kept by
// its engine.
extern std::vector<std::u16string> notes; // explanation lines of the line being evaluated
extern bool usedNow;                      // the line read the current time
extern bool usedRates;                    // the line converted from a currency

// A count of the changes to the settings and tables that every line reads: the number style,
// the finance settings and the unit registry's currencies. Each of their setters counts its
// change, so an engine that sees another count evaluates every line again.
uint64_t settingsGeneration();
void settingsChanged();

// Appends a note unless an equal text is already there.
void note(std::u16string_view text);

} // namespace tamsu
