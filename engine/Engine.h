// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Lexer.h"
#include "engine/Value.h"
#include "engine/Words.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tamsu {

struct PreparedTokens;

// A digest of every field of a value, equal for values that show and compute alike.
uint64_t valueHash(const Value& value);
uint64_t valuesHash(std::span<const Value> values);
// The digest of "nothing there".
constexpr uint64_t absentHash = 0x9e3779b97f4a7c15ull;
// Whether a value is in px or em, which the screen density converts: a line that takes one in
// reads the density.
bool onScreen(const Value& value);

// A digest of an input a line read, or nothing when it did not read it: an optional in the
// size of the digest alone, as millions of line records hold four. A digest that comes out
// as 0 is kept as 1; like any two inputs with one digest, they then read as the same.
class Digest {
public:
    Digest() = default;

    Digest& operator=(uint64_t digest)
    {
        d = digest == 0 ? 1 : digest;
        return *this;
    }

    explicit operator bool() const { return d != 0; }

    bool has_value() const { return d != 0; }

    uint64_t operator*() const { return d; }

    void reset() { d = 0; }

private:
    uint64_t d = 0;
};

// What a line read of the sheet's state, each input once, with a digest of what it found. An
// unchanged line whose inputs all read the same again is not evaluated again: its outputs and
// effects are those of last time.
struct LineInputs {
    // Read before the line assigned them; a sheet reads the same few names on most of its
    // lines, so each is held once (internName) and the lines point to it.
    std::vector<std::pair<const std::u16string*, uint64_t>> vars;
    // Line references and tag totals, which few lines read.
    Boxed<std::vector<std::pair<int64_t, uint64_t>>> lines;
    Boxed<std::vector<std::pair<std::u16string, uint64_t>>> tags;
    Digest prev, block, all, holidays;

    std::span<const std::pair<int64_t, uint64_t>> lineReads() const
    {
        return lines ? std::span(*lines) : std::span<const std::pair<int64_t, uint64_t>>();
    }

    std::span<const std::pair<std::u16string, uint64_t>> tagReads() const
    {
        return tags ? std::span(*tags) : std::span<const std::pair<std::u16string, uint64_t>>();
    }

    template <class V> static V& grown(Boxed<V>& list) { return list ? *list : list.emplace(); }
};

// The same while the line is evaluated, with the variables it assigned (which its record keeps
// with what it left in them).
struct LineReads : LineInputs {
    bool active = false;
    bool screen = false;                 // took in a value in px or em
    std::vector<std::u16string> written; // assigned or erased by the line

    void clear();

    // Most lines assign nothing, and a line asks this on every lookup.
    bool wrote(const std::u16string& name) const
    {
        return !written.empty() && std::find(written.begin(), written.end(), name) != written.end();
    }

    // Notes a read of `name`, which held `found` (nothing when unset), unless the line read it
    // before.
    void readVar(const std::u16string& name, const Value* found);
    // The same for a name interned beforehand (internName), which is then not looked up again.
    void readVar(const std::u16string* interned, const Value* found);
};

// Names compared as bytes: the library compares them a character at a time. The tables of names
// hash them as the word tables do (WordHash, which is not noexcept, so each entry keeps its digest
// and a lookup compares that before the name).
struct NameEqual {
    bool operator()(const std::u16string& a, const std::u16string& b) const
    {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
    }
};

// The one copy of a variable name that line records point to; it lasts as long as the process.
const std::u16string* internName(const std::u16string& name);

// The sheet's variables, keyed by the exact name as typed. The map keeps aside the names that
// spell "holidays" in any case, so a line finds the sheet's holiday list without looking
// through every variable.
// Whether a variable of this name holds the sheet's holidays: "holidays" in any case. Asked
// of every name a line sets, so without a lowered copy; no other character lowers to one of
// its letters.
inline bool isHolidaysName(std::u16string_view name)
{
    constexpr std::u16string_view holidays = u"holidays";
    if (name.size() != holidays.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? name[i] + 32 : name[i];
        if (c != holidays[i])
            return false;
    }
    return true;
}

class Variables : public std::unordered_map<std::u16string, Value, WordHash, NameEqual> {
public:
    using Map = std::unordered_map<std::u16string, Value, WordHash, NameEqual>;

    template <class V>
    std::pair<iterator, bool> insert_or_assign(const std::u16string& name, V&& value)
    {
        keepForUndo(name);
        note(name);
        written(name);
        return Map::insert_or_assign(name, std::forward<V>(value));
    }

    Value& operator[](const std::u16string& name)
    {
        keepForUndo(name);
        note(name);
        written(name);
        return Map::operator[](name);
    }

    size_t erase(const std::u16string& name)
    {
        keepForUndo(name);
        holidayNames.erase(name);
        written(name);
        return Map::erase(name);
    }

    // While a log is set, each change first notes the value it replaces there, so that undo()
    // takes the changes back.
    using UndoLog = std::vector<std::pair<std::u16string, std::optional<Value>>>;
    UndoLog* undoLog = nullptr;

    void undo(UndoLog& log)
    {
        undoLog = nullptr;
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->second)
                insert_or_assign(it->first, std::move(*it->second));
            else
                erase(it->first);
        }
        log.clear();
    }

    // Lookups note what the line being evaluated read.
    iterator find(const std::u16string& name)
    {
        auto it = Map::find(name);
        read(name, it);
        return it;
    }

    const_iterator find(const std::u16string& name) const
    {
        auto it = Map::find(name);
        read(name, it);
        return it;
    }

    size_t count(const std::u16string& name) const { return find(name) == end() ? 0 : 1; }

    bool contains(const std::u16string& name) const { return count(name) != 0; }

    const Value& at(const std::u16string& name) const { return find(name)->second; }

    // A lookup that is no input of a line.
    const Value* peek(const std::u16string& name) const
    {
        auto it = Map::find(name);
        return it == end() ? nullptr : &it->second;
    }

    // find() of a name interned beforehand, for one that every line reads.
    const Value* findInterned(const std::u16string* name) const
    {
        const Value* found = peek(*name);
        if (reads && reads->active && !reads->wrote(*name)) {
            reads->readVar(name, found);
            if (found && onScreen(*found))
                reads->screen = true;
        }
        return found;
    }

    void clear()
    {
        holidayNames.clear();
        Map::clear();
    }

    // Exchanges the variables (not what the lines read) with another table.
    void swapContents(Variables& other)
    {
        Map::swap(other);
        holidayNames.swap(other.holidayNames);
    }

    // Takes a variable out whole, to be put back later without copying it.
    Map::node_type take(const std::u16string& name)
    {
        holidayNames.erase(name);
        return Map::extract(name);
    }

    void putBack(Map::node_type&& node)
    {
        note(node.key());
        auto put = Map::insert(std::move(node));
        if (!put.inserted)
            put.position->second = std::move(put.node.mapped());
    }

    // The variable that holds the holidays: an exact "holidays", else the smallest of the names
    // that differ from it only in case, so the choice does not depend on the table's order.
    const Value* holidays() const;

    // The holidays variable's name and value as a digest (no input of a line).
    uint64_t holidaysHash() const;

    LineReads* reads = nullptr;

private:
    void note(const std::u16string& name);

    void keepForUndo(const std::u16string& name)
    {
        if (!undoLog)
            return;
        auto it = Map::find(name);
        undoLog->emplace_back(name, it == end() ? std::nullopt : std::optional<Value>(it->second));
    }

    void written(const std::u16string& name)
    {
        if (reads && reads->active && !reads->wrote(name))
            reads->written.push_back(name);
    }

    void read(const std::u16string& name, const_iterator it) const
    {
        if (reads && reads->active && !reads->wrote(name)) {
            reads->readVar(name, it == end() ? nullptr : &it->second);
            if (it != end() && onScreen(it->second))
                reads->screen = true;
        }
    }

    std::set<std::u16string> holidayNames;
};

// The previous result; reading it is an input of the line.
class PreviousResult {
public:
    PreviousResult& operator=(const Value& v)
    {
        value = v;
        return *this;
    }

    PreviousResult& operator=(std::optional<Value> v)
    {
        value = std::move(v);
        return *this;
    }

    void reset() { value.reset(); }

    explicit operator bool() const { return read().has_value(); }

    operator const std::optional<Value>&() const { return read(); }

    const Value& operator*() const { return *read(); }

    const std::optional<Value>& peek() const { return value; }

    void swapValue(PreviousResult& other) { value.swap(other.value); }

    uint64_t hash() const { return value ? valueHash(*value) : absentHash; }

    LineReads* reads = nullptr;

private:
    const std::optional<Value>& read() const
    {
        if (reads && reads->active && !reads->prev) {
            reads->prev = hash();
            if (value && onScreen(*value))
                reads->screen = true;
        }
        return value;
    }

    std::optional<Value> value;
};

// Filed results in order, with a running digest; a total over them is an input of the line.
// An evaluation that goes on from a line in the middle of the sheet keeps the results the
// lines below filed last time where they are, behind those filed so far: a result filed
// meanwhile takes the place of the first of them, which waits aside, so that taking the rest
// over moves nothing when as many results were filed as were replaced.
class FiledResults {
public:
    FiledResults() = default;

    FiledResults& operator=(std::initializer_list<Value> values)
    {
        clear();
        for (const Value& v : values)
            push_back(v);
        return *this;
    }

    void push_back(const Value& v)
    {
        if (shown_ < values_.size()) {
            aside_.push_back(std::move(values_[shown_]));
            values_[shown_] = v;
        } else {
            values_.push_back(v);
        }
        ++shown_;
    }

    void clear()
    {
        values_.clear();
        aside_.clear();
        shown_ = 0;
        passed_ = 0;
        forgetHash();
    }

    void swapValues(FiledResults& other)
    {
        values_.swap(other.values_);
        aside_.swap(other.aside_);
        std::swap(shown_, other.shown_);
        std::swap(passed_, other.passed_);
        std::swap(hash_, other.hash_);
        std::swap(hashed_, other.hashed_);
        std::swap(screen_, other.screen_);
    }

    // Continues the results so far with those of `base` after its first `baseHead`, leaving
    // `base` empty. Neither may keep results.
    void takeTail(FiledResults& base, size_t baseHead);
    // Keeps the results from the first `keep` on behind the ones filed from now on.
    void keepFrom(size_t keep);
    // Continues the results so far with the kept ones after their first `skip` (those of the
    // lines filed again meanwhile), or forgets the kept ones.
    void takeKept(size_t skip);
    void dropKept();

    // Whether takeKept(skip) can find the kept results after their first `skip`: results filed
    // in place (fileInPlace), and those set aside before them, are no longer kept, so a skip
    // must reach past them.
    bool canTakeKept(size_t skip) const { return skip >= passed_; }

    // Files the next `count` kept results as they are, when they are the kept ones from their
    // `at`-th on (those that lines filing the same as last time file again); false, filing
    // nothing, when they are not in place.
    bool fileInPlace(size_t at, size_t count);
    // Moves the kept results so that the next to be filed in place is their `at`-th, when
    // more or fewer were filed than were kept before it; false when it cannot.
    bool alignKept(size_t at);
    // Keeps `base`'s results after as many as are filed here, less `back`, behind them, those
    // here taking the place of base's first ones; neither may keep results, and `base` is left
    // empty.
    void keepBehind(FiledResults& base, size_t back);

    void reserve(size_t n) { values_.reserve(n); }

    size_t size() const { return shown_; }

    bool empty() const { return shown_ == 0; }

    std::span<const Value> values() const { return {values_.data(), shown_}; }

    // Puts `v` in place of the filed result at `at`.
    void replace(size_t at, const Value& v)
    {
        values_[at] = v;
        if (at < hashed_)
            forgetHash();
    }

    uint64_t hash() const
    {
        if (hashed_ < shown_)
            catchUp();
        return hash_;
    }

    // Whether one of the results is in px or em.
    bool anyOnScreen() const
    {
        hash();
        return screen_;
    }

    // Which input of LineReads reading these results is.
    Digest LineReads::*input = nullptr;
    LineReads* reads = nullptr;

    std::span<const Value> read() const
    {
        if (reads && reads->active && input && !(reads->*input)) {
            reads->*input = hash();
            reads->screen = reads->screen || screen_;
        }
        return values();
    }

private:
    // The digest goes on over the results filed since it was last asked for; most are never
    // read as a whole, and a sheet files thousands.
    void catchUp() const;

    void forgetHash()
    {
        hash_ = absentHash;
        hashed_ = 0;
        screen_ = false;
    }

    // Those filed, then while results are kept, the last evaluation's that are not replaced.
    std::vector<Value> values_;
    // Kept results replaced by filed ones or passed over, in order: aside_[j] is the kept
    // result after the first passed_ + j, and values_[shown_ + m] the one after the first
    // passed_ + aside_.size() + m.
    std::vector<Value> aside_;
    size_t shown_ = 0;  // how many of values_ are filed
    size_t passed_ = 0; // kept results no longer kept (filed in place, or aside before those)
    mutable uint64_t hash_ = absentHash; // of the first hashed_ results
    mutable size_t hashed_ = 0;
    mutable bool screen_ = false; // one of the first hashed_ results is in px or em
};

// Results by line number; a line reference is an input of the line. While a sheet is
// evaluated, they are read from what the engine keeps of each line anyway (`fromSheet`); lines
// run one at a time through Engine::line() keep theirs here.
class LineValues {
public:
    // The result of line n, the read noted; nothing when the line shows none or is not
    // evaluated yet.
    const Value* find(int64_t n) const
    {
        const Value* found = peek(n);
        if (reads && reads->active) {
            LineInputs::grown(reads->lines).emplace_back(n, found ? valueHash(*found) : absentHash);
            reads->screen = reads->screen || (found && onScreen(*found));
        }
        return found;
    }

    const Value* peek(int64_t n) const
    {
        if (n >= limit)
            return nullptr;
        if (fromSheet)
            return fromSheet(n);
        auto it = kept.find(n);
        return it == kept.end() ? nullptr : &it->second;
    }

    void set(int64_t n, const Value& v)
    {
        if (!fromSheet)
            kept.insert_or_assign(n, v);
    }

    void clear() { kept.clear(); }

    LineReads* reads = nullptr;
    // Lines from this one on are not evaluated yet: results still held for them are the last
    // evaluation's.
    int64_t limit = std::numeric_limits<int64_t>::max();
    std::function<const Value*(int64_t)> fromSheet;

private:
    std::map<int64_t, Value> kept;
};

// Results filed under each tag; a tag total is an input of the line.
class TaggedResults : public std::unordered_map<std::u16string, FiledResults> {
public:
    using Map = std::unordered_map<std::u16string, FiledResults>;

    const_iterator find(const std::u16string& tag) const
    {
        auto it = Map::find(tag);
        if (it != end() && it->second.empty())
            it = end(); // only results kept from the last evaluation
        if (reads && reads->active) {
            // The digest the results keep as they are filed: a tag total below thousands of
            // tagged lines does not hash them all again.
            LineInputs::grown(reads->tags)
                .emplace_back(tag, it == end() ? absentHash : it->second.hash());
            reads->screen = reads->screen || (it != end() && it->second.anyOnScreen());
        }
        return it;
    }

    LineReads* reads = nullptr;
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

    // How a text differs from the one before it, as its caller knows: `added` characters of
    // `text` from `from` on took the place of `removed` ones of the text named `base`; the
    // new one is named `next` (names are the caller's, never 0).
    struct TextEdit {
        uint64_t base = 0, next = 0;
        size_t from = 0, removed = 0, added = 0;
    };

    // The same when the text last evaluated in whole is the one `edit` names as its base: the
    // two texts are then not compared; otherwise as above.
    bool advance(std::u16string_view text, size_t budget, const TextEdit& edit);
    // The same with the text last given to evaluate() or advance(), without comparing it again:
    // the slices after the first of a long sheet's evaluation.
    bool advance(size_t budget);

    // The outputs of the last evaluation, one per line (of the lines done so far while an
    // advance is still under way).
    std::span<const LineOutput> outputs() const
    {
        return {outputs_.data(), std::min(linesDone_, outputs_.size())};
    }

    // The earliest clock time (seconds since the epoch) at which a shown result of the last
    // evaluation can change: the next minute for a time shown to the minute, the next second
    // for a countdown in seconds, the next midnight for a reader of the day; nothing when no
    // line reads the clock.
    std::optional<double> nextLiveChange() const;

    // How many lines the last evaluation evaluated rather than reused.
    size_t evaluatedLines() const { return evaluated_; }

    // One line, with lineIndex already set.
    LineOutput line(std::u16string_view text);
    // A line longer than this (in UTF-16 units) shows no result and no highlights: its tokens,
    // their highlights and the parser's copies cost some 150 bytes a character, and a line of
    // millions of characters is pasted data, not a calculation.
    static constexpr size_t maxLineLength = size_t{1} << 20;
    // Sets totalDisplay and totalCopy from the filed results; evaluate() ends with it. A caller
    // that takes a sheet a few lines at a time with line() ends with it too. Throws EvalError.
    void computeTotal();

    // Sum (or average) of the values that share the first value's dimension; dates and values
    // whose addition fails are skipped. The empty list gives 0.
    Value aggregate(std::span<const Value> values, bool avg) const;
    // The same over the sheet's filed results, which the line then reads.
    template <class Filed>
    requires std::same_as<Filed, FiledResults> Value aggregate(const Filed& values, bool avg)
    const { return aggregate(values.read(), avg); }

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
    static_assert(samplingAllowance <= UINT32_MAX, "a line record keeps the allowance in 32 bits");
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
    // The line being evaluated read or spent the sampling allowance.
    bool samplingTouched = false;

    // Sheet variables, keyed by the exact name as typed.
    Variables vars;
    // Result of the last line that produced a displayed result.
    PreviousResult prev;
    // Results filed since the last blank or header line.
    FiledResults block;
    // Every filed result of the sheet.
    FiledResults all;
    // The current line used a totals word, so its result is not filed. Set by the parser.
    bool usedAggregate = false;
    // Result of each line by its 1-based line number.
    LineValues lineValues;
    // 1-based number of the line being evaluated.
    int lineIndex = 0;
    // The last evaluation read the current time.
    bool isLive = false;
    // Display and copy texts of the sheet total; nothing when there is no total.
    std::optional<std::u16string> totalDisplay;
    std::optional<std::u16string> totalCopy;
    // Results filed under each lower-cased tag word.
    TaggedResults tagged;
    // The current line's tags when it starts with a sum or average word; empty otherwise.
    std::vector<std::u16string> tagQuery;

private:
    // Starts an evaluation of `text`, which reuses the lines of the last one.
    // Starts an evaluation of `text`; `edit`, when given, holds and says where it differs.
    void begin(std::u16string_view text, const TextEdit* edit = nullptr);
    // Takes up to `budget` lines' worth of the evaluation under way; true when it is done.
    bool proceed(size_t budget);
    // Settings or the clock moved on since the evaluation under way (or done) began.
    bool stale() const;
    // Takes the next line of the pending text, reused or evaluated.
    enum class Step {
        none,
        reused,
        evaluated
    };
    Step step();
    // Nothing has changed since the last evaluation ended: settings, rates, the clock.
    bool upToDate() const;

    // Storage for `lines` lines (or characters), with room for some more when it has to grow:
    // a line typed into a sheet of millions would otherwise move them all to new storage. Room
    // not used costs no memory.
    template <class Storage> static void makeRoom(Storage& v, size_t lines)
    {
        if (v.capacity() < lines)
            v.reserve(lines + lines / 8 + 64);
    }

    // How many reused lines advance() takes for the work of one evaluated line.
    static constexpr size_t reuseShare = 64;
    // Sets isLive and the totals once the last line is done.
    void finish();

    // What one line read and what it did to the sheet's state, kept from one evaluation to
    // the next.
    struct LineRecord {
        // The variables it read or set, as the union of their nameBit, and the kinds of things
        // it read and left (Kind), at the record's start: a walk over many lines asks these of
        // each, and reads the rest of a record only when they say it must. In particular it
        // looks at the names themselves, which lie elsewhere in memory, only when a bit of a
        // drifted one is set.
        uint64_t names = 0;
        uint16_t kinds = 0;

        enum Kind : uint16_t {
            readsPrev = 1 << 0,
            readsBlock = 1 << 1,
            readsAll = 1 << 2,
            readsHolidays = 1 << 3,
            readsLines = 1 << 4, // line references
            readsTags = 1 << 5,  // tag totals
            writes = 1 << 6,     // set or erased a variable
            shows = 1 << 7,      // shown holds a result
            files = 1 << 8,      // shows, and filed it into block and all
            filesTags = 1 << 9,  // files, and under tags
            clears = 1 << 10,    // clearsBlock
            samples = 1 << 11,   // samplingTouched
            readsNow = 1 << 12,  // live: read the current time
            // Reads the same only over a part of time (clockFrom, clockTo), or changes at
            // changeAt: a record without it holds at any clock.
            clocked = 1 << 13,
            marked = 1 << 14, // the line starts with a byte-order mark
        };

        bool has(uint16_t kind) const { return (kinds & kind) != 0; }

        LineInputs reads;
        double clockFrom = 0, clockTo = 0; // the clock times for which the line reads the same
        // The earliest clock time at which the line may show something else.
        double changeAt = std::numeric_limits<double>::infinity();
        std::vector<std::pair<std::u16string, std::optional<Value>>> varWrites;
        std::optional<Value> shown; // became prev and the line's value
        // Filed under these; few lines have tags, and the rest pay a pointer.
        Boxed<std::vector<std::u16string>> tags;

        std::span<const std::u16string> filedTags() const
        {
            return tags ? std::span(*tags) : std::span<const std::u16string>();
        }

        // Together, so that a sheet's millions of records pack tightly. The allowance left
        // before and after the line: it starts each evaluation at samplingAllowance and only
        // goes down.
        uint32_t samplingIn = 0, samplingOut = 0;
        bool samplingTouched = false;
        bool spentIn = false, spentOut = false;
        bool clearsBlock = false;
        bool live = false;  // read the current time
        bool filed = false; // went into block and all
        // Holds past the instant it read, until its shown result changes (Engine::widen).
        bool widened = false;

        // The kinds from the rest of the record, once it is complete.
        void noteKinds(bool mark);
    };

    // Evaluates line text `piece` at lineIndex, in the state as it is, into record `r`.
    LineOutput evaluateInto(LineRecord& r, std::u16string_view piece);

    // Two of 64 bits for a variable's name, from its characters as they are compared: a line
    // reads a handful of names, so few share both bits of a drifted one.
    static uint64_t nameBit(std::u16string_view name)
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (char16_t c : name)
            h = (h ^ c) * 0x100000001b3ull;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        return (uint64_t{1} << (h >> 58)) | (uint64_t{1} << ((h >> 52) & 63));
    }

    // The settings and shared tables every line reads; a change evaluates every line again.
    // The settings' setters count their changes (settingsGeneration); the rest are
    // the time zone and the rates' own state.
    struct Environment {
        uint64_t settings = 0, historical = 0;
        std::u16string zone;
        std::optional<double> ratesUpdated;
        bool operator==(const Environment&) const = default;
    };

    static Environment environment();
    // The interned name of the screen density.
    static const std::u16string* ppiName();

    // While a line is evaluated, the workday counts ask it for the sheet's holidays
    // (holidaysWanted): the first count takes them and notes the read.
    struct HolidaysAsked {
        explicit HolidaysAsked(Engine& engine);
        ~HolidaysAsked();
        HolidaysAsked(const HolidaysAsked&) = delete;
        HolidaysAsked& operator=(const HolidaysAsked&) = delete;
        static void take();
        static Engine* current;
    };

    bool holidaysTaken_ = false;
    // A digest no state gives: the line reads differently whatever the state.
    static constexpr uint64_t neverReused = 1;
    // Whether an earlier evaluation's line reads the same in the current state.
    bool reusable(const LineRecord& r) const;
    // Applies a reused line's effects to the state.
    void replay(const LineRecord& r);

    std::u16string text_; // the text being (or last) evaluated
    size_t next_ = 0;     // offset of the next line to evaluate in text_
    bool done_ = false;   // every line of text_ is evaluated
    // One per line evaluated so far; while recordsInPlace_, one per line of the text, like the
    // records.
    std::vector<LineOutput> outputs_;
    // One per line evaluated so far; while recordsInPlace_, one per line of the text, those
    // from linesDone_ on still the previous evaluation's, each reused or replaced in its turn.
    std::vector<LineRecord> records_;
    size_t linesDone_ = 0;
    bool recordsInPlace_ = false;
    // The previous evaluation, whose lines are reused: its outputs and records (unless they
    // stay in place); the first `prefix_` and the last `suffix_` lines of text_ have the same
    // text as lines of it.
    std::vector<LineOutput> baseOutputs_;
    std::vector<LineRecord> baseRecords_;
    size_t prefix_ = 0, suffix_ = 0, baseLines_ = 0, newLines_ = 0;
    // Where each line of text_ begins (of the base text while begin() compares the two).
    std::vector<size_t> starts_{0};
    void findLines(std::u16string_view text);
    bool sameText(std::u16string_view text) const;
    // The name of text_ as the caller gave it with an edit, or 0.
    uint64_t textName_ = 0;

    // The clock times for which every line reads the same.
    double validFrom_ = 0, validTo_ = 0;
    // The earliest changeAt of the lines so far, and what of the sheet's state a live line's
    // result reached: the lines that read it change as often as its value does.
    double nextChange_ = 0;
    bool liveSeen_ = false;

    struct LiveReach {
        std::set<std::u16string> vars;
        // In order; a walk reaches them from the top down, so each comes after the others.
        std::vector<int> lines;
        bool prev = false, filed = false, block = false;

        void reachLine(int line)
        {
            if (lines.empty() || lines.back() < line)
                lines.push_back(line);
            else if (!reachedLine(line))
                lines.insert(std::ranges::lower_bound(lines, line), line);
        }

        bool reachedLine(int line) const { return std::ranges::binary_search(lines, line); }
    } reach_;

    // How far the evaluation under way builds on the last one's final state (Base); one value,
    // as each phase but the first implies that the final state is kept.
    enum class Phase {
        fresh,   // nothing kept: every line is evaluated or replayed, and nothing is taken over
        walking, // the walk started at the top; the last final state waits for a takeover
        skipped, // the same, and `all` holds last time's results behind those filed so far,
                 // since a stretch of lines was taken without filing them (skipUnreached)
        resumed, // the walk started at the first changed line, from the state that the
                 // records above it left (resumeAt); all and tagged hold last time's results
                 // behind those filed so far
    };

    // The last evaluation's final state, kept aside while an evaluation that keeps every line
    // where it was may take its end over: once the lines evaluated anew are behind it and
    // nothing that the rest of the lines read differs from the last time, the rest is as it was.
    struct Base {
        Phase phase = Phase::fresh;

        bool kept() const { return phase != Phase::fresh; }

        // Last time's results wait behind those filed so far, after the first allCut.
        bool allBehind() const { return phase == Phase::skipped || phase == Phase::resumed; }

        Variables vars;
        PreviousResult prev;
        FiledResults block, all;
        TaggedResults tagged;
        size_t samplingLeft = 0;
        bool samplingSpent = false;
        // While resumed, all and tagged hold what the lines from there on filed last time,
        // after the first allCut (tagCuts) of the state; while skipped, all does.
        size_t allCut = 0;
        std::map<std::u16string, size_t> tagCuts;

        // Then the variables went on with the evaluation too, and these are what the ones
        // set from there on held at the end, each with the last line that set it.
        struct Final {
            size_t line;
            std::u16string name;
            Variables::Map::node_type node; // empty when the variable ended erased
        };

        std::vector<Final> finals;
    } base_;

    // How the state so far differs from the last evaluation's at the same line.
    struct Drift {
        std::set<std::u16string> vars; // may hold another value
        bool prev = false, block = false, all = false, shown = false, sampling = false;
        std::vector<size_t> lines;                         // lines evaluated anew
        std::set<std::u16string> tags;                     // tags whose results differ
        std::map<std::u16string, std::ptrdiff_t> tagHeads; // last time's count minus this one's
        std::ptrdiff_t allHead = 0;                        // the same for all results
    } drift_;

    // What the lines from one line to the end need of the clock and read of the sheet. With a
    // live line among them (live), they are never taken over, and the span and change are left
    // at their defaults: the tails above a clock reader then stay as they are while it ticks.
    struct Tail {
        double from = -std::numeric_limits<double>::infinity();
        double to = std::numeric_limits<double>::infinity();
        double change = std::numeric_limits<double>::infinity();
        bool live = false, all = false, lines = false, tags = false;
        bool operator==(const Tail&) const = default;
    };

    std::vector<Tail> tails_; // one per line of the last evaluation, and one past its end
    size_t tailsFrom_ = 0;    // tails_ from here on hold for the current evaluation
    // The first line evaluated anew since tails_ were last brought up to date: the lines above
    // it have the records they had then.
    size_t touchedFrom_ = 0;
    // Those lines themselves, and where lines came or went, when known (touchedKnown_): a fold
    // goes from one of them to the next above once a tail reads as it did.
    std::vector<size_t> touched_;
    bool touchedKnown_ = false;

    // What a resumed evaluation needs of every line above it, by stretches of summaryStride
    // records: the clock span they read in, when the first of them changes, and the last of
    // them to touch the sampling allowance. A keystroke near the end of millions of lines then
    // reads a summary for each stretch instead of each record.
    struct RecordSummary {
        double from = -std::numeric_limits<double>::infinity();
        double to = std::numeric_limits<double>::infinity();
        double change = std::numeric_limits<double>::infinity();
        size_t lastSampling = SIZE_MAX; // a record's index, or none

        // Narrows the span and the change to those of a record or stretch that also holds.
        void take(double otherFrom, double otherTo, double otherChange)
        {
            from = std::max(from, otherFrom);
            to = std::min(to, otherTo);
            change = std::min(change, otherChange);
        }
    };

    static constexpr size_t summaryStride = 4096;
    // The stretches from the first, each of the records as they are: an evaluation drops those
    // from the first record it changes on, and summarizes each stretch it passes the end of.
    std::vector<RecordSummary> summaries_;
    RecordSummary summarize(size_t from, size_t to) const;

    void keepSummariesAbove(size_t record)
    {
        summaries_.resize(std::min(summaries_.size(), record / summaryStride));
    }

    void summarizePassed(size_t record);

    // The same for the sum of the sheet's total, by stretches of filed results, each of the
    // results as they are: a total after a keystroke goes on from the stretch before the first
    // result that changed.
    struct TotalScan {
        size_t first = SIZE_MAX; // the first currency amount, or none yet
        const Atom* unit = nullptr;
        double sum = 0;
        bool radians = false;
        size_t count = 0;
        bool plain = true; // false: an amount needs more than an addition, and the scan stopped
    };

    // The currency of an amount that the total adds up, or none.
    static const Atom* currencyOf(const Value& x);

    // The scans of the stretches before the result at `at` still hold; a result from there on
    // differs from the last evaluation's.
    void cutTotalScans(size_t at)
    {
        totalScans_.resize(std::min(totalScans_.size(), at / summaryStride));
    }

    // Goes on adding the currency amounts among `values` from `from` to `to` to `s`.
    static void scanTotal(TotalScan& s, std::span<const Value> values, size_t from, size_t to);
    std::vector<TotalScan> totalScans_;
    // Notes how a line evaluated anew as `now` differs from the last time's `was`.
    void drift(const LineRecord& was, const LineRecord& now);
    // Keeps the records, outputs, tails and line results of the last evaluation with their
    // lines when lines came or went.
    void spliceLines();
    std::vector<LineRecord> dropped_; // records of the lines that went, in order
    bool shifted_ = false;            // the lines after the changed ones moved
    // Takes the rest of the lines from line k on over from the last evaluation when it reads
    // the same; true when it did.
    bool takeOver(size_t k);
    // The tags' results as a takeover leaves them: this evaluation's, then last time's.
    void takeTagsOver();
    // Brings tails_ up to date with the lines of the evaluation just done, from the last line
    // up, `count` lines at a time (a sheet of millions of lines folds in slices too); true
    // once they all are.
    void beginTails();
    bool foldTails(size_t count);
    // The tail of a line from its record and the tail of the line after it.
    static Tail foldTail(Tail below, const LineRecord& r);
    size_t foldAt_ = 0;    // while folding_, the tails of the lines from here on are up to date
    bool folding_ = false; // every line is done, and the tails are being brought up to date
    // Takes the lines from the next one on that read nothing of what drifted from the last
    // evaluation, without looking at each one's reads in full or replaying it; the number of
    // lines taken (none when the next line must be looked at). It stops at the start of each
    // stretch of summaryStride lines, which skipStretch may take whole.
    size_t skipUnreached();

    // The index of one stretch of summaryStride records: what its lines read, and what they
    // left in the sheet's state, so that a walk takes the stretch at once when none of its
    // lines reads what drifted (Engine-Incremental.cpp).
    struct Stretch {
        bool built = false;
        // No line reads what only a line-by-line walk follows: a line reference. An entry that
        // is not plain still has its lines' shapes and clocked lines.
        bool plain = false;
        // Its clock readers, and what their results reach among its lines when nothing is
        // reached before it: the reach it leaves, and whether a line that is no clock reader
        // builds on one (and so may show something else a second on).
        bool live = false;
        LiveReach reach;
        bool reachedLater = false;
        bool readsAll = false, readsHolidays = false, readsTags = false;
        // The lines that read the same only over a part of time: the stretch holds at a clock
        // where each of them does, and its span and next change are theirs, read as it is
        // taken, so that the entry holds while those lines are evaluated anew as time goes by.
        std::vector<size_t> clocked;
        RecordSummary span; // of its lines but the clocked ones: the last to sample

        // Each line's names and kinds (LineRecord), side by side: a walk through its lines
        // reads these instead of the records, and a record only where they say it must.
        struct Shape {
            uint64_t names = 0;
            uint16_t kinds = 0;
            uint16_t filedBefore = 0; // results the stretch's lines before it file
            // A later line of the stretch reads its result as the previous one or in the block.
            bool readBelow = false;
        };

        std::vector<Shape> shapes;
        size_t filed = 0;                         // results filed into block and all
        size_t lastShown = SIZE_MAX;              // the last line to show a result
        size_t lastClear = SIZE_MAX;              // the last line to empty the block
        size_t firstSampling = SIZE_MAX;          // the first line to touch the allowance
        std::vector<const std::u16string*> reads; // variables read, interned, in order
        std::vector<std::pair<const std::u16string*, size_t>> writes; // the last line to set each
        std::vector<size_t> tagFilers; // the lines that file under tags
        // The lines that file into the block after the last to empty it (itself included).
        std::vector<size_t> blockFilers;

        // Sorts the names read, each once, and the names set, each once with its last setter,
        // so that they are looked up by halves.
        void sortNames();

        // Whether a line reads, or sets, variable `name` (interned).
        bool readsVar(const std::u16string* name) const
        {
            return std::ranges::binary_search(reads, name);
        }

        bool writesVar(const std::u16string* name) const
        {
            auto it = std::ranges::lower_bound(writes, name, {},
                                               &std::pair<const std::u16string*, size_t>::first);
            return it != writes.end() && it->first == name;
        }
    };

    std::vector<Stretch> stretches_; // by stretch, from the first

    // A run of lines that skipUnreached takes, from `from` up to `to`: their names and kinds
    // from the entry of their stretch (which starts at `first`) when it has one, else from
    // their records; and whether the previous result and the block still differ after them.
    struct Run {
        size_t from = 0, to = 0, first = 0;
        const Stretch* entry = nullptr;
        bool prevDrift = false, blockDrift = false;

        Stretch::Shape shape(const std::vector<LineRecord>& records, size_t i) const
        {
            if (entry)
                return entry->shapes[i - first];
            return {records[i].names, records[i].kinds};
        }
    };

    // Extends the run over the lines that read nothing drifted and nothing followed only line
    // by line, up to `end`, counting the results they file into `filed`.
    void plainRun(Run& run, size_t end, size_t& filed) const;
    // Puts what the run's lines left into the state, reading only the records whose kinds say
    // they leave something a walk must take in (passLine), or that a live result may reach.
    void passRun(const Run& run);
    void passLine(const LineRecord& r, bool reached);
    // The previous result and the block as the run left them.
    void endRun(const Run& run);
    const Stretch& stretchAt(size_t index);
    // The entry of a stretch when it is plain, else none: what its lines filed and set is then
    // known without reading them.
    const Stretch* plainStretch(size_t index);
    // Sets variable `name` as line record `r`, which set it, left it.
    void putWrite(const LineRecord& r, std::u16string_view name);

    // Sets variable `name` as a line left it: to `value`, or unset.
    void putVar(const std::u16string& name, const std::optional<Value>& value)
    {
        if (value)
            vars.insert_or_assign(name, *value);
        else
            vars.erase(name);
    }

    // The records from `record` on are no longer those the index of their stretches was built
    // from.
    void dropStretches(size_t record)
    {
        stretches_.resize(std::min(stretches_.size(), record / summaryStride));
    }

    void dropStretch(size_t record)
    {
        if (record / summaryStride < stretches_.size())
            stretches_[record / summaryStride].built = false;
    }

    // Takes the stretch that starts at the next line whole, when none of its lines reads what
    // drifted but a few that are evaluated again in place; the number of lines taken.
    size_t skipStretch();
    // Whether the stretch that starts at line k may be taken whole, with the lines in `again`
    // (those that read a drifted variable, and clock readers that no longer hold now)
    // evaluated again.
    bool stretchHolds(const Stretch& st, size_t k, std::vector<size_t>& again);
    // Adds the lines of the stretch that read variable `name` (interned) other than it is now.
    void readersOf(const Stretch& st, size_t k, const std::u16string* name,
                   std::vector<size_t>& again) const;
    // Whether each of `lines` can be evaluated again apart from the others: what it reads is
    // as at the stretch's start, and its result reaches no other line of the stretch.
    bool evaluableInStretch(const Stretch& st, size_t k, const std::vector<size_t>& lines) const;

    // A line of a stretch evaluated again, apart from the walk.
    struct Again {
        size_t line = 0;
        LineRecord record;
        LineOutput output;
    };

    // Evaluates `lines` of the stretch that starts at line k into `done`, leaving the state as
    // it is; false when one of them no longer reads and leaves what it did (sameShape).
    bool evaluateAside(size_t k, const std::vector<size_t>& lines, std::vector<Again>& done);
    // Puts the lines evaluated aside in place of their records, outputs and filed results.
    void putAgain(const Stretch& st, size_t k, std::vector<Again>& done);
    // Notes how a line evaluated again within a stretch, whose result the stretch files at `at`
    // of the sheet's results, differs from the last time's; true when its result does.
    bool driftInStretch(const LineRecord& was, const LineRecord& now, const Stretch& st,
                        size_t line, size_t at);
    // Sets the state as the stretch that starts at line k left it, and goes past it.
    void takeStretch(const Stretch& st, size_t k);
    // Whether two records of a line read and leave the same kinds of things, so that the index
    // of their stretch holds for either.
    static bool sameShape(const LineRecord& a, const LineRecord& b);
    // What a stretch taken whole reaches of live results, into reach_.
    void reachPast(const Stretch& st);
    // The end of the lines from the next one on that keep their text at their own index, or
    // none (0).
    size_t unchangedEnd() const;
    // Files `count` results of the next `lines` lines as last time's, in place; false when they
    // are not in place.
    bool fileUnchanged(size_t count, size_t lines);
    static constexpr size_t alignRun = 1024;
    // Whether a variable that holds the holidays may hold another value than last time.
    bool holidaysDrifted() const;
    // Where the lines of `text` begin, from those of `base`, the text evaluated last, and how
    // many lines the two share at their start (prefix_) and end (suffix_); the lengths of the
    // text they share at their start and at their end.
    std::pair<size_t, size_t> placeLines(std::u16string_view text, std::u16string_view base,
                                         const TextEdit* edit);
    // Keeps the last evaluation's records and outputs with their lines, in `env`, or sets them
    // aside.
    void keepRecords(const Environment& env);
    // Keeps the state the last evaluation ended with aside, when it may be taken over, and
    // empties the state.
    void keepLastState();
    // Takes line k of the walk as the last evaluation's line `was` left it, or evaluates it.
    void reuseLine(size_t k, size_t was);
    void evaluateLine(size_t k, std::u16string_view piece);
    // Starts the evaluation at line p, the first changed one, when that costs less than
    // taking the lines before it again.
    void resumeAt(size_t p);
    // Whether it does, with what the lines above p need of the clock in `above`.
    bool mayResumeAt(size_t p, RecordSummary& above);

    // What the lines from p on filed, and the last of them to set each variable.
    struct ResumeTail {
        // By name: the last line to set it, and the name as that line or the index keeps it.
        struct Setter {
            size_t line;
            const std::u16string* name;
            const std::u16string* interned = nullptr; // once looked up in a stretch's index
        };

        size_t all = 0;
        std::map<std::u16string, size_t> tags;
        std::unordered_map<std::u16string_view, Setter> open;
    };

    void noteTailLine(ResumeTail& tail, const LineRecord& r, size_t i);
    void noteTail(ResumeTail& tail, size_t from, size_t to);
    // The variables as the lines before p left them; those the lines from p on set as they
    // left them at the end, aside for the takeover.
    void varsBefore(size_t p, ResumeTail& tail);
    // The rest of the state as the lines before p left it, the results filed from p on kept
    // behind it.
    void stateBefore(size_t p, const RecordSummary& above, const ResumeTail& tail);
    double finishedChange_ = std::numeric_limits<double>::infinity(); // of the last one done
    // Keeps nextChange_ and liveSeen_ up to date with the line just done.
    void noteChange(const LineRecord& r);
    // Follows line number `line` from `reach` and `seen` (whether a live line came before),
    // which it leaves as they are after it; true when the line is no clock reader but builds on
    // a live result, so that what it shows may change with the next second.
    bool reachThrough(LiveReach& reach, bool& seen, const LineRecord& r, int line) const;
    static double changeAt(const LineRecord& r);

    // Clock readers kept past the instant they read: a time shown to the minute reads another
    // instant every second, but shows the same until the minute is out. While no line reads
    // its result, its record is made to hold until then (widen), and a tick evaluates it once
    // a minute. A line evaluated anew that reads a widened result (readsWidened) has the
    // evaluation done again once it ends, with every widened record due and none widened
    // (rewindWidened): what the line read is then the current instant's.
    struct Widening {
        size_t from = SIZE_MAX;  // no record above this line is widened
        bool countdowns = false; // some widened record may hold the time left until a date
        bool money = false;      // the last total added up amounts of money only
        bool barred = false;     // this evaluation widens none
        bool rewind = false;     // a line evaluated anew read a widened result
    } widening_;

    // Makes record i, a clock reader that no longer holds now, hold until its shown result
    // changes, when that is later and no line reads its result; false when it does not.
    bool widen(size_t i);
    // Whether line k, evaluated anew into `r`, may have read a widened result.
    bool readsWidened(size_t k, const LineRecord& r) const;
    void rewindWidened();
    // How far below a widened line its result may still be the previous one or in the block.
    static constexpr size_t widenReach = 64;
    std::optional<Environment> env_;
    double clock_ = 0; // the time of this evaluation
    size_t evaluated_ = 0;
    LineReads reads_; // of the line being evaluated
    // Effects of the line being evaluated: its record, or for a line run through line() alone,
    // a record that nothing keeps.
    LineRecord unrecorded_;
    LineRecord* effects_ = &unrecorded_;
    // The code of the line being evaluated, as line() strips it: one buffer for every line.
    std::u16string code_;

    // The class of an identifier that is not a variable.
    static Style wordStyle(const std::u16string& text);
    // Hands the unit registry the test that keeps rate codes off the engine's own words.
    static void guardCurrencyCodes();
    // Steps of line(), in the order in which they run.
    void joinNames(std::vector<Token>& tokens) const; // names of several words, Engine-Names.cpp
    void rewriteWords(std::vector<Token>& tokens) const;
    // Joins words written with a hyphen inside ("Wi-Fi", "pre-boil") into one word, unless
    // each part is a word the engine reads, when the hyphen stays a minus ("a-b", "pi-e").
    void joinHyphenated(std::vector<Token>& tokens) const;
    void fillerX(std::vector<Token>& tokens) const;
    // A size written with "x" between numbers and a length unit after the last («50 x 70 cm»,
    // «60x40x40 cm»): every number takes the unit, so the size is an area or a volume.
    void sizeUnits(std::vector<Token>& tokens) const;
    LineOutput solveLine(const std::vector<Token>& tokens, LineOutput out);
    LineOutput plotLine(const std::vector<Token>& tokens, LineOutput out);
    // `first` is the first token lower-cased.
    void parseLine(const std::vector<Token>& tokens, const std::u16string& first,
                   const std::vector<std::u16string>& tags, LineOutput& out);
    std::optional<Value> parseWithRetries(const std::vector<Token>& tokens);
    // The words that are prose in this line although the engine knows them: each is true where
    // the reading leaves that token out.
    std::vector<bool> proseWords(const std::vector<Token>& tokens) const;
    // Whether the word at i is the Spanish "sin" (without) rather than the sine: a word
    // follows it that names no value («899 € sin IVA»; «sin x», «sin pi» stay the sine).
    bool isSpanishWithout(const std::vector<Token>& tokens, size_t i) const;
    // Whether the word at i is the Romanian "la" (at) before a price or a rate rather than
    // "by" («2,5 kg la 42 lei/kg»; «100 împărțit la 4» divides).
    bool isRomanianAt(const std::vector<Token>& tokens, size_t i) const;
    // Whether the function name at i is a word of the label: a word follows it that names no
    // value, unit or operation («sign up fee 20 EUR», «floor tiles 12.5 m²»; «sqrt 16» and
    // «floor(2.7)» stay calls).
    bool isFunctionAsWord(const std::vector<Token>& tokens, size_t i) const;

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

    void fold(Fold& state, std::span<const Value> values, size_t end) const;
    // The fold of `all` so far, continued by each later "grandtotal".
    mutable Fold grandFold;
    // Screen density set for the current line.
    double screenPpi = 96;
};

} // namespace tamsu
