// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Units.h"
#include "platform/Unicode.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace tamsu {

// Fresh registries of the tests' own, so changing scales or adding currencies here never leaks
// into the shared registry, and read access to the raw name maps.
struct UnitsProbe {
    // The caller owns the registry. Tests that set rates or the screen density work on one of
    // these, since such changes alter the registry's atoms in place.
    static std::unique_ptr<Units> fresh() { return std::unique_ptr<Units>(new Units()); }

    static const auto& cs(const Units& u) { return u.cs; }

    static const auto& ci(const Units& u) { return u.ci; }

    static size_t atomCount(const Units& u) { return u.atoms.size(); }
};

namespace {

constexpr int64_t maxExp = std::numeric_limits<int64_t>::max();
constexpr int64_t minExp = std::numeric_limits<int64_t>::min();

std::string utf8(std::u16string_view s)
{
    return platform::toUtf8(s);
}

// Dimensions written out from physics, independently of the registry's own constants.
Dim dimOf(std::initializer_list<int64_t> e)
{
    // Nine zeros, with the given exponents copied over the first of them: dimOf({1, 0, -1}) is
    // length¹ · time⁻¹ followed by six zeros. The list may hold at most nine entries, because the
    // copy does not check the room.
    Dim d{std::vector<int64_t>(9, 0)};
    std::copy(e.begin(), e.end(), d.e.begin());
    return d;
}

// The constants down to amount define the slot order the others rely on: length, mass, time,
// temperature, information, money, angle, current, amount.
const Dim length = dimOf({1});
const Dim area = dimOf({2});
const Dim volume = dimOf({3});
const Dim mass = dimOf({0, 1});
const Dim time = dimOf({0, 0, 1});
const Dim temperature = dimOf({0, 0, 0, 1});
const Dim information = dimOf({0, 0, 0, 0, 1});
const Dim money = dimOf({0, 0, 0, 0, 0, 1});
const Dim angle = dimOf({0, 0, 0, 0, 0, 0, 1});
const Dim current = dimOf({0, 0, 0, 0, 0, 0, 0, 1});
const Dim amount = dimOf({0, 0, 0, 0, 0, 0, 0, 0, 1});
const Dim speed = dimOf({1, 0, -1});
const Dim frequency = dimOf({0, 0, -1});
const Dim energy = dimOf({2, 1, -2});
const Dim power = dimOf({2, 1, -3});
const Dim force = dimOf({1, 1, -2});
const Dim pressure = dimOf({-1, 1, -2});
// Power divided by current: {2, 1, -3} with -1 in the current slot. Resistance divides by current
// once more, which gives -2 there.
const Dim voltage = dimOf({2, 1, -3, 0, 0, 0, 0, -1});
const Dim resistance = dimOf({2, 1, -3, 0, 0, 0, 0, -2});
const Dim charge = dimOf({0, 0, 1, 0, 0, 0, 0, 1});
// Charge divided by voltage: time 1 - (-3) = 4, current 1 - (-1) = 2, and length and mass change
// sign.
const Dim capacitance = dimOf({-2, -1, 4, 0, 0, 0, 0, 2});
const Dim molarity = dimOf({-3, 0, 0, 0, 0, 0, 0, 0, 1});

// Strict equality: atoms are compared by address and the order of the parts counts, so m·ft and
// ft·m differ, as do two atoms with the same symbol from different registries.
bool sameExpr(const UnitExpr& a, const UnitExpr& b)
{
    if (a.parts.size() != b.parts.size())
        return false;
    for (size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].atom != b.parts[i].atom || a.parts[i].exp != b.parts[i].exp)
            return false;
    return true;
}

// Reproduces scales that are published with a fixed number of decimals: 1852 / 3600 = 0.51444444…
// at nine decimals becomes 0.514444444.
double rounded(double x, int decimals)
{
    double f = std::pow(10.0, decimals);
    return std::round(x * f) / f;
}

class UnitsTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so each test starts with a registry in its
    // initial state and the order of the tests does not matter.
    std::unique_ptr<Units> reg = UnitsProbe::fresh();

    // The single atom a name finds; fails the test when it finds none or a compound.
    Atom* atom(std::u16string_view name) const
    {
        auto u = reg->lookup(name);
        // A lone atom with another exponent is turned down too, so m2 fails here although it has a
        // single part.
        if (!u || u->parts.size() != 1 || u->parts[0].exp != 1) {
            ADD_FAILURE() << "no single unit named " << utf8(name);
            static Atom dummy{u"?", std::nullopt, NAN, 0, {}, std::nullopt, false};
            return &dummy;
        }
        // The pointer leads to the registry's own atom, so a later setCurrency or setScreen is
        // visible through it.
        return u->parts[0].atom;
    }

    double scale(std::u16string_view name) const { return atom(name)->scale; }

    // Accepts compounds, unlike atom(). For an unknown name value() throws
    // std::bad_optional_access, which gtest reports as a failure of the test.
    UnitExpr expr(std::u16string_view name) const { return reg->lookup(name).value(); }
};

TEST_F(UnitsTest, RegistryHoldsEveryUnitNameAndCurrency)
{
    // With the densities ppi and dpi (two atoms, two symbols each).
    EXPECT_EQ(UnitsProbe::atomCount(*reg), 183u);
    // The counts are pinned on purpose, so adding a unit, an alias or a currency means updating
    // them. They hold for a new registry only, since setCurrency can add names.
    EXPECT_EQ(UnitsProbe::cs(*reg).size(), 266u);
    EXPECT_EQ(UnitsProbe::ci(*reg).size(), 334u);
    EXPECT_EQ(reg->currencies().size(), 35u);
}

TEST_F(UnitsTest, WordNamesAreStoredLowerCasedAndKeysComposed)
{
    for (const auto& [key, u] : UnitsProbe::ci(*reg)) {
        SCOPED_TRACE(utf8(key));
        // A key must already be what lower-casing followed by composition makes of it. Lookups
        // ignore the case of words, so a word stored with a capital would not be matched by the
        // lower-cased query.
        EXPECT_EQ(key, platform::nfc(platform::lower(key)));
    }
    for (const auto& [key, u] : UnitsProbe::cs(*reg)) {
        SCOPED_TRACE(utf8(key));
        // Case is kept here, but the key must be in composed form. The ohm sign U+2126, for
        // example, composes to the Greek omega U+03A9, so a key spelled with the former would
        // fail.
        EXPECT_EQ(key, platform::nfc(key));
    }
}

// Each scale checked against the relation it stands for, built from other units or from
// physical definitions, never from a copy of the number in the table.
TEST_F(UnitsTest, ScalesFollowTheirDefinitions)
{
    const double pi = std::numbers::pi;
    const double gravity = 9.80665;          // m/s², standard gravity
    const double lbf = 0.45359237 * gravity; // pound-force in newtons

    struct Row {
        std::u16string_view name;
        Dim dim;
        // The factor that turns one of the unit into the base of its dimension: metre, kilogram,
        // second, kelvin, byte, radian, ampere, mole. Volumes are in cubic metres, hence 1e-3 for
        // the litre and 1000 for M, which is one mole per litre. Many rows build on other scales:
        // a foot is 12 × 0.0254 = 0.3048, a yard 0.9144, a mile 1760 × 0.9144 = 1609.344. The
        // chains end in rows with plain numbers, so an error at the root is caught too.
        double scale;
    };

    // clang-format off
    const Row rows[] = {
        {u"metre", length, 1},
        {u"km", length, 1000},
        {u"cm", length, 1.0 / 100},
        {u"mm", length, 1.0 / 1000},
        {u"micron", length, 1e-6},
        {u"nm", length, 1e-9},
        {u"in", length, 0.0254},
        {u"ft", length, 12 * scale(u"in")},
        {u"yd", length, 3 * scale(u"ft")},
        {u"mi", length, 1760 * scale(u"yd")},
        {u"nmi", length, 1852},
        {u"pt", length, scale(u"in") / 72},
        {u"line", length, scale(u"in") / 12},
        {u"mil", length, scale(u"in") / 1000},
        {u"hand", length, 4 * scale(u"in")},
        {u"rod", length, 16.5 * scale(u"ft")},
        {u"chain", length, 66 * scale(u"ft")},
        {u"furlong", length, 660 * scale(u"ft")},
        {u"cable", length, scale(u"nmi") / 10},
        {u"league", length, 3 * scale(u"mi")},
        {u"picometre", length, 1e-12},
        {u"Mm", length, 1e6},
        {u"dm", length, 0.1},
        {u"px", length, scale(u"in") / 96},
        {u"em", length, 16 * scale(u"px")},
        {u"ly", length, 365.25 * 86400 * 299792458},
        {u"au", length, 149597870700},
        {u"pc", length, 648000 / pi * scale(u"au")},
        {u"kg", mass, 1},
        {u"g", mass, 1.0 / 1000},
        {u"mg", mass, 1e-6},
        {u"mcg", mass, 1e-9},
        {u"t", mass, 1000},
        {u"lb", mass, 0.45359237},
        {u"oz", mass, scale(u"lb") / 16},
        {u"st", mass, 14 * scale(u"lb")},
        {u"ct", mass, 0.2 * scale(u"g")},
        {u"centner", mass, 100},
        {u"s", time, 1},
        {u"ms", time, 1e-3},
        {u"us", time, 1e-6},
        {u"ns", time, 1e-9},
        {u"min", time, 60},
        {u"h", time, 60 * scale(u"min")},
        {u"day", time, 24 * scale(u"h")},
        {u"week", time, 7 * scale(u"day")},
        {u"year", time, 365.2425 * scale(u"day")},
        {u"month", time, scale(u"year") / 12},
        {u"decade", time, 10 * scale(u"year")},
        {u"century", time, 100 * scale(u"year")},
        {u"K", temperature, 1},
        {u"celsius", temperature, 1},
        {u"fahrenheit", temperature, 5.0 / 9},
        {u"B", information, 1},
        {u"bit", information, scale(u"B") / 8},
        {u"kB", information, 1e3},
        {u"MB", information, 1e6},
        {u"GB", information, 1e9},
        {u"TB", information, 1e12},
        {u"PB", information, 1e15},
        {u"KiB", information, 1024},
        {u"MiB", information, 1024 * scale(u"KiB")},
        {u"GiB", information, 1024 * scale(u"MiB")},
        {u"TiB", information, 1024 * scale(u"GiB")},
        {u"kbit", information, 1e3 * scale(u"bit")},
        {u"Mbit", information, 1e6 * scale(u"bit")},
        {u"Gbit", information, 1e9 * scale(u"bit")},
        {u"ha", area, 10000},
        {u"are", area, 100},
        {u"ac", area, 43560 * std::pow(scale(u"ft"), 2)},
        {u"L", volume, 1e-3},
        {u"mL", volume, scale(u"L") / 1000},
        {u"cL", volume, scale(u"L") / 100},
        {u"dL", volume, scale(u"L") / 10},
        {u"gal", volume, 231 * std::pow(scale(u"in"), 3)},
        {u"qt", volume, scale(u"gal") / 4},
        {u"pint", volume, scale(u"gal") / 8},
        {u"cup", volume, scale(u"gal") / 16},
        {u"fl oz", volume, scale(u"gal") / 128},
        {u"tbsp", volume, scale(u"fl oz") / 2},
        {u"tsp", volume, scale(u"fl oz") / 6},
        {u"mph", speed, scale(u"mi") / scale(u"h")},
        {u"kn", speed, rounded(1852.0 / 3600, 9)},
        {u"J", energy, 1},
        {u"kJ", energy, 1e3},
        {u"MJ", energy, 1e6},
        {u"cal", energy, 4.184},
        {u"kcal", energy, 1000 * scale(u"cal")},
        {u"Wh", energy, scale(u"W") * scale(u"h")},
        {u"kWh", energy, 1000 * scale(u"Wh")},
        {u"MWh", energy, 1e6 * scale(u"Wh")},
        {u"eV", energy, 1.602176634e-19},
 // International Table BTU: the heat that warms a pound of water by 1 °F
        {u"BTU", energy, rounded(453.59237 * 4.1868 * 5 / 9, 5)},
        {u"W", power, 1},
        {u"kW", power, 1e3},
        {u"MW", power, 1e6},
        {u"hp", power, rounded(550 * scale(u"ft") * lbf, 8)},
        {u"N", force, 1},
        {u"Pa", pressure, 1},
        {u"hPa", pressure, 100},
        {u"kPa", pressure, 1e3},
        {u"MPa", pressure, 1e6},
        {u"bar", pressure, 1e5},
        {u"mbar", pressure, scale(u"bar") / 1000},
        {u"atm", pressure, 101325},
        {u"psi", pressure, rounded(lbf / std::pow(scale(u"in"), 2), 9)},
        {u"mmHg", pressure, 13595.1 * gravity * scale(u"mm")}, // mercury at 0 °C
        {u"Hz", frequency, 1},
        {u"kHz", frequency, 1e3},
        {u"MHz", frequency, 1e6},
        {u"GHz", frequency, 1e9},
        {u"A", current, 1},
        {u"mA", current, 1e-3},
        {u"uA", current, 1e-6},
        {u"kA", current, 1e3},
        {u"V", voltage, 1},
        {u"mV", voltage, 1e-3},
        {u"uV", voltage, 1e-6},
        {u"kV", voltage, 1e3},
        {u"Ohm", resistance, 1},
        {u"mOhm", resistance, 1e-3},
        {u"kOhm", resistance, 1e3},
        {u"MOhm", resistance, 1e6},
        {u"coulomb", charge, 1},
        {u"mAh", charge, scale(u"mA") * scale(u"h")},
        {u"Ah", charge, scale(u"A") * scale(u"h")},
        {u"farad", capacitance, 1},
        {u"mF", capacitance, 1e-3},
        {u"uF", capacitance, 1e-6},
        {u"nF", capacitance, 1e-9},
        {u"pF", capacitance, 1e-12},
        {u"mol", amount, 1},
        {u"mmol", amount, 1e-3},
        {u"umol", amount, 1e-6},
        {u"kmol", amount, 1e3},
        {u"M", molarity, scale(u"mol") / scale(u"L")},
        {u"mM", molarity, scale(u"mmol") / scale(u"L")},
        {u"rad", angle, 1},
        {u"°", angle, pi / 180},
        {u"arcmin", angle, scale(u"°") / 60},
        {u"arcsec", angle, scale(u"arcmin") / 60},
        {u"gon", angle, pi / 200},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.name));
        Atom* a = atom(row.name);
        // Products and quotients in the rows round at each step, so a difference of a few units in
        // the last place is accepted.
        EXPECT_DOUBLE_EQ(a->scale, row.scale);
        EXPECT_EQ(a->dim, row.dim);
        EXPECT_EQ(a->dim.e.size(), 9u); // ordinary units store every base slot
        EXPECT_FALSE(a->currency);
    }
}

TEST_F(UnitsTest, RoundedScalesKeepTheirPublishedDigits)
{
    // Exact comparison, unlike the table above. The knot is kept at nine decimals and so differs
    // from 1852 / 3600 by about 4.4e-10; storing the unrounded quotient would fail the next line.
    EXPECT_EQ(scale(u"knot"), 0.514444444);
    EXPECT_NE(scale(u"knot"), 1852.0 / 3600);
    EXPECT_EQ(scale(u"BTU"), 1055.05585);
    EXPECT_EQ(scale(u"hp"), 745.69987158);
    EXPECT_EQ(scale(u"psi"), 6894.757293168);
}

TEST_F(UnitsTest, CalendarUnitsAreMeanLengths)
{
    // The mean year has 365.2425 × 86400 = 31556952 seconds, and a twelfth of it is 2629746. Both
    // are whole numbers, which doubles hold exactly, so == is sound and twelve months make a year
    // without residue.
    EXPECT_EQ(scale(u"month"), 2629746);
    EXPECT_EQ(scale(u"year"), 31556952);
    EXPECT_EQ(12 * scale(u"month"), scale(u"year"));
}

TEST_F(UnitsTest, TemperatureScalesMeetTheFixedPointsExactly)
{
    struct Row {
        std::u16string_view unit;
        double v;
        double kelvin;
    };

    // clang-format off
    const Row rows[] = {
        {u"F", 32, 273.15},
        {u"F", 212, 373.15},
        {u"C", 0, 273.15},
        {u"C", 100, 373.15},
        {u"K", 0, 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.unit));
        Atom* a = atom(row.unit);
        // The scale is applied first and the offset, in kelvins, is added afterwards. For 32 °F
        // that is 17.78 + 255.37 = 273.15. The comparison is exact, so even a rearranged formula
        // for the stored offset can fail it by its rounding.
        EXPECT_EQ(row.v * a->scale + a->offset, row.kelvin);
    }
    EXPECT_EQ(atom(u"°F")->offset, 273.15 - 32 * 5.0 / 9);
    // Only the two degree scales carry an offset.
    EXPECT_EQ(atom(u"kelvin")->offset, 0);
    EXPECT_EQ(atom(u"km")->offset, 0);
}

// Names and the display symbol of the unit they find.
TEST_F(UnitsTest, LookupFindsNamesAsWritten)
{
    // Words match in any case, short symbols mostly as written: KILOMETER finds km, KM finds
    // nothing, b and B are bit and byte. A display symbol need not find its own unit: pm finds
    // nothing although picometre displays it, and C finds °C although coulomb displays C. Text
    // written with symbols therefore cannot always be read back.
    struct Row {
        std::u16string_view name;
        std::optional<std::u16string_view> symbol; // nullopt: no unit
        Dim dim;
    };

    // clang-format off
    const Row rows[] = {
        {u"km", u"km", length},
        {u"Kilometres", u"km", length},
        {u"KILOMETER", u"km", length},
        {u"KM", std::nullopt, {}},
        {u"pm", std::nullopt, {}},
        {u"picometre", u"pm", length},
        {u"C", u"°C", temperature},
        {u"℃", u"°C", temperature},
        {u"F", u"°F", temperature},
        {u"℉", u"°F", temperature},
        {u"coulomb", u"C", charge},
        {u"Coulombs", u"C", charge},
        {u"farad", u"F", capacitance},
        {u"′", u"ft", length},
        {u"″", u"in", length},
        {u"arcmin", u"′", angle},
        {u"arcseconds", u"″", angle},
        {u"b", u"bit", information},
        {u"kb", u"kbit", information},
        {u"Kb", u"kbit", information},
        {u"B", u"B", information},
        {u"kB", u"kB", information},
        {u"KB", u"kB", information},
        {u"Mb", u"Mbit", information},
        {u"MB", u"MB", information},
        {u"min", u"min", time},
        {u"MINS", u"min", time},
        {u"mo", u"month", time},
        {u"d", u"day", time},
        {u"y", u"year", time},
        {u"t", u"t", mass},
        {u"ton", u"t", mass},
        {u"tons", u"t", mass},
        {u"lbs", u"lb", mass},
        {u"fl oz", u"fl oz", volume},
        {u"floz", u"fl oz", volume},
        {u"l", u"L", volume},
        {u"rem", u"em", length},
        {u"deg", u"°", angle},
        {u"µm", u"µm", length},
        {u"μm", u"µm", length},
        {u"um", u"µm", length},
        {u"Ω", u"Ω", resistance},
        {u"\u2126", u"Ω", resistance}, // the ohm sign is canonically the Greek capital omega
        {u"k\u2126", u"kΩ", resistance},
        {u"OHMS", u"Ω", resistance},
        {u"req", u"req", Dim{{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}},
        {u"", std::nullopt, {}},
        {u"furlongs", u"furlong", length},
        {u"meterz", std::nullopt, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.name));
        auto u = reg->lookup(row.name);
        // Both must be present or both absent. After that a single test of u decides whether the
        // two optionals may be dereferenced.
        ASSERT_EQ(u.has_value(), row.symbol.has_value());
        if (!u)
            continue;
        EXPECT_EQ(u->symbol(), *row.symbol);
        EXPECT_EQ(u->dim(), row.dim);
    }
}

TEST_F(UnitsTest, AlternativeNamesFindTheSameAtom)
{
    // clang-format off
    const std::pair<std::u16string_view, std::u16string_view> rows[] = {
        {u"′", u"ft"},
        {u"″", u"inch"},
        {u"C", u"°C"},
        {u"F", u"°F"},
        {u"μs", u"µs"},
        {u"rem", u"em"},
        {u"kilo", u"kg"},
        {u"kgs", u"kg"},
        {u"yds", u"yd"},
        {u"kms", u"km"},
        {u"ozs", u"oz"},
        {u"cms", u"cm"},
        {u"mls", u"mL"},
        {u"gals", u"gal"},
        {u"qts", u"qt"},
        {u"tbsps", u"tbsp"},
        {u"tsps", u"tsp"},
        {u"lbs", u"lb"},
        {u"d", u"day"},
        {u"Bucks", u"$"},
        {u"usd", u"USD"},
        {u"dollars", u"USD"},
        {u"ZŁ", u"PLN"},
        {u"lira", u"TRY"},
        {u"solana", u"SOL"},
        {u"₿", u"BTC"},
        {u"฿", u"THB"},
        {u"£", u"GBP"},
        {u"sterling", u"GBP"},
    };
    // clang-format on
    for (const auto& [name, other] : rows) {
        SCOPED_TRACE(utf8(name));
        auto u = reg->lookup(name);
        auto v = reg->lookup(other);
        // Stops before the dereferences below if either name is unknown.
        ASSERT_TRUE(u && v);
        // Sharing the atom matters more than equal numbers: a new rate or screen density is
        // written into one atom and so reaches all names that lead to it.
        EXPECT_TRUE(sameExpr(*u, *v));
    }
}

TEST_F(UnitsTest, CompoundAliasesNameExpressionsOfRegistryAtoms)
{
    struct Row {
        std::u16string_view name;
        std::u16string_view symbol;
        Dim dim;
    };

    // clang-format off
    const Row rows[] = {
        {u"m2", u"m²", area},
        {u"m²", u"m²", area},
        {u"sqm", u"m²", area},
        {u"km2", u"km²", area},
        {u"cm²", u"cm²", area},
        {u"mm2", u"mm²", area},
        {u"sqft", u"ft²", area},
        {u"in2", u"in²", area},
        {u"sqin", u"in²", area},
        {u"sqmi", u"mi²", area},
        {u"yd²", u"yd²", area},
        {u"m3", u"m³", volume},
        {u"cbm", u"m³", volume},
        {u"cc", u"cm³", volume},
        {u"ft³", u"ft³", volume},
        {u"kmh", u"km/h", speed},
        {u"kph", u"km/h", speed},
        {u"kbps", u"kbit/s", dimOf({0, 0, -1, 0, 1})},
        {u"Mbps", u"Mbit/s", dimOf({0, 0, -1, 0, 1})},
        {u"Gbps", u"Gbit/s", dimOf({0, 0, -1, 0, 1})},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.name));
        UnitExpr u = expr(row.name);
        // The text is put together from the parts, so different spellings such as m2, m² and sqm
        // all display as m².
        EXPECT_EQ(u.symbol(), row.symbol);
        EXPECT_EQ(u.dim(), row.dim);
    }
    UnitExpr kph = expr(u"kph");
    // The fatal size check protects the indexing that follows. kph is made of the registry's own
    // km and h atoms, with h at exponent -1, so it cancels against a plain h.
    ASSERT_EQ(kph.parts.size(), 2u);
    EXPECT_EQ(kph.parts[0].atom, atom(u"km"));
    EXPECT_EQ(kph.parts[1].atom, atom(u"h"));
    EXPECT_EQ(kph.parts[1].exp, -1);
    EXPECT_EQ(expr(u"rps").symbol(), u"req/s");
    EXPECT_EQ(expr(u"qps").symbol(), u"query/s");
    // The counted things are reused the same way: qps refers to the very atom that queries finds.
    EXPECT_EQ(expr(u"qps").parts[0].atom, atom(u"queries"));
    // Word-name lookup never reaches the case-sensitive aliases.
    EXPECT_FALSE(reg->lookup(u"KPH"));
}

TEST_F(UnitsTest, PluralsAndTightSymbols)
{
    // clang-format off
    const std::pair<std::u16string_view, std::u16string_view> rows[] = {
        {u"day", u"days"},
        {u"km", u"km"},
        {u"line", u"lines"},
        {u"cup", u"cups"},
        {u"century", u"centuries"},
        {u"bit", u"bits"},
        {u"are", u"ares"},
        {u"centner", u"centners"},
        {u"req", u"req"},
        {u"token", u"tokens"},
        {u"op", u"ops"},
        {u"query", u"queries"},
        {u"USD", u"USD"},
        {u"min", u"min"},
    };
    // clang-format on
    for (const auto& [name, plural] : rows) {
        SCOPED_TRACE(utf8(name));
        // Asking for the plural changes atoms that have a plural form; the others, such as km, min
        // and USD, return their symbol as it is.
        EXPECT_EQ(expr(name).symbol(true), plural);
        EXPECT_EQ(expr(name).symbol(false), atom(name)->symbol);
    }
    // The flag belongs to the atom and does not follow from the look of its symbol: °C starts with
    // a degree sign and is not tight, while the angle degree is.
    for (std::u16string_view name : {u"°", u"arcmin", u"arcsec"})
        EXPECT_TRUE(atom(name)->tight) << utf8(name);
    for (std::u16string_view name : {u"ft", u"in", u"rad", u"°C", u"gon"})
        EXPECT_FALSE(atom(name)->tight) << utf8(name);
}

TEST_F(UnitsTest, CountablesHaveSlotsOfTheirOwn)
{
    auto rows = Units::countables();
    // The size is checked fatally and is part of the contract: a further countable needs this
    // number raised.
    ASSERT_EQ(rows.size(), 4u);
    std::vector<Atom*> seen;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(utf8(rows[i].symbol));
        Atom* a = atom(rows[i].symbol);
        EXPECT_EQ(a->scale, 1);
        // Countable i has 10 + i entries with its 1 in slot 9 + i, just behind the nine ordinary
        // slots. The first has ten entries and uses slot 9, the fourth has thirteen and uses slot
        // 12. This keeps requests and tokens from being taken for the same dimension.
        ASSERT_EQ(a->dim.e.size(), 10 + i);
        EXPECT_EQ(a->dim.e[9 + i], 1);
        // A countable is not a plain number either: its dimension differs from the one with zeros
        // throughout.
        EXPECT_NE(a->dim, dimOf({}));
        // Comparing with the atoms gathered so far covers each pair once.
        for (Atom* b : seen)
            EXPECT_NE(a->dim, b->dim);
        seen.push_back(a);
    }
    EXPECT_EQ(atom(u"requests"), atom(u"req"));
    EXPECT_EQ(atom(u"tok"), atom(u"token"));
    EXPECT_EQ(atom(u"operations"), atom(u"op"));
}

TEST_F(UnitsTest, CurrenciesStartWithoutRatesButTheDollar)
{
    // Each code is at once the key, the symbol and the currency mark of its atom, and looking it
    // up gives that same atom.
    for (const auto& [code, a] : reg->currencies()) {
        SCOPED_TRACE(utf8(code));
        EXPECT_EQ(a->symbol, code);
        EXPECT_EQ(a->currency, code);
        EXPECT_EQ(a->dim, money);
        EXPECT_FALSE(a->plural);
        EXPECT_EQ(atom(code), a);
        if (code == u"USD") {
            // The dollar is the base that other rates are expressed in, so its scale is 1 from the
            // start.
            EXPECT_EQ(a->scale, 1);
        } else {
            // NaN stands for a rate not yet known. It carries through arithmetic, so a conversion
            // made too early yields NaN and not a plausible wrong amount.
            EXPECT_TRUE(std::isnan(a->scale));
        }
    }
    // Currency words are word names only where a unit does not claim them.
    EXPECT_FALSE(reg->lookup(u"try"));
    // SOL is a currency, yet its lower-case code finds nothing, while usd does find the dollar. A
    // code in lower case works only where it is registered as a word.
    EXPECT_FALSE(reg->lookup(u"sol"));
    EXPECT_EQ(Units::prefixSymbols().size(), 3u);
    EXPECT_EQ(Units::prefixSymbols().at(u"USD"), u"$");
    EXPECT_EQ(Units::prefixSymbols().at(u"EUR"), u"€");
    EXPECT_EQ(Units::prefixSymbols().at(u"GBP"), u"£");
}

TEST_F(UnitsTest, SetCurrencyUpdatesKnownCodesAndAddsOnlyPlainNewOnes)
{
    // The pointer is taken before the rate is set. Seeing 1.08 through it afterwards shows that
    // the atom is updated in place, so expressions that already hold it see the new rate.
    Atom* eur = atom(u"EUR");
    reg->setCurrency(u"EUR", 1.08);
    EXPECT_EQ(eur->scale, 1.08);
    EXPECT_EQ(atom(u"€"), eur);

    reg->setCurrency(u"USDT", 1.0);
    ASSERT_EQ(reg->currencies().count(u"USDT"), 1u);
    Atom* usdt = atom(u"USDT");
    EXPECT_EQ(usdt->scale, 1.0);
    EXPECT_EQ(usdt->currency, u"USDT");
    EXPECT_EQ(usdt->dim, money);
    EXPECT_FALSE(reg->lookup(u"usdt")); // known by its code alone
    // A second rate for a code that was added at run time must reuse its atom. A new atom would
    // leave older expressions pointing at the outdated rate.
    reg->setCurrency(u"USDT", 0.998);
    EXPECT_EQ(atom(u"USDT"), usdt);
    EXPECT_EQ(usdt->scale, 0.998);

    // Both counts are taken after USDT was added, so they serve as the baseline for the refusals
    // below.
    size_t known = reg->currencies().size();
    size_t names = UnitsProbe::cs(*reg).size();
    // The refused codes cover lower case, two and six letters, a digit, a space, a letter outside
    // ASCII and the empty code. BTU and KiB are taken by units as written, and MILE and HOURS
    // would hide words that lookup accepts in any case.
    for (std::u16string_view code : {u"usdt", u"EU", u"ABCDEF", u"A1C", u"BTU", u"KiB", u"", u"ÄBC",
                                     u"AB C", u"MILE", u"HOURS"}) {
        SCOPED_TRACE(utf8(code));
        reg->setCurrency(code, 2.5);
        EXPECT_EQ(reg->currencies().size(), known);
        // The name map is checked as well as the currency list, so a refused code cannot leave a
        // stray name behind.
        EXPECT_EQ(UnitsProbe::cs(*reg).size(), names);
    }
    EXPECT_EQ(expr(u"BTU").dim(), energy);
    // The 2.5 offered for BTU did not reach the energy unit of that name.
    EXPECT_EQ(scale(u"BTU"), 1055.05585);
}

bool claimsOperatorWords(std::u16string_view code)
{
    // A guard answers true for a code that must not become a currency.
    return code == u"PER" || code == u"MOD";
}

TEST_F(UnitsTest, TheCodeGuardWithdrawsAndRefusesTheWordsItClaims)
{
    // Codes of a reply applied before the guard exists (the rate cache is read at launch).
    reg->setCurrency(u"PER", 2);
    reg->setCurrency(u"USDC", 1);
    // Shows that PER is accepted while no guard is set; otherwise its absence further down would
    // prove nothing.
    ASSERT_TRUE(reg->lookup(u"PER"));
    Atom* usdc = atom(u"USDC");

    // Installing the guard also goes through the codes already added: PER loses both its name and
    // its currency entry, while USDC, which the guard does not claim, keeps its atom.
    reg->guardCodes(claimsOperatorWords);
    EXPECT_FALSE(reg->lookup(u"PER"));
    EXPECT_FALSE(reg->currencies().count(u"PER"));
    EXPECT_EQ(atom(u"USDC"), usdc);
    // Later replies cannot bring the claimed words back, and known currencies still update.
    reg->setCurrency(u"MOD", 3);
    reg->setCurrency(u"PER", 3);
    EXPECT_FALSE(reg->lookup(u"MOD"));
    EXPECT_FALSE(reg->lookup(u"PER"));
    reg->setCurrency(u"USDC", 0.5);
    EXPECT_EQ(usdc->scale, 0.5);
    // A new code that the guard does not claim can still be added after installation.
    reg->setCurrency(u"DAI", 1);
    EXPECT_TRUE(reg->currencies().count(u"DAI"));
    // The guard is installed once; a second one changes nothing.
    reg->guardCodes([](std::u16string_view) { return true; });
    // The second guard claims all codes, so had it taken effect, DAI would have been withdrawn.
    EXPECT_TRUE(reg->currencies().count(u"DAI"));
}

TEST_F(UnitsTest, ScreenUnitsFollowTheDensity)
{
    // The registry starts at 96 pixels per inch, so a pixel is 0.0254 / 96 metres. An em is 16
    // pixels, and 16 × 0.0254 = 0.4064 gives the numerator in the next line.
    EXPECT_EQ(scale(u"px"), 0.0254 / 96);
    EXPECT_EQ(scale(u"em"), 0.4064 / 96);
    // Doubling the density halves px and em in their existing atoms, so the aliases pixels and rem
    // follow without being touched.
    reg->setScreen(192);
    EXPECT_EQ(scale(u"px"), 0.0254 / 192);
    EXPECT_EQ(scale(u"pixels"), 0.0254 / 192);
    EXPECT_DOUBLE_EQ(scale(u"em"), 16 * scale(u"px"));
    EXPECT_EQ(atom(u"rem"), atom(u"em"));
    EXPECT_EQ(scale(u"in"), 0.0254); // nothing else moves
}

TEST_F(UnitsTest, NamedUnitsFindTheDerivedUnits)
{
    // clang-format off
    const std::pair<Dim, std::u16string_view> expected[] = {
        {current, u"A"},
        {voltage, u"V"},
        {resistance, u"Ω"},
        {power, u"W"},
        {energy, u"J"},
        {charge, u"C"},
        {capacitance, u"F"},
        {force, u"N"},
        {pressure, u"Pa"},
        {amount, u"mol"},
    };
    // clang-format on
    const auto& named = Units::namedUnits();
    // The entries are compared by position, so the order of the list is fixed along with its
    // length.
    ASSERT_EQ(named.size(), std::size(expected));
    for (size_t i = 0; i < named.size(); ++i) {
        SCOPED_TRACE(utf8(named[i].second));
        EXPECT_EQ(named[i].first, expected[i].first);
        EXPECT_EQ(named[i].first.e.size(), 9u);
        // The second member is a name for lookup and not a display symbol. For charge the two must
        // differ, as looking up C would give °C.
        UnitExpr u = expr(named[i].second);
        EXPECT_EQ(u.symbol(), expected[i].second);
        EXPECT_EQ(u.dim(), named[i].first);
        // With a scale of 1, a result already in base units can take the unit's name without its
        // number changing.
        EXPECT_EQ(atom(named[i].second)->scale, 1);
    }
}

TEST(Dim, MissingEntriesCountAsZero)
{
    // Dimensions of different lengths are equal when the extra entries are zero, which lets
    // ordinary nine-slot dimensions be compared with the longer ones of countables.
    EXPECT_EQ((Dim{
                  {0, 0, 1}
    }),
              (Dim{{0, 0, 1, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ((Dim{
    }),
              (Dim{{0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ((Dim{}), (Dim{}));
    EXPECT_NE((Dim{
                  {0, 0, 1}
    }),
              (Dim{{0, 0, 1, 0, 0, 0, 0, 0, 0, 1}}));
    EXPECT_NE((Dim{
                  {1}
    }),
              (Dim{{0, 1}}));
    // The shorter side is empty here, so comparing just the entries both sides have would wrongly
    // call them equal; the tail of the longer one has to be looked at.
    EXPECT_NE((Dim{
                  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}
    }),
              (Dim{}));
}

TEST_F(UnitsTest, SymbolsOfExpressions)
{
    Atom* m = atom(u"m");
    Atom* s = atom(u"s");
    Atom* kg = atom(u"kg");
    Atom* km = atom(u"km");
    Atom* h = atom(u"h");
    Atom* day = atom(u"day");

    struct Row {
        // Positive exponents come first, in the order of their parts, followed by one slash and
        // the negative ones written without sign. Thus s⁻²·m³·kg⁻¹ becomes m³/s²·kg. With nothing
        // above the slash a 1 takes its place.
        UnitExpr u;
        // The plural is used for a lone unit at exponent 1, giving days; day² and 1/day stay
        // singular even when a plural is asked for.
        bool plural;
        std::u16string_view text;
    };

    // clang-format off
    const Row rows[] = {
        {UnitExpr::none(), false, u""},
        {{{{s, -1}}}, false, u"1/s"},
        {{{{m, 1}, {s, -2}}}, false, u"m/s²"},
        {{{{km, 1}, {h, -1}}}, false, u"km/h"},
        {{{{kg, 1}, {m, 2}, {s, -2}}}, false, u"kg·m²/s²"},
        {{{{m, -1}, {s, -1}}}, false, u"1/m·s"},
        {{{{s, -2}, {m, 3}, {kg, -1}}}, false, u"m³/s²·kg"},
        {{{{day, 1}}}, true, u"days"},
        {{{{day, 1}}}, false, u"day"},
        {{{{km, 1}}}, true, u"km"},
        {{{{day, 2}}}, true, u"day²"},
        {{{{day, -1}}}, true, u"1/day"},
        {{{{m, 12}, {s, -10}}}, false, u"m¹²/s¹⁰"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        EXPECT_EQ(row.u.symbol(row.plural), row.text);
    }
}

TEST_F(UnitsTest, RaisedAndRoot)
{
    Atom* m = atom(u"m");
    Atom* s = atom(u"s");
    UnitExpr speed2{
        {{m, 2}, {s, -4}}
    };
    EXPECT_TRUE(speed2.raised(0).empty());
    EXPECT_TRUE(sameExpr(speed2.raised(-1), UnitExpr{
                                                {{m, -2}, {s, 4}}
    }));
    EXPECT_TRUE(sameExpr(speed2.raised(3), UnitExpr{
                                               {{m, 6}, {s, -12}}
    }));

    // A root exists only if the degree divides each exponent. Three is not divisible by two, so m³
    // has no square root; fractional exponents are not represented.
    EXPECT_FALSE((UnitExpr{{{m, 3}}}.root(2)));
    auto r = speed2.root(2);
    ASSERT_TRUE(r);
    EXPECT_TRUE(sameExpr(*r, UnitExpr{
                                 {{m, 1}, {s, -2}}
    }));
    // A negative degree divides in the same way: 2 / -2 = -1 and -4 / -2 = 2, which is the
    // reciprocal of the square root.
    EXPECT_TRUE(sameExpr(*speed2.root(-2), UnitExpr{
                                               {{m, -1}, {s, 2}}
    }));
    EXPECT_FALSE((UnitExpr{{{m, -3}}}.root(2)));
    // The root of no unit is a valid, empty expression. It differs from the empty optional that
    // signals failure, so callers have to test the optional and not its emptiness.
    auto none = UnitExpr::none().root(3);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // Degree zero has no root and must be refused before any division by it.
    EXPECT_FALSE(speed2.root(0));
}

TEST_F(UnitsTest, CombinedKeepsAtomsApart)
{
    Atom* km = atom(u"km");
    Atom* h = atom(u"h");
    Atom* m = atom(u"m");
    Atom* ft = atom(u"ft");
    // The second operand's exponents are multiplied by the sign and added to those of the same
    // atom; an atom not present yet is appended.
    UnitExpr kmh = expr(u"km").combined(expr(u"h"), -1);
    EXPECT_TRUE(sameExpr(kmh, UnitExpr{
                                  {{km, 1}, {h, -1}}
    }));
    // An exponent that reaches zero removes its part, so km/h times h is plain km and m over m is
    // empty.
    EXPECT_TRUE(sameExpr(kmh.combined(expr(u"h"), 1), UnitExpr{{{km, 1}}}));
    // Metre and foot share a dimension but stay two parts, since combined() has no way to hand
    // back a conversion factor. product() is the one that folds them.
    EXPECT_TRUE(sameExpr(expr(u"m").combined(expr(u"ft"), 1), UnitExpr{
                                                                  {{m, 1}, {ft, 1}}
    }));
    EXPECT_TRUE(expr(u"m").combined(expr(u"m"), -1).empty());
    EXPECT_TRUE(sameExpr(UnitExpr::none().combined(kmh, -1), UnitExpr{
                                                                 {{km, -1}, {h, 1}}
    }));
}

TEST_F(UnitsTest, ProductFoldsAtomsOfEqualDimension)
{
    Atom* km = atom(u"km");
    Atom* m = atom(u"m");
    Atom* h = atom(u"h");
    Atom* degC = atom(u"°C");
    Atom* kelvin = atom(u"K");

    struct Row {
        std::u16string_view a, b;
        int sign;
        // The number by which the result is multiplied once units are folded. For km × m the metre
        // turns into 0.001 km, giving 0.001 and km²; in the other order it is 1000 and m², since
        // the left operand's atom is kept. Metre over foot cancels to 1 / 0.3048. Celsius and
        // kelvin stay apart despite their equal dimension, although °C times °C, the same atom,
        // still adds up to °C².
        double factor;
        UnitExpr u;
    };

    // clang-format off
    const Row rows[] = {
        {u"km", u"m", 1, 0.001, {{{km, 2}}}},
        {u"m", u"km", 1, 1000, {{{m, 2}}}},
        {u"m", u"m", -1, 1, {}},
        {u"m", u"ft", -1, 1 / 0.3048, {}},
        {u"km", u"h", 1, 1, {{{km, 1}, {h, 1}}}},
        {u"kph", u"m", 1, 0.001, {{{km, 2}, {h, -1}}}},
        {u"°C", u"°C", 1, 1, {{{degC, 2}}}},
        {u"°C", u"K", 1, 1, {{{degC, 1}, {kelvin, 1}}}},
        {u"K", u"°C", 1, 1, {{{kelvin, 1}, {degC, 1}}}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(utf8(row.a) + " " + utf8(row.b));
        auto [factor, u] = UnitExpr::product(expr(row.a), expr(row.b), row.sign);
        EXPECT_DOUBLE_EQ(factor, row.factor);
        EXPECT_TRUE(sameExpr(u, row.u)) << utf8(u.symbol());
    }
    // A currency without a rate poisons the factor instead of converting silently.
    auto [factor, u] = UnitExpr::product(expr(u"USD"), expr(u"EUR"), 1);
    EXPECT_TRUE(std::isnan(factor));
    // The unit part is still folded to USD², so the missing rate shows in the factor alone.
    EXPECT_TRUE(sameExpr(u, UnitExpr{{{atom(u"USD"), 2}}}));
}

TEST_F(UnitsTest, ExponentArithmeticSaturates)
{
    Atom* m = atom(u"m");
    Atom* s = atom(u"s");
    Atom* ha = atom(u"ha"); // dimension length²
    // Chosen so that doubling just overflows: maxExp / 2 + 1 is 2⁶², and twice that is 2⁶³, one
    // more than maxExp. The exponent of s passes minExp in the same way. Results must stop at the
    // limits, since signed overflow is undefined behaviour in C++.
    UnitExpr big{
        {{m, maxExp / 2 + 1}, {s, minExp / 2 - 1}}
    };
    UnitExpr r = big.raised(2);
    EXPECT_EQ(r.parts[0].exp, maxExp);
    EXPECT_EQ(r.parts[1].exp, minExp);
    EXPECT_EQ(big.raised(-3).parts[0].exp, minExp);
    EXPECT_EQ(big.raised(-3).parts[1].exp, maxExp);
    // The magnitude of minExp is one greater than maxExp, so even a bare change of sign overflows
    // and has to clamp. The division by -1 in root() meets the same case.
    EXPECT_EQ((UnitExpr{{{m, minExp}}}.raised(-1).parts[0].exp), maxExp);
    EXPECT_EQ((UnitExpr{{{m, minExp}}}.root(-1)->parts[0].exp), maxExp);

    UnitExpr top{{{m, maxExp}}};
    EXPECT_EQ(top.combined(top, 1).parts[0].exp, maxExp);
    EXPECT_EQ((UnitExpr{{{m, minExp}}}.combined(top, -1).parts[0].exp), minExp);
    // The seconds are missing on the left, so this covers an appended part: its exponent is the
    // negated minExp, which also has to clamp.
    EXPECT_EQ((UnitExpr{{{m, minExp}}}.combined(UnitExpr{{{s, minExp}}}, -1).parts[1].exp), maxExp);
    // Kilometre folds into metre although the exponent is already at its limit. The factor depends
    // on the exponent being folded, here 1, and so stays 1000.
    auto [factor, p] = UnitExpr::product(top, expr(u"km"), 1);
    EXPECT_EQ(p.parts[0].exp, maxExp);
    EXPECT_EQ(factor, 1000); // the fold itself is still exact at the limit

    // A dimension computed from huge exponents clamps too.
    EXPECT_EQ((UnitExpr{{{ha, maxExp}}}.dim().e[0]), maxExp);
    // A hectare counts as length², so each exponent is doubled on its way into the dimension and
    // clamps there.
    EXPECT_EQ((UnitExpr{{{ha, minExp}}}.dim().e[0]), minExp);
    // Here the sum over the parts overflows, maxExp plus 2, and not a single product.
    EXPECT_EQ((UnitExpr{
                  {{m, maxExp}, {ha, 1}}
    }
                   .dim()
                   .e[0]),
              maxExp);
    EXPECT_EQ((UnitExpr{{{m, maxExp}}}.symbol()), u"m⁹²²³³⁷²⁰³⁶⁸⁵⁴⁷⁷⁵⁸⁰⁷");
    // The text ends in 807 although the magnitude of minExp ends in 808, because the exponent is
    // negated with clamping before it is written below the slash.
    EXPECT_EQ((UnitExpr{{{m, minExp}}}.symbol()), u"1/m⁹²²³³⁷²⁰³⁶⁸⁵⁴⁷⁷⁵⁸⁰⁷");
}

TEST(Superscript, DigitsAndMinus)
{
    // clang-format off
    const std::pair<int64_t, std::u16string_view> rows[] = {
        {0, u"⁰"},
        {-3, u"⁻³"},
        {10, u"¹⁰"},
        {-12, u"⁻¹²"},
        {1234567890, u"¹²³⁴⁵⁶⁷⁸⁹⁰"},
        {minExp, u"⁻⁹²²³³⁷²⁰³⁶⁸⁵⁴⁷⁷⁵⁸⁰⁸"},
    };
    // clang-format on
    for (const auto& [n, text] : rows) {
        SCOPED_TRACE(n);
        // Raised digits have no single consecutive range in Unicode: ¹, ² and ³ sit in Latin-1
        // apart from the rest, so adding a digit to a base code point does not work. Unlike the
        // exponent in a unit text, minExp is written here with its full magnitude, ending in 808.
        EXPECT_EQ(superscript(n), text);
    }
}

TEST(UnitsShared, IsOneRegistryBuiltOnce)
{
    // The shared registry lives as long as the process and is seen by all its users, so this test
    // reads from it and changes nothing.
    Units& a = Units::shared();
    EXPECT_EQ(&a, &Units::shared());
    auto km = a.lookup(u"km");
    ASSERT_TRUE(km);
    // Two names, one atom: comparing addresses is therefore a valid test for the same unit
    // throughout the registry.
    EXPECT_EQ(km->parts[0].atom, a.lookup(u"kilometre")->parts[0].atom);
    EXPECT_EQ(km->symbol(), u"km");
    EXPECT_TRUE(UnitExpr::none().empty());
    // none() returns a reference to one lasting object, so holding on to the reference is fine.
    EXPECT_EQ(&UnitExpr::none(), &UnitExpr::none());
}

} // namespace
} // namespace tamsu
