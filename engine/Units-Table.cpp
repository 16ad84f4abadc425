// SPDX-License-Identifier: GPL-3.0-or-later
// The contents of the unit registry, as data. Rows are listed in the order the registry is
// built, because where two rows claim the same name the later one wins.

#include "engine/Units.h"

#include <array>
#include <cstdint>
#include <limits>

namespace tamsu {

namespace {

// Exponents over the nine base slots: length, mass, time, temperature, information, currency,
// angle, electric current, amount of substance.
using Slots = std::array<int8_t, 9>;

// Slots left out of the braces are value-initialised to 0, so {1} means length to the first power
// and nothing else. Derived dimensions below are found by adding exponents for a product and
// subtracting them for a quotient.
constexpr Slots length{1};
constexpr Slots area{2};
// Litres and cubic lengths meet here: L has scale 0.001 on this dimension, and "m³" built from
// three metre factors has the same exponents, so 1 m³ is 1000 L.
constexpr Slots volume{3};
// The base is the kilogram, not the gram, so a gram row has scale 0.001. That keeps joule, newton,
// watt and pascal at scale 1.
constexpr Slots mass{0, 1};
constexpr Slots time{0, 0, 1};
constexpr Slots temperature{0, 0, 0, 1};
// The base is the byte, so bit units carry a factor of 1/8: a bit is 0.125 and a Gbit is 10⁹ / 8 =
// 125000000.
constexpr Slots information{0, 0, 0, 0, 1};
// Angles have a slot of their own instead of being plain numbers, which keeps a value in radians
// distinct from one without a unit.
constexpr Slots angle{0, 0, 0, 0, 0, 0, 1};
// Length minus time: mph is 1609.344 m / 3600 s = 0.44704 in the base unit.
constexpr Slots speed{1, 0, -1};
// Force times length: {1, 1, -2} plus {1} gives {2, 1, -2}. A watt-hour is 1 J/s over 3600 s,
// hence its scale of 3600.
constexpr Slots energy{2, 1, -2};
// Energy divided by time, which lowers the time exponent from -2 to -3.
constexpr Slots power{2, 1, -3};
constexpr Slots force{1, 1, -2};
// Force divided by area: the length exponent is 1 - 2 = -1, while mass and time stay as in force.
constexpr Slots pressure{-1, 1, -2};
// The same exponents as one over a time. No row of namedRows uses them, so a quotient such as 1/s
// is not renamed to hertz through that table.
constexpr Slots frequency{0, 0, -1};
constexpr Slots current{0, 0, 0, 0, 0, 0, 0, 1};
// Power divided by current: the exponents of power with -1 in the current slot, the eighth.
constexpr Slots voltage{2, 1, -3, 0, 0, 0, 0, -1};
// Voltage divided by current, so the current exponent goes from -1 to -2.
constexpr Slots resistance{2, 1, -3, 0, 0, 0, 0, -2};
// Current times time: 1 mAh is 0.001 A over 3600 s, which gives the scale 3.6 in its row.
constexpr Slots charge{0, 0, 1, 0, 0, 0, 0, 1};
// Charge divided by voltage: length 0 - 2 = -2, mass 0 - 1 = -1, time 1 - (-3) = 4 and current 1 -
// (-1) = 2.
constexpr Slots capacitance{-2, -1, 4, 0, 0, 0, 0, 2};
constexpr Slots amount{0, 0, 0, 0, 0, 0, 0, 0, 1};
// One inch is 0.0254 m, so one dot per inch is 1 / 0.0254 = 39.37007874015748 per metre. Pixels
// are themselves lengths in this registry, so the exponents alone do not tell a density from any
// other reciprocal length.
constexpr Slots perLength{-1};
// Amount divided by volume. A mole per litre is 1 / 0.001 = 1000 mol per cubic metre, hence scale
// 1000 for M and 1 for mM.
constexpr Slots molarity{-3, 0, 0, 0, 0, 0, 0, 0, 1};

// Widens the compact table form to the vector form that the registry works with. The result has
// nine entries, trailing zeros included; the countables get longer vectors in init().
Dim dimOf(const Slots& s)
{
    // The parentheses select the iterator-range constructor of the vector, which converts each
    // int8_t to int64_t.
    return Dim{std::vector<int64_t>(s.begin(), s.end())};
}

// One unit. Name lists are comma-separated; an empty plural shows the symbol for every
// magnitude. Scales are in the base units of the dimension; a magnitude v is v * scale + offset
// in the base unit.
struct UnitRow {
    // The display form, and also the key that AliasRow::after is compared with. It need not be
    // unique: "C" first names the coulomb and is later pointed back at the degree Celsius by an
    // alias row.
    std::u16string_view symbol;
    // Case matters in these because letters differ in meaning by case: "Mb" belongs to the megabit
    // while "MB" is the megabyte, and "mW" would not be "MW".
    std::u16string_view cs; // further case-sensitive names
    // Entries have to be written in lower case here, since the typed word is lower-cased before it
    // is compared.
    std::u16string_view ci; // word names, matched lower-cased
    // Set where the unit is shown as a word, as in "days" or "furlongs". Symbols such as "km" stay
    // the same for every magnitude and leave it empty.
    std::u16string_view plural;
    // Must agree with the base unit of `dim`, or conversions within that dimension are off. The
    // calendar units rest on a year of 365.2425 days: 365.2425 * 86400 = 31556952 s, and a month
    // is a twelfth of that, 2629746 s.
    double scale;
    // Two units convert into each other through their base unit when these exponents agree, so a
    // wrong slot would make a unit incompatible with its own kind.
    Slots dim;
    // Non-zero only for °C and °F, whose zero is not the zero of the base unit. 20 °C is 20 * 1 +
    // 273.15 = 293.15 K, and 50 °F is 50 * 0.5555555555555556 + 255.3722222222222 = 283.15 K.
    double offset = 0;
    // The last member of an aggregate filled by position, which is why rows that set it must also
    // write out an offset of 0.
    bool tight = false; // no space between number and symbol
};

// Every unit but the countables and the angles, which the registry defines after these.
// clang-format off
constexpr UnitRow units[] = {
    // length, in metres
    {u"m",       u"",        u"meter,meters,metre,metres",                        u"",         1,                        length},
    {u"km",      u"",        u"kilometer,kilometers,kilometre,kilometres,kms",    u"",         1000,                     length},
    {u"cm",      u"",        u"centimeter,centimeters,centimetre,centimetres,cms", u"",         0.01,                     length},
    {u"mm",      u"",        u"millimeter,millimeters,millimetre,millimetres",    u"",         0.001,                    length},
    {u"µm",      u"um,μm",   u"micrometer,micrometers,micron,microns",            u"",         1e-6,                     length},
    {u"nm",      u"",        u"nanometer,nanometers",                             u"",         1e-9,                     length},
    {u"mi",      u"",        u"mile,miles",                                       u"",         1609.344,                 length},
    {u"yd",      u"",        u"yard,yards,yds",                                   u"",         0.9144,                   length},
    {u"ft",      u"′",       u"foot,feet",                                        u"",         0.3048,                   length},
    {u"in",      u"″",       u"inch,inches",                                      u"",         0.0254,                   length},
    {u"nmi",     u"",        u"nauticalmile,nauticalmiles",                       u"",         1852,                     length},
    {u"pt",      u"",        u"point,points",                                     u"",         0.00035277777777777776,   length},
    {u"line",    u"",        u"line,lines",                                       u"lines",    0.0021166666666666664,    length},
    {u"mil",     u"",        u"mil,mils,thou",                                    u"",         2.54e-5,                  length},
    {u"hand",    u"",        u"hand,hands",                                       u"hands",    0.1016,                   length},
    {u"rod",     u"",        u"rod,rods",                                         u"rods",     5.0292,                   length},
    {u"chain",   u"",        u"chain,chains",                                     u"chains",   20.1168,                  length},
    {u"furlong", u"",        u"furlong,furlongs",                                 u"furlongs", 201.168,                  length},
    {u"cable",   u"",        u"cable,cables",                                     u"cables",   185.2,                    length},
    {u"league",  u"",        u"league,leagues",                                   u"leagues",  4828.032,                 length},
    {u"pm",      u"",        u"picometer,picometers,picometre,picometres",        u"",         1e-12,                    length},
    {u"Mm",      u"",        u"megameter,megameters",                             u"",         1000000,                  length},
    {u"dm",      u"",        u"decimeter,decimeters,decimetre,decimetres",        u"",         0.1,                      length},
    {u"px",      u"",        u"pixel,pixels",                                     u"",         0.0002645833333333333,    length},
    {u"em",      u"rem",     u"",                                                 u"",         0.004233333333333333,     length},
    {u"ly",      u"",        u"lightyear,lightyears",                             u"",         9460730472580800,         length},
    {u"au",      u"",        u"",                                                 u"",         149597870700,             length},
    {u"pc",      u"",        u"parsec,parsecs",                                   u"",         3.085677581491367e16,     length},
    // mass, in kilograms
    {u"kg",      u"",        u"kilogram,kilograms,kilo,kilos,kgs",                u"",         1,                        mass},
    {u"g",       u"",        u"gram,grams,gramme,grammes",                        u"",         0.001,                    mass},
    {u"mg",      u"",        u"milligram,milligrams",                             u"",         1e-6,                     mass},
    {u"µg",      u"ug,mcg",  u"microgram,micrograms",                             u"",         1e-9,                     mass},
    {u"t",       u"",        u"tonne,tonnes,ton,tons",                            u"",         1000,                     mass},
    {u"lb",      u"",        u"lbs,pound,pounds",                                 u"",         0.45359237,               mass},
    {u"oz",      u"",        u"ounce,ounces,ozs",                                 u"",         0.028349523125,           mass},
    {u"st",      u"",        u"stone,stones",                                     u"",         6.35029318,               mass},
    {u"ct",      u"",        u"carat,carats",                                     u"",         0.0002,                   mass},
    {u"centner", u"",        u"centner,centners,quintal,quintals",                u"centners", 100,                      mass},
    // time, in seconds
    {u"s",       u"",        u"sec,secs,second,seconds",                          u"",         1,                        time},
    {u"ms",      u"",        u"millisecond,milliseconds",                         u"",         0.001,                    time},
    {u"µs",      u"us,μs",   u"microsecond,microseconds",                         u"",         1e-6,                     time},
    {u"ns",      u"",        u"nanosecond,nanoseconds",                           u"",         1e-9,                     time},
    {u"min",     u"",        u"min,mins,minute,minutes",                          u"",         60,                       time},
    {u"h",       u"",        u"hr,hrs,hour,hours",                                u"",         3600,                     time},
    {u"day",     u"d",       u"day,days",                                         u"days",     86400,                    time},
    {u"week",    u"",        u"wk,wks,week,weeks",                                u"weeks",    604800,                   time},
    {u"month",   u"",        u"mo,month,months",                                  u"months",   2629746,                  time},
    {u"year",    u"y",       u"yr,yrs,year,years",                                u"years",    31556952,                 time},
    {u"decade",  u"",        u"decade,decades",                                   u"decades",  315569520,                time},
    {u"century", u"",        u"century,centuries",                                u"centuries", 3155695200,              time},
    // temperature, in kelvin
    {u"K",       u"",        u"kelvin,kelvins",                                   u"",         1,                        temperature},
    {u"°C",      u"C,℃",     u"celsius,degc",                                     u"",         1,                        temperature, 273.15},
    {u"°F",      u"F,℉",     u"fahrenheit,degf",                                  u"",         0.5555555555555556,       temperature, 255.3722222222222},
    // information, in bytes
    {u"bit",     u"b",       u"bit,bits",                                         u"bits",     0.125,                    information},
    {u"B",       u"",        u"byte,bytes",                                       u"",         1,                        information},
    {u"kB",      u"KB",      u"kilobyte,kilobytes",                               u"",         1000,                     information},
    {u"MB",      u"",        u"megabyte,megabytes",                               u"",         1000000,                  information},
    {u"GB",      u"",        u"gigabyte,gigabytes",                               u"",         1000000000,               information},
    {u"TB",      u"",        u"terabyte,terabytes",                               u"",         1000000000000,            information},
    {u"PB",      u"",        u"petabyte,petabytes",                               u"",         1000000000000000,         information},
    {u"KiB",     u"",        u"",                                                 u"",         1024,                     information},
    {u"MiB",     u"",        u"",                                                 u"",         1048576,                  information},
    {u"GiB",     u"",        u"",                                                 u"",         1073741824,               information},
    {u"TiB",     u"",        u"",                                                 u"",         1099511627776,            information},
    {u"kbit",    u"kb,Kb",   u"",                                                 u"",         125,                      information},
    {u"Mbit",    u"Mb",      u"",                                                 u"",         125000,                   information},
    {u"Gbit",    u"Gb",      u"",                                                 u"",         125000000,                information},
    // area, in square metres
    {u"ha",      u"",        u"hectare,hectares",                                 u"",         10000,                    area},
    {u"are",     u"",        u"are,ares",                                         u"ares",     100,                      area},
    {u"ac",      u"",        u"acre,acres",                                       u"",         4046.8564224,             area},
    // volume, in cubic metres
    {u"L",       u"l",       u"liter,liters,litre,litres",                        u"",         0.001,                    volume},
    {u"mL",      u"ml",      u"milliliter,milliliters,millilitre,millilitres,mls", u"",         1e-6,                     volume},
    {u"cL",      u"cl",      u"",                                                 u"",         1e-5,                     volume},
    {u"dL",      u"dl",      u"",                                                 u"",         0.0001,                   volume},
    {u"gal",     u"",        u"gallon,gallons,gals",                              u"",         0.003785411784,           volume},
    {u"qt",      u"",        u"quart,quarts,qts",                                 u"",         0.000946352946,           volume},
    {u"pint",    u"",        u"pint,pints",                                       u"pints",    0.000473176473,           volume},
    {u"cup",     u"",        u"cup,cups",                                         u"cups",     0.0002365882365,          volume},
    {u"fl oz",   u"floz",    u"",                                                 u"",         2.95735295625e-5,         volume},
    {u"tbsp",    u"",        u"tablespoon,tablespoons,tbsps",                     u"",         1.478676478125e-5,        volume},
    {u"tsp",     u"",        u"teaspoon,teaspoons,tsps",                          u"",         4.92892159375e-6,         volume},
    // speed, in metres per second
    {u"mph",     u"",        u"",                                                 u"",         0.44704,                  speed},
    {u"kn",      u"",        u"knot,knots",                                       u"",         0.514444444,              speed},
    // energy, in joules
    {u"J",       u"",        u"joule,joules",                                     u"",         1,                        energy},
    {u"kJ",      u"",        u"",                                                 u"",         1000,                     energy},
    {u"MJ",      u"",        u"",                                                 u"",         1000000,                  energy},
    {u"cal",     u"",        u"calorie,calories",                                 u"",         4.184,                    energy},
    {u"kcal",    u"",        u"kilocalorie,kilocalories",                         u"",         4184,                     energy},
    {u"Wh",      u"",        u"",                                                 u"",         3600,                     energy},
    {u"kWh",     u"",        u"",                                                 u"",         3600000,                  energy},
    {u"MWh",     u"",        u"",                                                 u"",         3600000000,               energy},
    {u"eV",      u"",        u"",                                                 u"",         1.602176634e-19,          energy},
    {u"BTU",     u"",        u"",                                                 u"",         1055.05585,               energy},
    // power, in watts
    {u"W",       u"",        u"watt,watts",                                       u"",         1,                        power},
    {u"kW",      u"",        u"kilowatt,kilowatts",                               u"",         1000,                     power},
    {u"MW",      u"",        u"megawatt,megawatts",                               u"",         1000000,                  power},
    {u"hp",      u"",        u"horsepower",                                       u"",         745.69987158,             power},
    // force, in newtons
    {u"N",       u"",        u"newton,newtons",                                   u"",         1,                        force},
    // pressure, in pascals
    {u"Pa",      u"",        u"pascal,pascals",                                   u"",         1,                        pressure},
    {u"hPa",     u"",        u"",                                                 u"",         100,                      pressure},
    {u"kPa",     u"",        u"",                                                 u"",         1000,                     pressure},
    {u"MPa",     u"",        u"",                                                 u"",         1000000,                  pressure},
    {u"bar",     u"",        u"",                                                 u"",         100000,                   pressure},
    {u"mbar",    u"",        u"",                                                 u"",         100,                      pressure},
    {u"atm",     u"",        u"",                                                 u"",         101325,                   pressure},
    {u"psi",     u"",        u"",                                                 u"",         6894.757293168,           pressure},
    {u"mmHg",    u"",        u"",                                                 u"",         133.322387415,            pressure},
    // frequency, in hertz
    {u"Hz",      u"",        u"hertz",                                            u"",         1,                        frequency},
    {u"kHz",     u"",        u"",                                                 u"",         1000,                     frequency},
    {u"MHz",     u"",        u"",                                                 u"",         1000000,                  frequency},
    {u"GHz",     u"",        u"",                                                 u"",         1000000000,               frequency},
    // electric current, in amperes
    {u"A",       u"",        u"amp,amps,ampere,amperes",                          u"",         1,                        current},
    {u"mA",      u"",        u"milliamp,milliamps",                               u"",         0.001,                    current},
    {u"µA",      u"uA,μA",   u"",                                                 u"",         1e-6,                     current},
    {u"kA",      u"",        u"",                                                 u"",         1000,                     current},
    // voltage, in volts
    {u"V",       u"",        u"volt,volts",                                       u"",         1,                        voltage},
    {u"mV",      u"",        u"millivolt,millivolts",                             u"",         0.001,                    voltage},
    {u"µV",      u"uV,μV",   u"",                                                 u"",         1e-6,                     voltage},
    {u"kV",      u"",        u"kilovolt,kilovolts",                               u"",         1000,                     voltage},
    // resistance, in ohms
    {u"Ω",       u"Ohm",     u"ohm,ohms",                                         u"",         1,                        resistance},
    {u"mΩ",      u"mOhm",    u"milliohm,milliohms",                               u"",         0.001,                    resistance},
    {u"kΩ",      u"kOhm",    u"kohm,kohms,kiloohm,kiloohms",                      u"",         1000,                     resistance},
    {u"MΩ",      u"MOhm",    u"megaohm,megaohms",                                 u"",         1000000,                  resistance},
    // electric charge, in coulombs; "C" goes back to the degree Celsius below
    {u"C",       u"",        u"coulomb,coulombs",                                 u"",         1,                        charge},
    {u"mAh",     u"",        u"",                                                 u"",         3.6,                      charge},
    {u"Ah",      u"",        u"",                                                 u"",         3600,                     charge},
    // capacitance, in farads; "F" goes back to the degree Fahrenheit below
    {u"F",       u"",        u"farad,farads",                                     u"",         1,                        capacitance},
    {u"mF",      u"",        u"",                                                 u"",         0.001,                    capacitance},
    {u"µF",      u"uF,μF",   u"",                                                 u"",         1e-6,                     capacitance},
    {u"nF",      u"",        u"",                                                 u"",         1e-9,                     capacitance},
    {u"pF",      u"",        u"",                                                 u"",         1e-12,                    capacitance},
    // amount of substance, in moles
    {u"mol",     u"",        u"mole,moles",                                       u"",         1,                        amount},
    {u"mmol",    u"",        u"millimole,millimoles",                             u"",         0.001,                    amount},
    {u"µmol",    u"umol,μmol", u"",                                               u"",         1e-6,                     amount},
    {u"kmol",    u"",        u"",                                                 u"",         1000,                     amount},
    // molarity, in moles per cubic metre
    {u"M",       u"",        u"molar",                                            u"",         1000,                     molarity},
    {u"mM",      u"",        u"millimolar",                                       u"",         1,                        molarity},
    // print and screen densities, in pixels (dots) per metre; arithmetic reads them with px
    {u"ppi",     u"PPI",     u"",                                                 u"",         39.37007874015748,        perLength},
    {u"dpi",     u"DPI",     u"",                                                 u"",         39.37007874015748,        perLength},
};
// clang-format on

// clang-format off
constexpr Units::Countable countableRows[] = {
    {u"req",   u"req",     u"request,requests,reqs"},
    {u"token", u"tokens",  u"token,tokens,tok"},
    {u"op",    u"ops",     u"op,ops,operation,operations"},
    {u"query", u"queries", u"query,queries"},
};
// clang-format on

// Angles, in radians. The arc marks show ′ and ″ but as names go back to the foot and the inch.
// clang-format off
constexpr UnitRow angles[] = {
    {u"rad",     u"",        u"radian,radians",                                   u"",         1,                        angle},
    {u"°",       u"deg",     u"degree,degrees",                                   u"",         0.017453292519943295,     angle, 0, true},
    {u"′",       u"",        u"arcmin,arcmins,arcminute,arcminutes",              u"",         0.0002908882086657216,    angle, 0, true},
    {u"″",       u"",        u"arcsec,arcsecs,arcsecond,arcseconds",              u"",         4.84813681109536e-6,      angle, 0, true},
    {u"gon",     u"",        u"grad,grads,gradian,gradians",                      u"",         0.015707963267948967,     angle},
};

// clang-format on

// Case-sensitive names of unit expressions, each set right after the unit `after` is defined.
// The expression is written as it displays, with superscript exponents and "·" between
// factors; an empty expression removes the names.
struct AliasRow {
    // Rows must stand in the order in which their units are defined. init() walks the table with a
    // single forward cursor, so a row naming an earlier unit would never be reached and would also
    // hold back every row after it.
    std::u16string_view after;
    // A comma-separated list when `expr` is given, but one single name when `expr` is empty,
    // because the removal erases the whole text as one key.
    std::u16string_view names;
    // Each symbol used here must already be a registered case-sensitive name when the row is
    // applied. That is why the square and cubic lengths can wait until "Gbit", and why "km·h⁻¹"
    // needs both km and h before "kn".
    std::u16string_view expr;
};

// clang-format off
constexpr AliasRow aliases[] = {
    {u"pm",    u"pm",            u""}, // picometre keeps pm for display only
    {u"Gbit",  u"m2,m²,sqm",     u"m²"},
    {u"Gbit",  u"km2,km²",       u"km²"},
    {u"Gbit",  u"cm2,cm²",       u"cm²"},
    {u"Gbit",  u"mm2,mm²",       u"mm²"},
    {u"Gbit",  u"ft2,ft²,sqft",  u"ft²"},
    {u"Gbit",  u"in2,in²,sqin",  u"in²"},
    {u"Gbit",  u"mi2,mi²,sqmi",  u"mi²"},
    {u"Gbit",  u"yd2,yd²",       u"yd²"},
    {u"Gbit",  u"m3,m³",         u"m³"},
    {u"Gbit",  u"cm3,cm³,cc",    u"cm³"},
    {u"Gbit",  u"ft3,ft³",       u"ft³"},
    {u"are",   u"cbm",           u"m³"},
    {u"kn",    u"kmh,kph",       u"km·h⁻¹"},
    {u"kn",    u"kbps",          u"kbit·s⁻¹"},
    {u"kn",    u"Mbps",          u"Mbit·s⁻¹"},
    {u"kn",    u"Gbps",          u"Gbit·s⁻¹"},
    {u"F",     u"C",             u"°C"}, // the coulomb and the farad keep their word names
    {u"F",     u"F",             u"°F"},
    {u"req",   u"rps",           u"req·s⁻¹"},
    {u"query", u"qps",           u"query·s⁻¹"},
    {u"gon",   u"′",             u"ft"}, // after a number alone, the marks are feet and inches
    {u"gon",   u"″",             u"in"},
};
// clang-format on

constexpr std::u16string_view superDigits = u"⁰¹²³⁴⁵⁶⁷⁸⁹";

// One factor of an alias expression: a symbol and an optional superscript exponent.
std::pair<std::u16string_view, int64_t> factor(std::u16string_view text)
{
    // `end` becomes the length of the symbol: everything from there on is the exponent. For "ft²"
    // it moves from 3 to 2, for "h⁻¹" from 3 to 1.
    size_t end = text.size();
    // Scanning from the back means that only a trailing run counts as the exponent. Testing end >
    // 0 first keeps text[end - 1] in range for an empty text or one made of superscripts only.
    while (end > 0 &&
           (superDigits.find(text[end - 1]) != std::u16string_view::npos || text[end - 1] == u'⁻'))
        --end;
    // Nothing was stripped, so the factor stands to the first power, like "km" in "km·h⁻¹".
    // Leaving here also guarantees that text[end] exists further down.
    if (end == text.size())
        return {text, 1};
    // The magnitude is gathered without its sign, which is applied on return.
    int64_t n = 0;
    // Each superscript digit is a single UTF-16 unit and superDigits lists them from 0 to 9, so
    // the position found is the digit's value. "¹²" gives 0 * 10 + 1 = 1, then 1 * 10 + 2 = 12.
    for (size_t i = end; i < text.size(); ++i)
        if (text[i] != u'⁻')
            n = n * 10 + static_cast<int64_t>(superDigits.find(text[i]));
    // The sign is read from the first character of the exponent: "h⁻¹" returns {"h", -1}. The
    // symbol is a view into `text`, so it lives no longer than the text it came from.
    return {text.substr(0, end), text[end] == u'⁻' ? -n : n};
}

// Derived units that a product of other units is renamed to, first match winning. The names
// are looked up like typed names, hence the word names where the symbol means something else.
struct NamedRow {
    // The exponents a product must have to be renamed. The rows all differ in them at present, so
    // their order would start to matter once two rows shared a dimension.
    Slots dim;
    // Has to be a name that still finds the intended unit after init() has finished, when "C" and
    // "F" mean temperatures again.
    std::u16string_view name;
};

// clang-format off
constexpr NamedRow namedRows[] = {
    {current,     u"A"},
    {voltage,     u"V"},
    {resistance,  u"Ω"},
    {power,       u"W"},
    {energy,      u"J"},
    {charge,      u"coulomb"}, // "C" is the degree Celsius
    {capacitance, u"farad"},   // "F" is the degree Fahrenheit
    {force,       u"N"},
    {pressure,    u"Pa"},
    {amount,      u"mol"},
};
// clang-format on

} // namespace

// Fills the registry in a fixed sequence: physical units, countables, angles, currencies, and last
// the cached screen units. After each of the first three kinds is defined, the alias rows waiting
// for that symbol are applied, so an alias overrides the names known so far while a later
// definition can still override the alias.
void Units::init()
{
    // Reserving up front keeps the name tables from rehashing again and again while several
    // hundred names are entered.
    cs.reserve(300);
    ci.reserve(400);
    // The tables define 183 units: 139 physical ones, 4 countables, 5 angles and 35 currencies.
    // That fits into the room reserved here. Unit expressions, as well as px and em, refer to
    // atoms by pointer.
    atoms.reserve(200);

    // Gives the atom behind a symbol for building alias expressions. The lookup result is used
    // without a test, so the symbol must be registered, and as a plain unit: of a compound
    // expression only the first factor would be taken.
    auto atomOf = [&](std::u16string_view symbol) { return cs.find(symbol)->second.parts[0].atom; };
    // The cursor is shared by all calls of `defined` through the capture by reference, so each
    // alias row is applied at most once.
    const AliasRow* next = std::begin(aliases);
    // Called right after a unit is defined; applies the alias rows at the cursor that wait for
    // this symbol and does nothing for other symbols.
    auto defined = [&](std::u16string_view symbol) {
        // Stops at the first row for another unit. After "Gbit" the eleven square and cubic rows
        // are applied in one go and the cursor then rests on the row for "are".
        for (; next != std::end(aliases) && next->after == symbol; ++next) {
            if (next->expr.empty()) {
                // The key is built as a full string because erasing by a view is not available for
                // unordered maps before C++23. Only the case-sensitive name goes; the word names
                // in `ci` remain.
                cs.erase(std::u16string(next->names)); // a removal names a single name
                continue;
            }
            // Starts empty for every row, so factors of one alias do not leak into the next.
            UnitExpr expr;
            // Takes one factor per pass. "km·h⁻¹" yields {km, 1} and leaves "h⁻¹"; the second pass
            // yields {h, -1} and empties `rest`, which ends the loop.
            for (std::u16string_view rest = next->expr; !rest.empty();) {
                size_t dot = rest.find(u'·');
                // When there is no dot, `dot` is npos and substr(0, npos) returns the whole
                // remainder, so the last factor needs no separate case.
                auto [name, exp] = factor(rest.substr(0, dot));
                expr.parts.push_back({atomOf(name), exp});
                // The separator is a single UTF-16 unit, so dot + 1 is the start of the next
                // factor. The npos case must be told apart, because npos + 1 wraps to 0 and the
                // loop would take the same factor forever.
                rest = dot == std::u16string_view::npos ? u"" : rest.substr(dot + 1);
            }
            // This is also how a name changes owner: after the farad is defined, "C" and "F" are
            // given to °C and °F.
            alias(next->names, expr);
        }
    };
    // The unit is defined before its alias rows run, since a row may act on what was just entered:
    // removing "pm" would have no effect if the picometre were defined afterwards.
    auto defRow = [&](const UnitRow& r) {
        def(r.symbol, r.scale, dimOf(r.dim), r.cs, r.ci, r.offset, r.plural, r.tight);
        defined(r.symbol);
    };

    // Table order is definition order, which both the contest for shared names and the alias
    // cursor depend on.
    for (const UnitRow& r : units)
        defRow(r);
    // Runs by index because the position of a countable decides which dimension slot it gets.
    for (size_t i = 0; i < std::size(countableRows); ++i) {
        const Countable& c = countableRows[i];
        // Countables use slots beyond the nine physical ones, and the vector is just long enough
        // to reach the slot: 10 entries for "req", 11 for "token", up to 13 for "query".
        Dim d{std::vector<int64_t>(10 + i, 0)};
        // Each countable is a base dimension of its own, so requests and tokens do not convert
        // into each other. "token" has i = 1 and sets slot 10. Reordering countableRows would
        // change these slots.
        d.e[9 + i] = 1;
        // The scale is 1 because a countable is the only unit of its dimension, and there are no
        // extra case-sensitive names to pass.
        def(c.symbol, 1, std::move(d), u"", c.words, 0, c.plural);
        // Needed here as well as in defRow: "rps" waits for "req" and "qps" for "query", and the
        // rows for "gon" come after both in the table.
        defined(c.symbol);
    }
    // Must follow the lengths, because defining the arc marks takes ′ and ″ over and the rows
    // after "gon" hand them back to ft and in, which have to exist by then.
    for (const UnitRow& r : angles)
        defRow(r);

    // The US dollar is the reference with rate 1. Every other currency starts with NaN for a rate
    // not known yet; NaN carries through arithmetic, so a conversion without a rate cannot pass
    // for a real amount.
    for (const CurrencyRow& c : currencyNames())
        addCurrency(c.code, c.code == u"USD" ? 1 : std::numeric_limits<double>::quiet_NaN());

    // Looks a unit up for the cached pointers. Unlike atomOf it accepts a missing name and answers
    // with a null pointer.
    auto screenAtom = [&](std::u16string_view name) -> Atom* {
        auto it = cs.find(name);
        // A name standing for a product or a power, such as "m²", has no single atom to represent
        // it and is turned down too. The size is tested before parts[0] is read.
        if (it == cs.end() || it->second.parts.size() != 1 || it->second.parts[0].exp != 1)
            return nullptr;
        return it->second.parts[0].atom;
    };
    // Looked up once at the end, when no later definition can move the names any more. By their
    // scales an em is 0.004233333333333333 / 0.0002645833333333333 = 16 px, and a pixel is 1/96
    // inch.
    px = screenAtom(u"px");
    em = screenAtom(u"em");
}

// The position in the returned span matches the dimension slot set in init(): entry i has slot 9 +
// i. The span refers to a constant array with static storage, so callers may keep it.
std::span<const Units::Countable> Units::countables()
{
    return countableRows;
}

// The rows are static because the returned span does not own them; with an automatic array it
// would dangle. Names must be weighed against the unit words: "pound" and "pounds" are in the row
// for lb and are left out of the GBP row. init() registers the currencies in this order.
std::span<const Units::CurrencyRow> Units::currencyNames()
{
    // Signs ($, €, ...) become case-sensitive names, words (also "zł") word names.
    // clang-format off
    static constexpr CurrencyRow rows[] = {
        {u"USD",  u"$,dollar,dollars,usd,buck,bucks"},
        {u"EUR",  u"€,euro,euros,eur"},
        {u"GBP",  u"£,gbp,sterling,quid"},
        {u"JPY",  u"¥,yen,jpy"},
        {u"RON",  u"lei,leu,ron"},
        {u"CHF",  u"chf"},
        {u"INR",  u"₹,rupee,rupees,inr"},
        {u"RUB",  u"₽,rub,ruble,rubles"},
        {u"KRW",  u"₩,won,krw"},
        {u"TRY",  u"₺,lira"},
        {u"UAH",  u"₴,uah,hryvnia"},
        {u"PLN",  u"zł,zloty,pln"},
        {u"CNY",  u"yuan,rmb,cny"},
        {u"ILS",  u"₪,ils,shekel,shekels"},
        {u"THB",  u"฿,thb,baht"},
        {u"BTC",  u"₿,bitcoin,bitcoins,btc"},
        {u"ETH",  u"eth,ether,ethereum"},
        {u"CAD",  u"cad"},
        {u"AUD",  u"aud"},
        {u"NZD",  u"nzd"},
        {u"MDL",  u"mdl"},
        {u"HUF",  u"huf,forint"},
        {u"CZK",  u"czk"},
        {u"BGN",  u"bgn"},
        {u"SEK",  u"sek"},
        {u"NOK",  u"nok"},
        {u"DKK",  u"dkk"},
        {u"MXN",  u"mxn"},
        {u"BRL",  u"brl"},
        {u"SGD",  u"sgd"},
        {u"HKD",  u"hkd"},
        {u"ZAR",  u"zar,rand"},
        {u"AED",  u"aed,dirham"},
        {u"SOL",  u"solana"},
        {u"DOGE", u"doge,dogecoin"},
    };
    // clang-format on
    return rows;
}

// Covers three currencies only, so a lookup for any other code finds nothing and the caller has to
// allow for that. The map is built on the first call and shared afterwards.
const std::unordered_map<std::u16string, std::u16string>& Units::prefixSymbols()
{
    // clang-format off
    static const std::unordered_map<std::u16string, std::u16string> signs{
        {u"USD", u"$"},
        {u"EUR", u"€"},
        {u"GBP", u"£"},
    };
    // clang-format on
    return signs;
}

// A vector rather than a map, so that the rows keep their order for a search that takes the first
// match.
const std::vector<std::pair<Dim, std::u16string>>& Units::namedUnits()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. Later calls return the same vector, so references to it stay valid until the
    // program ends.
    static const std::vector<std::pair<Dim, std::u16string>> named = [] {
        std::vector<std::pair<Dim, std::u16string>> rows;
        // Converts each table row to the run-time types: the exponents become a nine-entry Dim and
        // the name is copied into a string of its own.
        for (const NamedRow& r : namedRows)
            rows.emplace_back(dimOf(r.dim), std::u16string(r.name));
        return rows;
    }();
    return named;
}

} // namespace tamsu
