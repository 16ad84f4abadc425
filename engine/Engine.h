#pragma once

#include "engine/Lexer.h"
#include "engine/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsu {

struct PreparedTokens;

// The sheet's variables, keyed by the exact name as typed. The map keeps aside the names that
// spell "holidays" in any case, so a line finds the sheet's holiday list without looking
// through every variable.
class Variables : public std::unordered_map<std::u16string, Value> {
public:
    using Map = std::unordered_map<std::u16string, Value>;

    template <class V>
    std::pair<iterator, bool> insert_or_assign(const std::u16string& name, V&& value)
    {
        note(name);
        return Map::insert_or_assign(name, std::forward<V>(value));
    }

    Value& operator[](const std::u16string& name)
    {
        note(name);
        return Map::operator[](name);
    }

    size_t erase(const std::u16string& name)
    {
        holidayNames.erase(name);
        return Map::erase(name);
    }

    void clear()
    {
        holidayNames.clear();
        Map::clear();
    }

    // The variable that holds the holidays: an exact "holidays", else the smallest of the names
    // that differ from it only in case, so the choice does not depend on the table's order.
    const Value* holidays() const;

private:
    void note(const std::u16string& name);
    std::set<std::u16string> holidayNames;
};

// n for a word of at least 2 characters: "L" or "l", then a decimal integer with an optional
// sign ("L3", "l-1"); nothing otherwise.
std::optional<int64_t> lineReference(std::u16string_view word);

// The line engine: evaluates a whole sheet, line by line, and keeps the state that lines share
// within one sheet. Parsers hold an unowned reference to their engine and read and write the
// public fields below during a line. Main thread only; one evaluation at a time, also across
// engines, since notes, flags and the unit registry's screen sizes are shared.
class Engine {
public:
    // The first engine guards the unit registry's currency codes with its vocabulary.
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One output per "\n"-separated line (the empty text gives one). Never throws; afterwards
    // isLive, totalDisplay and totalCopy describe this evaluation.
    std::vector<LineOutput> evaluate(std::u16string_view text);
    // Resumable evaluation for very large sheets: evaluates at most `budget` lines of `text` that
    // are not already up to date; true when the whole text is evaluated, and then outputs(),
    // isLive, totalDisplay and totalCopy describe it exactly as evaluate(text) would. Calling it
    // with another text restarts from the first changed line.
    bool advance(std::u16string_view text, size_t budget);

    // The outputs of the last evaluation, one per line (of the lines done so far while an
    // advance is still under way).
    const std::vector<LineOutput>& outputs() const { return outputs_; }

    // The clock time (seconds since the epoch) at which a shown result of the last evaluation
    // can next change; nothing when no line is live.
    std::optional<double> nextLiveChange() const;

    // One line, with lineIndex already set.
    LineOutput line(std::u16string_view text);
    // Sets totalDisplay and totalCopy from the filed results; evaluate() ends with it. A caller
    // that takes a sheet a few lines at a time with line() ends with it too. Throws EvalError.
    void computeTotal();

    // Sum (or average) of the values that share the first value's dimension; dates and values
    // whose addition fails are skipped. The empty list gives 0.
    Value aggregate(const std::vector<Value>& values, bool avg) const;

    // Whether an identifier is a word the engine knows (the unknown-word retry keeps it).
    bool isKnown(const Token& token) const;
    // The highlight class of a token.
    Style style(const Token& token) const;
    // Whether a name may stand left of "=".
    bool isAssignable(std::u16string_view name) const;
    // A tax, finance, compounding or grand-total word, or a finance function name; `word` is
    // already lower-cased.
    static bool isFinanceWord(std::u16string_view word);
    // The extra non-working days of the sheet: the elements of the variable "holidays".
    std::vector<Value> holidayList() const;

    // Samples of a plot expression (the tokens after the plot word); nothing when every sample
    // fails. Binds "x" only for the duration of the call.
    std::optional<Plot> plot(const std::vector<Token>& tokens);

    // The equation solver: the tokens after the solve word; the answer carries a text and the
    // explanation is left in notes.
    std::optional<Value> solve(const std::vector<Token>& tokens);
    // Integral or derivative: the calculus word and its argument token lists; throws EvalError.
    Value calculus(std::u16string_view name, const std::vector<std::vector<Token>>& args);
    // A token list evaluated with "x" bound to a plain number; nothing when it fails.
    std::optional<Value> evaluate(const std::vector<Token>& tokens, double x);
    std::optional<Value> evaluate(const PreparedTokens& tokens, double x);
    // The same, paid for from the sheet's sampling allowance. Solver scans, integrals and plots
    // whose expression the parser must read evaluate it at thousands of points, and a sheet
    // full of them must not stall the editor: each call pays the length of the token list, and
    // once the allowance is spent it gives nothing and sets samplingSpent, until the next sheet.
    std::optional<Value> sample(const PreparedTokens& tokens, double x);
    static constexpr size_t samplingAllowance = 65'000; // tokens per sheet evaluation
    size_t samplingLeft = samplingAllowance;
    bool samplingSpent = false;
    // Pays `cost` tokens from the allowance, short of the part kept for checks; false (and
    // spent) when it cannot.
    bool chargeSampling(size_t cost);
    // An evaluation that checks a compiled form against the parser at a few points. It draws on
    // the whole allowance, so that compiled lines still check once the sampling part is spent;
    // nothing when even that is gone.
    std::optional<Value> check(const PreparedTokens& tokens, double x);
    static constexpr size_t checkReserve = 15'000;
    // What one evaluation costs: its tokens, and a few more for the work every evaluation does
    // whatever its length (a costly function of x is read in a few tokens).
    static constexpr size_t evaluationBase = 6;
    static size_t evaluationCost(const PreparedTokens& tokens);
    // How many sample() evaluations are running: work started inside one repeats per point.
    int samplingDepth = 0;

    // Sheet variables, keyed by the exact name as typed.
    Variables vars;
    // Result of the last line that produced a displayed result.
    std::optional<Value> prev;
    // Results filed since the last blank or header line.
    std::vector<Value> block;
    // Every filed result of the sheet.
    std::vector<Value> all;
    // The current line used a totals word, so its result is not filed. Set by the parser.
    bool usedAggregate = false;
    // Result of each line by its 1-based line number.
    std::map<int64_t, Value> lineValues;
    // 1-based number of the line being evaluated.
    int lineIndex = 0;
    // The last evaluation read the current time.
    bool isLive = false;
    // Display and copy texts of the sheet total; nothing when there is no total.
    std::optional<std::u16string> totalDisplay;
    std::optional<std::u16string> totalCopy;
    // Results filed under each lower-cased tag word.
    std::unordered_map<std::u16string, std::vector<Value>> tagged;
    // The current line's tags when it starts with a sum or average word; empty otherwise.
    std::vector<std::u16string> tagQuery;

private:
    // Starts an evaluation of `text` from its first line.
    void restart(std::u16string_view text);
    // Evaluates the next line of the pending text; false when there is none left.
    bool step();
    // Sets isLive and the totals once the last line is done.
    void finish();

    std::u16string text_;             // the text being (or last) evaluated
    size_t next_ = 0;                 // offset of the next line to evaluate in text_
    bool done_ = false;               // every line of text_ is evaluated
    std::vector<LineOutput> outputs_; // one per line evaluated so far

    // The class of an identifier that is not a variable.
    static Style wordStyle(const std::u16string& text);
    // Steps of line(), in the order in which they run.
    void rewriteWords(std::vector<Token>& tokens) const;
    void fillerX(std::vector<Token>& tokens) const;
    LineOutput solveLine(const std::vector<Token>& tokens, LineOutput out);
    LineOutput plotLine(const std::vector<Token>& tokens, LineOutput out);
    void parseLine(const std::vector<Token>& tokens, const std::vector<std::u16string>& tags,
                   LineOutput& out);
    std::optional<Value> parseWithRetries(const std::vector<Token>& tokens);

    // The running state of an aggregate: the first `folded` values summed into `acc`.
    struct Fold {
        size_t folded = 0;
        std::optional<Value> acc;
        Dim dim;
        int count = 0;
        int leftOut = 0;                   // values of another dimension, not added
        std::vector<std::u16string> notes; // notes of the additions, in order
        bool usedRates = false;            // an addition converted a currency
        double ppi = 0;                    // screen density the additions used
    };

    void fold(Fold& state, const std::vector<Value>& values, size_t end) const;
    // The fold of `all` so far, continued by each later "grandtotal".
    mutable Fold grandFold;
    // Screen density set for the current line.
    double screenPpi = 96;
};

} // namespace tamsu
