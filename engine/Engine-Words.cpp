// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Words.h"

#include <initializer_list>
#include <utility>

namespace tamsu {

namespace {

using Group = std::pair<std::u16string_view, std::initializer_list<std::u16string_view>>;

// Builds a rewriting table from rows of one value and the keys that take it.
WordMap<std::u16string> rewriting(std::initializer_list<Group> groups)
{
    // emplace leaves an existing entry alone, so when two rows list the same key the earlier row
    // decides its replacement.
    WordMap<std::u16string> map;
    // Rows are written value first, but the map runs the other way: the row "by" with the keys
    // "la" and "durch" yields the two entries la -> by and durch -> by.
    for (const auto& [value, keys] : groups)
        for (auto key : keys)
            map.emplace(std::u16string(key), std::u16string(value));
    return map;
}

// Repeated words collapse into one entry. The set copies the characters, so it does not depend on
// the views passed in.
WordSet set(std::initializer_list<std::u16string_view> words)
{
    WordSet s;
    for (auto w : words)
        s.emplace(w);
    return s;
}

// These are written to the precision of a double; tau is exactly twice pi in that type, so a turn
// and two half turns compare equal.
constexpr double pi = 3.141592653589793;
constexpr double e = 2.718281828459045;
constexpr double tau = 6.283185307179586;
constexpr double phi = 1.618033988749895; // the golden ratio

} // namespace

// Two-word phrases and the single word that stands for each. They have to be matched before single
// words go through synonyms(): "de la" means "from", but word by word it would turn into "of by".
// Accented and plain spellings are separate keys, because the map compares exact text. None of the
// replacements is itself a key in synonyms(), so a replaced phrase is not changed again there.
const WordMap<std::u16string>& phrases()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Being local to the function, the table is also ready whenever phraseStarts() first asks for
    // it, whatever the order of initialization.
    static const auto table = rewriting({
        {u"tsp",        {u"tea spoon", u"tea spoons"}                                               },
        {u"tbsp",       {u"table spoon", u"table spoons"}                                           },
        {u"nmi",        {u"nautical mile", u"nautical miles"}                                       },
        {u"ly",         {u"light year", u"light years"}                                             },
        {u"floz",       {u"fl oz", u"fluid ounce", u"fluid ounces"}                                 },
        {u"t",          {u"metric ton", u"metric tons"}                                             },
        {u"until",
         {u"până la", u"pana la", u"days until", u"time until", u"bis zum", u"bis zur", u"fino a"}},
        {u"newyear",    {u"new year", u"anul nou", u"new years"}                                    },
        {u"from",       {u"de la"}                                                                  },
        {u"line",       {u"line no"}                                                                },
        {u"grandtotal", {u"grand total", u"total general"}                                          },
        {u"dp",         {u"decimal places"}                                                         },
        {u"workdays",
         {u"working days", u"working day", u"business days", u"business day", u"work days",
          u"work day", u"bank days", u"zile lucrătoare", u"zile lucratoare", u"zi lucrătoare",
          u"jours ouvrés", u"jours ouvrables", u"días hábiles", u"dias habiles", u"días laborables",
          u"dias laborables", u"giorni lavorativi"}                                                 },
        {u"salestax",   {u"sales tax"}                                                              },
        {u"nearest",    {u"the nearest"}                                                            },
    });
    return table;
}

// The first word of each phrase: "tea spoon" and "tea spoons" both contribute "tea". A word that
// is not in this set cannot begin a phrase, so there is no need to join it with the next word and
// look the pair up.
const WordSet& phraseStarts()
{
    // Derived from phrases(), so a new row there needs no change here. A key without a space would
    // go in whole, as find then returns npos and substr takes the entire string.
    static const auto s = [] {
        WordSet starts;
        for (const auto& [phrase, word] : phrases())
            starts.emplace(phrase.substr(0, phrase.find(u' ')));
        return starts;
    }();
    return s;
}

// Single words of other languages and the word that the grammar, the other tables or the unit
// registry use for them. No replacement is itself a key, so one lookup gives the final word; a new
// row should keep it that way, or the result would depend on how often the table is applied.
const WordMap<std::u16string>& synonyms()
{
    // The keys are in lower case, but targets such as "L" and "USD" keep their capitals, because
    // the unit lookup is given a word's own text and not its lower-cased form. "min" serves both
    // minutes and the minimum; Parser::unitAhead tells them apart by the parenthesis that follows
    // a function name.
    static const auto table = rewriting({
        {u"in",         {u"în", u"en"}                                                                  },
        {u"of",         {u"din", u"von", u"de", u"di"}                                                   },
        {u"as",         {u"ca", u"als"}                                                                  },
        {u"times",      {u"ori", u"mal", u"fois", u"por"}                                                },
        {u"divided",    {u"împărțit", u"impartit", u"geteilt", u"divisé", u"divise", u"dividido"}    },
        {u"multiplied", {u"înmulțit", u"inmultit"}                                                     },
        {u"sum",        {u"suma", u"sumă", u"summe", u"gesamt", u"somme", u"somma"}                     },
        {u"by",         {u"la", u"durch", u"par", u"entre"}                                              },
        {u"min",        {u"minute", u"minim", u"minuten", u"minutos", u"minuti"}                         },
        {u"avg",        {u"medie", u"media", u"durchschnitt", u"moyenne", u"promedio"}                   },
        {u"prev",       {u"anterior", u"rezultat"}                                                       },
        {u"m",          {u"metri", u"metru", u"mètres", u"mètre", u"metros"}                           },
        {u"km",         {u"kilometri"}                                                                   },
        {u"cm",         {u"centimetri"}                                                                  },
        {u"mm",         {u"milimetri"}                                                                   },
        {u"h",          {u"ore", u"oră", u"stunden", u"stunde", u"heures", u"heure", u"horas", u"hora"} },
        {u"s",          {u"secunde", u"secundă", u"sekunden", u"secondes", u"segundos", u"secondi"}     },
        {u"days",       {u"zile", u"tage", u"jours", u"días", u"dias", u"giorni"}                       },
        {u"day",        {u"zi", u"tag", u"jour", u"día", u"giorno"}                                     },
        {u"weeks",      {u"săptămâni", u"saptamani", u"wochen", u"semaines", u"semanas", u"settimane"}},
        {u"week",       {u"săptămână", u"woche", u"semaine"}                                         },
        {u"months",     {u"luni", u"monate", u"mois", u"meses", u"mesi"}                                 },
        {u"month",      {u"lună", u"luna", u"monat", u"mes"}                                            },
        {u"years",      {u"ani", u"jahre", u"ans", u"années", u"años", u"anni"}                        },
        {u"year",       {u"an", u"jahr", u"année", u"año", u"anno"}                                    },
        {u"°",         {u"grade", u"grad", u"degrés", u"grados", u"gradi"}                             },
        {u"L",          {u"litri", u"litru", u"litres", u"litros"}                                       },
        {u"g",          {u"grame", u"gramm", u"grammes", u"gramos"}                                      },
        {u"kg",         {u"kilograme", u"kilogramm"}                                                     },
        {u"t",          {u"tone", u"tonă"}                                                              },
        {u"fraction",   {u"fracție", u"fractie", u"fracții", u"bruch", u"fracción"}                   },
        {u"line",       {u"rândul", u"randul", u"rând", u"zeile", u"ligne"}                            },
        {u"median",     {u"mediana", u"mediană"}                                                        },
        {u"max",        {u"maxim"}                                                                       },
        {u"USD",        {u"dolari", u"dolar"}                                                            },
        {u"GBP",        {u"lire"}                                                                        },
        {u"percent",    {u"procent", u"prozent", u"pourcent", u"porcentaje"}                             },
        {u"sqrt",       {u"radical", u"wurzel", u"racine", u"raíz"}                                     },
        {u"to",         {u"zu"}                                                                          },
        {u"until",      {u"bis", u"hasta"}                                                               },
        {u"workdays",   {u"workday", u"businessdays", u"arbeitstage", u"werktage", u"werkdagen"}         },
        {u"decimals",   {u"zecimale", u"nachkommastellen", u"décimales", u"decimales", u"decimali"}     },
        {u"loan",
         {u"împrumut", u"imprumut", u"credit", u"kredit", u"darlehen", u"prêt", u"préstamo",
          u"prestamo", u"prestito"}                                                                      },
        {u"interest",   {u"dobândă", u"dobanda", u"zinsen", u"intérêts", u"interés", u"interesse"}  },
        {u"without",    {u"fără", u"fara", u"ohne", u"sans", u"senza"}                                 },
        {u"with",       {u"mit", u"avec"}                                                                },
        {u"margin",     {u"marjă", u"marja", u"marge"}                                                  },
        {u"markup",     {u"adaos", u"aufschlag"}                                                         },
        {u"grandtotal", {u"gesamtsumme"}                                                                 },
    });
    return table;
}

// Parser::unitAhead also uses this set to decide what "in" means. In "5 in in cm" the first "in"
// is followed by a word of this set and is the inch; in "5 in cm" it is followed by "cm" and is
// the conversion. A word added here also ends a chain of "/" or "per" units and can no longer name
// a variable.
const WordSet& convWords()
{
    static const auto s = set({u"in", u"to", u"as", u"into"});
    return s;
}

// Engine::isAssignable refuses these as variable names, so adding a word takes that name away from
// sheets.
const WordSet& opWords()
{
    static const auto s = set({
        u"plus",       u"minus",     u"times",    u"mod",       u"per",     u"divided",
        u"multiplied", u"by",        u"of",       u"on",        u"off",     u"and",
        u"with",       u"without",   u"subtract", u"mul",       u"divide",  u"xor",
        u"what",       u"is",        u"at",       u"for",       u"vs",      u"versus",
        u"excl",       u"excluding", u"incl",     u"including", u"between",
    });
    return s;
}

// The value is the number base. wordStyle tests these words before the month names, so "dec" is
// shown as a keyword rather than as a month.
const WordMap<int>& fmtTargets()
{
    static const WordMap<int> m = {
        {u"hex",         16},
        {u"hexadecimal", 16},
        {u"bin",         2 },
        {u"binary",      2 },
        {u"oct",         8 },
        {u"octal",       8 },
        {u"dec",         10},
        {u"decimal",     10},
    };
    return m;
}

// These count as plain keywords, which wordStyle tests before functions; "exp" therefore gets the
// keyword style even where it is a function name too.
const WordSet& sciWords()
{
    static const auto s = set({u"sci", u"scientific", u"exp"});
    return s;
}

// Engine::isAssignable rejects these names, so a variable cannot hide the earlier result.
const WordSet& prevWords()
{
    static const auto s = set({u"prev", u"ans", u"previous", u"last", u"above"});
    return s;
}

const WordSet& sumWords()
{
    static const auto s = set({u"sum", u"total"});
    return s;
}

// Kept apart from sumWords() so that it has its own bit in the table index. The spaced forms
// arrive here through phrases() and "gesamtsumme" through synonyms().
const WordSet& grandTotalWords()
{
    static const auto s = set({u"grandtotal"});
    return s;
}

// An average made by Engine::aggregate divides by the values that were actually added: for 10 m,
// 20 m and 3 kg the mass is left out and the result is 30 m / 2 = 15 m.
const WordSet& avgWords()
{
    static const auto s = set({u"avg", u"average", u"mean"});
    return s;
}

// Parser::unitAhead reads the power from the first letter: "c" gives 3 and anything else 2, so "3
// cu ft" is raised to the third power and "3 sq ft" to the second. A new prefix has to fit that
// test or the test has to change with it.
const WordSet& unitPrefixWords()
{
    static const auto s = set({u"sq", u"square", u"cubic", u"cu", u"cb"});
    return s;
}

// Greek letters and spelled names are separate keys with the same value. isConstantName looks a
// word up both as typed and lower-cased, so "Pi" is found under "pi".
const WordMap<double>& constants()
{
    static const WordMap<double> m = {
        {u"pi",  pi },
        {u"π",  pi },
        {u"e",   e  },
        {u"tau", tau},
        {u"τ",  tau},
        {u"phi", phi},
        {u"φ",  phi},
    };
    return m;
}

// "billion" and "trillion" follow the short scale, a thousand and a million millions.
const WordMap<double>& multipliers()
{
    static const WordMap<double> m = {
        {u"hundred",  100 },
        {u"thousand", 1000},
        {u"million",  1e6 },
        {u"billion",  1e9 },
        {u"bn",       1e9 },
        {u"trillion", 1e12},
        {u"dozen",    12  },
    };
    return m;
}

// Engine::isAssignable does not test this table, so a name found only here may become a variable;
// Engine::style then shows it as one, since it checks variables first.
const WordSet& smartWords()
{
    static const auto s = set({u"until", u"line", u"fraction", u"fractions", u"frac", u"from"});
    return s;
}

// This set has no bit in the table index, so a name added here gets no style and is not known to
// the engine until functions() or another indexed table holds it too.
const WordSet& aggregateFunctions()
{
    static const auto s = set({
        u"sum",
        u"avg",
        u"average",
        u"mean",
        u"min",
        u"max",
        u"median",
        u"count",
        u"stdev",
        u"variance",
        u"var",
        u"mode",
        u"range",
        u"weighted",
        u"wavg",
        u"gpa",
        u"irr",
    });
    return s;
}

// Letter case matters here: "c" is a member and "C" is not, so a lookup needs the word as typed.
// Lower-casing "A" first would miss it.
const WordSet& wordlikeSymbols()
{
    static const auto s = set({u"A", u"V", u"M", u"G", u"R", u"c", u"i"});
    return s;
}

// Function names that Engine::isKnown does not accept on the strength of being functions, because
// words such as "change" or "range" also occur in ordinary text. The exception is limited to that
// test: wordStyle can still show them as functions, and isAssignable still refuses any that
// functions() holds.
const WordSet& parenOnly()
{
    static const auto s = set({
        u"mode",
        u"range",
        u"change",
        u"factor",
        u"weighted",
        u"percentile",
        u"var",
        u"re",
        u"im",
        u"real",
        u"imag",
        u"arg",
        u"polar",
        u"conj",
        u"gpa",
        u"diff",
    });
    return s;
}

// No row of synonyms() leads to "plot", so the words of other languages are listed here directly.
const WordSet& plotWords()
{
    static const auto s = set({u"plot", u"graph", u"grafic", u"graphe", u"grafico", u"zeichne"});
    return s;
}

} // namespace tamsu
