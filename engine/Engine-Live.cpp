// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Finance.h"
#include "engine/Format.h"
#include "engine/Rates.h"
#include "engine/Units.h"
#include "platform/Calendar.h"
#include "platform/Clock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

namespace tamsu {

namespace {

// A 64-bit mix in the manner of splitmix64: every input bit reaches every output bit. Inline,
// as a digest is made of several of them.
inline uint64_t mix(uint64_t h, uint64_t x)
{
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

uint64_t mix(uint64_t h, double x)
{
    return mix(h, std::bit_cast<uint64_t>(x));
}

uint64_t mix(uint64_t h, const std::u16string& s)
{
    h = mix(h, static_cast<uint64_t>(s.size()));
    for (char16_t c : s)
        h = h * 0x100000001b3ull ^ c;
    return mix(h, static_cast<uint64_t>(1));
}

uint64_t mix(uint64_t h, const std::vector<double>& xs)
{
    h = mix(h, static_cast<uint64_t>(xs.size()));
    for (double x : xs)
        h = mix(h, x);
    return h;
}

// A small optional number in 17 bits: its 16, and whether it is there.
uint64_t packed(SmallOptional x)
{
    return x ? 0x10000u | static_cast<uint16_t>(*x) : 0;
}

} // namespace

uint64_t valueHash(const Value& x)
{
    // What every value has, and which of the rest it has, goes into three words; most values
    // have none of the rest, and their digest is then a few mixes.
    const bool im = std::bit_cast<uint64_t>(x.im) != 0;
    const uint64_t flags =
        uint64_t(x.percent) | uint64_t(x.sci) << 1 | uint64_t(x.date) << 2 |
        uint64_t(x.clock) << 3 | uint64_t(x.fraction) << 4 | uint64_t(x.countdown) << 5 |
        uint64_t(x.dms) << 6 | uint64_t(x.exact) << 7 | uint64_t(x.tax) << 8 |
        uint64_t(x.margin) << 9 | uint64_t(x.workdays) << 10 | uint64_t(x.human) << 11 |
        uint64_t(x.signed_) << 12 | uint64_t(x.char_) << 13 | uint64_t(x.iso) << 14 |
        uint64_t(x.plain) << 15 | uint64_t(x.radians) << 16 | uint64_t(bool(x.tz)) << 17 |
        uint64_t(bool(x.list)) << 18 | uint64_t(bool(x.text)) << 19 | uint64_t(im) << 20 |
        uint64_t(x.unit.parts.size()) << 32;
    uint64_t h = mix(absentHash, x.v);
    h = mix(h, flags);
    h = mix(h, packed(x.radix) | packed(x.decimals) << 17 | packed(x.bits) << 34);
    for (const Part& part : x.unit.parts) {
        h = mix(h, reinterpret_cast<uint64_t>(part.atom));
        h = mix(h, static_cast<uint64_t>(part.exp));
    }
    if (im)
        h = mix(h, x.im);
    if (x.tz)
        h = mix(h, *x.tz);
    if (x.list)
        h = mix(h, *x.list);
    if (x.text)
        h = mix(h, *x.text);
    return h;
}

uint64_t valuesHash(std::span<const Value> values)
{
    uint64_t h = mix(absentHash, static_cast<uint64_t>(values.size()));
    for (const Value& v : values)
        h = mix(h, valueHash(v));
    return h;
}

bool onScreen(const Value& value)
{
    return !value.unit.parts.empty() && Units::shared().onScreen(value.unit);
}

void LineReads::clear()
{
    active = false;
    screen = false;
    vars.clear();
    written.clear();
    lines.reset();
    tags.reset();
    prev.reset();
    block.reset();
    all.reset();
    holidays.reset();
}

const std::u16string* internName(const std::u16string& name)
{
    // Main thread only, like evaluation.
    static std::unordered_set<std::u16string, WordHash, NameEqual> names;
    return &*names.insert(name).first;
}

void LineReads::readVar(const std::u16string& name, const Value* found)
{
    // Samplers read the same names thousands of times, and a line asks for each of its words
    // several times; each is an input once, so the name is interned and its value digested only
    // on its first read.
    for (const auto& [read, _] : vars)
        if (NameEqual()(*read, name))
            return;
    vars.emplace_back(internName(name), found ? valueHash(*found) : absentHash);
}

void LineReads::readVar(const std::u16string* interned, const Value* found)
{
    // One copy of each name: the same name is the same pointer.
    for (const auto& [read, _] : vars)
        if (read == interned)
            return;
    vars.emplace_back(interned, found ? valueHash(*found) : absentHash);
}

namespace {

// `head` followed by what `base` holds after its first `baseHead`, into `head`; `base` is left
// empty. When both heads are as long, the head moves into the base's storage, so the work is
// that of the head alone.
template <class T> void spliceHead(std::vector<T>& head, std::vector<T>& base, size_t baseHead)
{
    baseHead = std::min(baseHead, base.size());
    const size_t rest = base.size() - baseHead;
    if (head.size() > rest) {
        head.insert(head.end(),
                    std::make_move_iterator(base.begin() + static_cast<std::ptrdiff_t>(baseHead)),
                    std::make_move_iterator(base.end()));
        base.clear();
        return;
    }
    if (head.size() == baseHead) {
        std::move(head.begin(), head.end(), base.begin());
    } else {
        base.erase(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(baseHead));
        base.insert(base.begin(), std::make_move_iterator(head.begin()),
                    std::make_move_iterator(head.end()));
    }
    head.swap(base);
    base.clear();
}

} // namespace

void FiledResults::takeTail(FiledResults& base, size_t baseHead)
{
    spliceHead(values_, base.values_, baseHead);
    base.clear();
    // The results so far stay first, and so does the digest of those it covers.
    shown_ = values_.size();
    passed_ = 0;
}

void FiledResults::keepFrom(size_t keep)
{
    shown_ = std::min(keep, shown_);
    aside_.clear();
    passed_ = 0;
    if (hashed_ > shown_)
        forgetHash();
}

void FiledResults::takeKept(size_t skip)
{
    // The kept results in order, after the first passed_: those set aside, then those still in
    // place (canTakeKept).
    const auto here = values_.begin() + static_cast<std::ptrdiff_t>(shown_);
    const size_t next = passed_ + aside_.size();
    if (skip >= next) {
        const size_t gone = std::min(skip - next, values_.size() - shown_);
        values_.erase(here, here + static_cast<std::ptrdiff_t>(gone));
    } else {
        values_.insert(
            here,
            std::make_move_iterator(aside_.begin() + static_cast<std::ptrdiff_t>(skip - passed_)),
            std::make_move_iterator(aside_.end()));
    }
    aside_.clear();
    passed_ = 0;
    shown_ = values_.size(); // behind the results filed so far, which keep their digest
}

void FiledResults::dropKept()
{
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(shown_), values_.end());
    aside_.clear();
    passed_ = 0;
}

void FiledResults::catchUp() const
{
    uint64_t h = hash_;
    bool screen = screen_;
    for (size_t i = hashed_; i < shown_; ++i) {
        h = (h ^ valueHash(values_[i])) * 0x100000001b3ull + (i + 1);
        screen = screen || onScreen(values_[i]);
    }
    hash_ = h;
    screen_ = screen;
    hashed_ = shown_;
}

uint64_t Variables::holidaysHash() const
{
    LineReads* saved = reads;
    const_cast<Variables*>(this)->reads = nullptr;
    const Value* found = holidays();
    const_cast<Variables*>(this)->reads = saved;
    return found ? valueHash(*found) : absentHash;
}

Engine::Engine()
{
    vars.reads = &reads_;
    prev.reads = &reads_;
    block.reads = &reads_;
    block.input = &LineReads::block;
    all.reads = &reads_;
    all.input = &LineReads::all;
    lineValues.reads = &reads_;
    tagged.reads = &reads_;
    guardCurrencyCodes();
}

Engine::Environment Engine::environment()
{
    Environment e;
    e.settings = settingsGeneration();
    e.ratesUpdated = Rates::shared().updated();
    e.historical = HistoricalRates::shared().generation();
    e.zone = platform::Calendar::current().zone();
    return e;
}

bool Engine::reusable(const LineRecord& r) const
{
    if (!(r.clockFrom <= clock_ && clock_ <= r.clockTo))
        return false;
    if (r.samplingTouched && (r.samplingIn != samplingLeft || r.spentIn != samplingSpent))
        return false;
    for (const auto& [name, seen] : r.reads.vars) {
        const Value* v = vars.peek(*name);
        if ((v ? valueHash(*v) : absentHash) != seen)
            return false;
    }
    if (r.reads.prev && *r.reads.prev != prev.hash())
        return false;
    if (r.reads.block && *r.reads.block != block.hash())
        return false;
    if (r.reads.all && *r.reads.all != all.hash())
        return false;
    if (r.reads.holidays && *r.reads.holidays != vars.holidaysHash())
        return false;
    for (const auto& [n, seen] : r.reads.lineReads()) {
        const Value* v = lineValues.peek(n);
        if ((v ? valueHash(*v) : absentHash) != seen)
            return false;
    }
    for (const auto& [tag, seen] : r.reads.tagReads()) {
        auto it = tagged.Map::find(tag);
        const bool absent = it == tagged.end() || it->second.empty();
        if ((absent ? absentHash : it->second.hash()) != seen)
            return false;
    }
    return true;
}

void Engine::replay(const LineRecord& r)
{
    if (r.clearsBlock)
        block.clear();
    for (const auto& [name, value] : r.varWrites)
        putVar(name, value);
    if (r.shown) {
        prev = *r.shown;
        if (r.filed) {
            block.push_back(*r.shown);
            all.push_back(*r.shown);
            for (const auto& tag : r.filedTags())
                tagged[tag].push_back(*r.shown);
        }
    }
    if (r.samplingTouched) {
        samplingLeft = r.samplingOut;
        samplingSpent = r.spentOut;
    }
}

namespace {

bool sameValue(const std::optional<Value>& a, const std::optional<Value>& b)
{
    return a.has_value() == b.has_value() && (!a || valueHash(*a) == valueHash(*b));
}

} // namespace

void Engine::drift(const LineRecord& was, const LineRecord& now)
{
    for (const auto& write : now.varWrites) {
        const std::u16string& name = write.first;
        auto same = std::find_if(was.varWrites.begin(), was.varWrites.end(),
                                 [&](const auto& w) { return w.first == name; });
        if (same != was.varWrites.end() && sameValue(same->second, write.second))
            drift_.vars.erase(name);
        else
            drift_.vars.insert(name);
    }
    for (const auto& write : was.varWrites) {
        const std::u16string& name = write.first;
        if (std::none_of(now.varWrites.begin(), now.varWrites.end(),
                         [&](const auto& w) { return w.first == name; }))
            drift_.vars.insert(name);
    }
    const bool shownSame = sameValue(was.shown, now.shown);
    if (!shownSame) {
        drift_.prev = true;
        drift_.shown = true;
    } else if (now.shown) {
        drift_.prev = false;
    }
    if (was.clearsBlock != now.clearsBlock)
        drift_.block = true;
    else if (now.clearsBlock)
        drift_.block = false;
    const bool filedWas = was.shown && was.filed, filedNow = now.shown && now.filed;
    const bool filingSame = filedWas == filedNow && (!filedNow || shownSame);
    if (!filingSame) {
        drift_.block = true;
        drift_.all = true;
    }
    // The total adds currency amounts only: other results that differ, at the same place,
    // leave the sums of its stretches as they were.
    if (filedWas != filedNow || (!filingSame && (currencyOf(*was.shown) || currencyOf(*now.shown))))
        cutTotalScans(all.size() - static_cast<size_t>(filedNow));
    drift_.allHead += static_cast<std::ptrdiff_t>(filedWas) - static_cast<std::ptrdiff_t>(filedNow);
    const bool tagsDiffer =
        !filingSame || (filedNow && !std::ranges::equal(was.filedTags(), now.filedTags()));
    if (filedWas) {
        for (const auto& tag : was.filedTags()) {
            ++drift_.tagHeads[tag];
            if (tagsDiffer)
                drift_.tags.insert(tag);
        }
    }
    if (filedNow) {
        for (const auto& tag : now.filedTags()) {
            --drift_.tagHeads[tag];
            if (tagsDiffer)
                drift_.tags.insert(tag);
        }
    }
    if (was.samplingTouched || now.samplingTouched)
        drift_.sampling = true;
}

bool Engine::driftInStretch(const LineRecord& was, const LineRecord& now, const Stretch& st,
                            size_t line, size_t at)
{
    // The line reads and leaves the same kinds of things as before and sets no variable: only
    // its result may differ, which it files at `at` of the sheet's results.
    if (sameValue(was.shown, now.shown))
        return false;
    drift_.shown = true;
    drift_.prev = drift_.prev || line == st.lastShown;
    if (!was.has(LineRecord::files))
        return true;
    drift_.all = true;
    drift_.block = drift_.block || std::ranges::binary_search(st.blockFilers, line);
    if (currencyOf(*was.shown) || currencyOf(*now.shown))
        cutTotalScans(at);
    return true;
}

bool Engine::takeOver(size_t k)
{
    if (k >= newLines_ || tails_.size() != newLines_ + 1 || !recordsInPlace_)
        return false;
    const Tail& t = tails_[k];
    // Every later line must read what it read last time.
    if (!drift_.vars.empty() || drift_.prev || drift_.block || drift_.sampling)
        return false;
    if ((drift_.all && t.all) || ((drift_.shown || shifted_) && t.lines) ||
        (!drift_.tags.empty() && t.tags))
        return false;
    if (t.live || !(t.from <= clock_ && clock_ <= t.to))
        return false;
    // And nothing a live line reached may reach them: their next change is then their own.
    if (liveSeen_ && (!reach_.vars.empty() || reach_.prev || reach_.block ||
                      (!reach_.lines.empty() && t.lines) || (reach_.filed && (t.all || t.tags))))
        return false;
    const auto allSkip = static_cast<size_t>(
        static_cast<std::ptrdiff_t>(all.size() - base_.allCut) + drift_.allHead);
    const bool allKept = base_.allBehind();
    if (allKept && !all.canTakeKept(allSkip))
        return false;

    // The state after the last line is last time's, but for the results the lines before k
    // filed, which are this evaluation's.
    if (base_.phase == Phase::resumed) {
        // The variables are as they were at k; those that a line from k on set last time end
        // as it left them.
        for (Base::Final& last : base_.finals) {
            if (last.line < k)
                continue;
            if (last.node)
                vars.putBack(std::move(last.node));
            else
                vars.erase(last.name);
        }
    } else {
        vars.swapContents(base_.vars);
    }
    prev.swapValue(base_.prev);
    block.swapValues(base_.block);
    samplingLeft = base_.samplingLeft;
    samplingSpent = base_.samplingSpent;
    if (allKept)
        all.takeKept(allSkip);
    else
        all.takeTail(base_.all, allSkip);
    takeTagsOver();
    validFrom_ = std::max(validFrom_, t.from);
    validTo_ = std::min(validTo_, t.to);
    nextChange_ = std::min(nextChange_, t.change);
    grandFold = Fold{};
    tailsFrom_ = k;
    base_ = Base{};
    linesDone_ = newLines_;
    next_ = text_.size() + 1;
    return true;
}

void Engine::takeTagsOver()
{
    // Each tag's results: after a walk from the top, last time's are in base_.tagged; after a
    // resumed one, they are kept in tagged itself.
    auto skipOf = [&](const std::u16string& tag, size_t have) {
        auto moved = drift_.tagHeads.find(tag);
        auto cut = base_.tagCuts.find(tag);
        const std::ptrdiff_t head =
            static_cast<std::ptrdiff_t>(have - (cut == base_.tagCuts.end() ? 0 : cut->second)) +
            (moved == drift_.tagHeads.end() ? 0 : moved->second);
        return static_cast<size_t>(std::max<std::ptrdiff_t>(head, 0));
    };
    for (auto& [tag, values] : base_.tagged) {
        FiledResults& mine = tagged.Map::operator[](tag);
        mine.takeTail(values, skipOf(tag, mine.size()));
    }
    for (auto it = tagged.begin(); it != tagged.end();) {
        if (base_.phase == Phase::resumed)
            it->second.takeKept(skipOf(it->first, it->second.size()));
        it = it->second.empty() ? tagged.Map::erase(it) : std::next(it);
    }
}

void Engine::spliceLines()
{
    const size_t oldEnd = baseLines_ - suffix_, newEnd = newLines_ - suffix_;
    const size_t oldMiddle = oldEnd - prefix_, newMiddle = newEnd - prefix_;
    auto at = [](auto& v, size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
    if (newMiddle < oldMiddle) {
        const size_t from = prefix_ + newMiddle;
        dropped_.assign(std::make_move_iterator(at(records_, from)),
                        std::make_move_iterator(at(records_, oldEnd)));
        records_.erase(at(records_, from), at(records_, oldEnd));
        outputs_.erase(at(outputs_, from), at(outputs_, oldEnd));
        tails_.erase(at(tails_, from), at(tails_, oldEnd));
    } else {
        const size_t from = prefix_ + oldMiddle, count = newMiddle - oldMiddle;
        makeRoom(records_, newLines_);
        makeRoom(outputs_, newLines_);
        makeRoom(tails_, newLines_ + 1);
        records_.insert(at(records_, from), count, LineRecord{});
        outputs_.insert(at(outputs_, from), count, LineOutput{});
        tails_.insert(at(tails_, from), count, Tail{});
    }
}

void Engine::beginTails()
{
    const size_t n = records_.size();
    if (tails_.size() > n + 1)
        tails_.resize(n + 1);
    makeRoom(tails_, n + 1);
    foldAt_ = std::min(tailsFrom_, n);
    folding_ = true;
    std::ranges::sort(touched_);
}

Engine::Tail Engine::foldTail(Tail t, const LineRecord& r)
{
    using R = LineRecord;
    t.live = t.live || r.has(R::readsNow);
    // A tail with a live line is never taken over, so its span and change are not asked: left
    // out, they do not change with the clock, and a tick folds the tails around the lines it
    // evaluated, not every tail above its last live line.
    if (t.live) {
        t.from = -std::numeric_limits<double>::infinity();
        t.to = t.change = std::numeric_limits<double>::infinity();
    } else if (r.has(R::clocked)) {
        t.from = std::max(t.from, r.clockFrom);
        t.to = std::min(t.to, r.clockTo);
        t.change = std::min(t.change, r.changeAt);
    }
    t.all = t.all || r.has(R::readsAll);
    t.lines = t.lines || r.has(R::readsLines);
    t.tags = t.tags || r.has(R::readsTags);
    return t;
}

bool Engine::foldTails(size_t count)
{
    const size_t n = records_.size();
    // The tails of lines new to the engine come in the slices too: millions of them take a
    // while to be written for the first time.
    if (tails_.size() < n + 1) {
        const size_t grown = std::min(count, n + 1 - tails_.size());
        tails_.resize(tails_.size() + grown);
        count -= grown;
        if (tails_.size() < n + 1)
            return false;
    }
    if (foldAt_ == n)
        tails_[n] = Tail{};
    // Once the tail of a line that kept its text and record reads as it did, and so did every
    // line above it, the tails above read as they did too: a keystroke folds the lines between
    // it and the rest taken over, not every line above it.
    const size_t untouched = std::min(touchedFrom_, n);
    for (; foldAt_ > 0 && count > 0; --count) {
        const size_t i = --foldAt_;
        const Tail t = foldTail(tails_[i + 1], records_[i]);
        if (tails_[i] == t) {
            if (i < untouched) {
                foldAt_ = 0;
                break;
            }
            // The same holds down to the next line above that was evaluated anew: the tails
            // between are folded from the records they were folded from.
            if (touchedKnown_) {
                auto above = std::ranges::lower_bound(touched_, i);
                if (above != touched_.begin())
                    foldAt_ = *std::prev(above) + 1;
                continue;
            }
        }
        tails_[i] = t;
    }
    if (foldAt_ > 0)
        return false;
    folding_ = false;
    touchedFrom_ = SIZE_MAX;
    touched_.clear();
    touchedKnown_ = true;
    return true;
}

Engine::RecordSummary Engine::summarize(size_t from, size_t to) const
{
    RecordSummary out;
    // A whole stretch with an entry: its clocked lines are all that hold over a part of time.
    const size_t index = from / summaryStride;
    if (from % summaryStride == 0 && to - from == summaryStride && index < stretches_.size() &&
        stretches_[index].built) {
        const Stretch& st = stretches_[index];
        out = st.span;
        for (size_t i : st.clocked)
            out.take(records_[i].clockFrom, records_[i].clockTo, records_[i].changeAt);
        return out;
    }
    for (size_t i = from; i < to; ++i) {
        const LineRecord& r = records_[i];
        if (i + 8 < to)
            __builtin_prefetch(&records_[i + 8]);
        if (r.has(LineRecord::clocked))
            out.take(r.clockFrom, r.clockTo, r.changeAt);
        if (r.has(LineRecord::samples))
            out.lastSampling = i;
    }
    return out;
}

// Record `record` is this evaluation's: the stretch it ends is summarized while it is at hand,
// so that the first keystroke after a long sheet is evaluated reads no record above it.
void Engine::summarizePassed(size_t record)
{
    if ((record + 1) % summaryStride == 0 && summaries_.size() == record / summaryStride)
        summaries_.push_back(summarize(record + 1 - summaryStride, record + 1));
}

void Engine::resumeAt(size_t p)
{
    RecordSummary above;
    if (!mayResumeAt(p, above))
        return;
    // From the end back: the lines below the changed ones, those that went (between the two),
    // then the changed ones.
    ResumeTail tail;
    const size_t below = newLines_ - suffix_;
    noteTail(tail, below, newLines_);
    for (size_t i = dropped_.size(); i-- > 0;)
        noteTailLine(tail, dropped_[i], below);
    noteTail(tail, p, below);
    varsBefore(p, tail);
    stateBefore(p, above, tail);
}

bool Engine::mayResumeAt(size_t p, RecordSummary& above)
{
    const size_t n = newLines_;
    // Rebuilding the state reads every line's record once; walking the lines before p
    // replays each of them.
    constexpr size_t replayShare = 16;
    if (p < replayShare || p >= n || p * replayShare < n - p || tails_.size() != n + 1 ||
        !recordsInPlace_ || tails_[0].live)
        return false;
    // Every line before p must read the clock as it did. The stretches above p that no
    // evaluation changed since they were summarized keep their summaries.
    const size_t whole = p / summaryStride;
    keepSummariesAbove(p);
    while (summaries_.size() < whole) {
        const size_t at = summaries_.size() * summaryStride;
        summaries_.push_back(summarize(at, at + summaryStride));
    }
    above = summarize(whole * summaryStride, p);
    for (const RecordSummary& stretch : summaries_)
        above.take(stretch.from, stretch.to, stretch.change);
    return above.from <= clock_ && clock_ <= above.to;
}

void Engine::noteTailLine(ResumeTail& tail, const LineRecord& r, size_t i)
{
    if (r.shown && r.filed) {
        ++tail.all;
        for (const auto& tag : r.filedTags())
            ++tail.tags[tag];
    }
    for (const auto& [name, value] : r.varWrites)
        tail.open.try_emplace(name, ResumeTail::Setter{i, &name});
}

void Engine::noteTail(ResumeTail& tail, size_t from, size_t to)
{
    // The lines from `from` to `to`, from the last: the whole stretches among them from their
    // index where it holds.
    for (size_t i = to; i > from;) {
        const Stretch* whole = i % summaryStride == 0 && i - from >= summaryStride
                                   ? plainStretch(i / summaryStride - 1)
                                   : nullptr;
        if (!whole) {
            --i;
            noteTailLine(tail, records_[i], i);
            continue;
        }
        tail.all += whole->filed;
        for (size_t line : whole->tagFilers)
            for (const auto& tag : records_[line].filedTags())
                ++tail.tags[tag];
        for (const auto& [name, line] : whole->writes)
            tail.open.try_emplace(*name, ResumeTail::Setter{line, name, name});
        i -= summaryStride;
    }
}

void Engine::varsBefore(size_t p, ResumeTail& tail)
{
    // The variables as they were after line p - 1: as at the end, but for those set from p on,
    // which hold what the last line before p to set them left. What they held at the end is
    // kept for the takeover.
    auto& open = tail.open;
    vars.swapContents(base_.vars);
    base_.finals.reserve(open.size());
    for (const auto& [name, last] : open) {
        Variables::Map::node_type node = vars.take(*last.name);
        base_.finals.push_back({last.line, node ? std::u16string() : *last.name, std::move(node)});
    }
    // Each as the last line before p to set it left it, if one did; the whole stretches above
    // are looked up in their index.
    for (size_t i = p; i > 0 && !open.empty();) {
        const Stretch* whole =
            i % summaryStride == 0 ? plainStretch(i / summaryStride - 1) : nullptr;
        if (!whole) {
            --i;
            for (const auto& [name, value] : records_[i].varWrites)
                if (open.erase(name) != 0)
                    putWrite(records_[i], name);
            continue;
        }
        i -= summaryStride;
        if (open.size() > whole->writes.size()) {
            for (const auto& [name, line] : whole->writes)
                if (open.erase(*name) != 0)
                    putWrite(records_[line], *name);
            continue;
        }
        // Few names are left: each is looked up in the stretch's sorted writes.
        for (auto it = open.begin(); it != open.end();) {
            ResumeTail::Setter& last = it->second;
            if (!last.interned)
                last.interned = internName(*last.name);
            auto found = std::ranges::lower_bound(whole->writes, last.interned, {},
                                                  &std::pair<const std::u16string*, size_t>::first);
            if (found == whole->writes.end() || found->first != last.interned) {
                ++it;
                continue;
            }
            putWrite(records_[found->second], it->first);
            it = open.erase(it);
        }
    }
}

void Engine::stateBefore(size_t p, const RecordSummary& above, const ResumeTail& tail)
{
    // The sampling allowance as the last line before p to spend it left it.
    size_t sampler = above.lastSampling;
    for (size_t c = summaries_.size(); c-- > 0 && sampler == SIZE_MAX;)
        sampler = summaries_[c].lastSampling;
    if (sampler != SIZE_MAX) {
        samplingLeft = records_[sampler].samplingOut;
        samplingSpent = records_[sampler].spentOut;
    }
    // The previous result and the block.
    for (size_t i = p; i-- > 0;) {
        if (records_[i].shown) {
            prev = *records_[i].shown;
            break;
        }
    }
    size_t blockFrom = p;
    while (blockFrom > 0 && !records_[blockFrom - 1].clearsBlock)
        --blockFrom;
    if (blockFrom > 0)
        --blockFrom; // the line that emptied the block files into it afterwards
    for (size_t i = blockFrom; i < p; ++i)
        if (records_[i].shown && records_[i].filed)
            block.push_back(*records_[i].shown);
    // The filed results: the head of the last ones; their tail waits for the takeover.
    all.swapValues(base_.all);
    base_.allCut = all.size() - std::min(tail.all, all.size());
    all.keepFrom(base_.allCut);
    for (auto& [tag, values] : base_.tagged) {
        auto counted = tail.tags.find(tag);
        const size_t later = counted == tail.tags.end() ? 0 : counted->second;
        const size_t cut = values.size() - std::min(later, values.size());
        base_.tagCuts[tag] = cut;
        values.keepFrom(cut);
    }
    tagged.Map::swap(base_.tagged);
    validFrom_ = above.from;
    validTo_ = above.to;
    nextChange_ = above.change;
    base_.phase = Phase::resumed;
    linesDone_ = p;
    next_ = starts_[p];
}

namespace {

// The earliest clock time after `t`, the time a live line read the clock, at which the value
// it shows reads differently. Date and countdown texts change in whole steps; anything else
// computed from the clock may change with every second.
double liveChange(const std::optional<Value>& shown, double t)
{
    const double nextSecond = std::floor(t) + 1;
    if (!shown)
        return nextSecond;
    if (shown->countdown) {
        // Whole seconds cut toward zero, whole minutes from a day up; the seconds left fall by
        // one a second.
        const double left = shown->v;
        const double step = std::fabs(left) >= 86400 ? 60 : 1;
        if (left > 0) {
            // The text holds while the seconds left reach down to the step below: it changes
            // the instant after.
            const double below = left - std::floor(left / step) * step;
            return std::nextafter(t + below, std::numeric_limits<double>::infinity());
        }
        // Past the target the count grows; it changes when it reaches the next step.
        const double past = -left;
        const double toNext = (std::floor(past / step) + 1) * step - past;
        return t + toNext;
    }
    if (shown->date && !shown->iso) {
        // Shown to the minute of the displayed time; zone offsets are whole seconds.
        const std::optional<platform::CivilTime> at =
            platform::Calendar::current().fields(shown->v);
        if (!at)
            return nextSecond;
        const double intoMinute = at->second + (shown->v - std::floor(shown->v));
        return t + (60 - intoMinute);
    }
    return nextSecond;
}

} // namespace

void Engine::noteChange(const LineRecord& r)
{
    nextChange_ = std::min(nextChange_, r.changeAt);
    if (reachThrough(reach_, liveSeen_, r, lineIndex))
        nextChange_ = std::min(nextChange_, std::floor(clock_) + 1);
}

bool Engine::reachThrough(LiveReach& reach, bool& seen, const LineRecord& r, int line) const
{
    bool later = false;
    if (seen || r.live) {
        // A line that builds on a live line's result may show it more finely than that line.
        // The kinds answer for most lines; the names and line numbers are read when they can
        // be among those reached.
        using R = LineRecord;
        const LineInputs& in = r.reads;
        bool reached = r.live || (r.has(R::readsPrev) && reach.prev) ||
                       (r.has(R::readsBlock) && reach.block) ||
                       (r.has(R::readsAll | R::readsTags) && reach.filed);
        if (!reached && !reach.vars.empty() && r.names != 0)
            for (const auto& [name, digest] : in.vars)
                reached = reached || reach.vars.count(*name) > 0;
        if (!reached && !reach.lines.empty() && r.has(R::readsLines))
            for (const auto& [n, digest] : in.lineReads())
                reached = reached || reach.reachedLine(static_cast<int>(n));
        later = reached && !r.live;
        if (r.has(R::writes) && (reached || !reach.vars.empty())) {
            for (const auto& [name, value] : r.varWrites) {
                if (reached)
                    reach.vars.insert(name);
                else
                    reach.vars.erase(name);
            }
        }
        // A blank line or header empties the block, so block totals below it no longer see a
        // live result filed above it.
        if (r.has(R::clears))
            reach.block = false;
        if (r.has(R::shows)) {
            reach.prev = reached;
            if (reached)
                reach.reachLine(line);
            reach.block = reach.block || (reached && r.has(R::files));
            reach.filed = reach.filed || (reached && r.has(R::files));
        }
    }
    seen = seen || r.live;
    return later;
}

double Engine::changeAt(const LineRecord& r)
{
    if (r.live)
        return liveChange(r.shown, r.clockTo);
    // A reader of the day or another span of time changes as the clock leaves the span.
    if (r.clockTo < std::numeric_limits<double>::infinity())
        return std::nextafter(r.clockTo, std::numeric_limits<double>::infinity());
    return std::numeric_limits<double>::infinity();
}

bool Engine::widen(size_t i)
{
    using R = LineRecord;
    // What reads the results below is known from the last evaluation's tails, at the same
    // lines while none came or went; a line that now reads otherwise is evaluated anew, and
    // readsWidened then sees it.
    if (widening_.barred || !recordsInPlace_ || shifted_ || tails_.size() != newLines_ + 1 ||
        i + 1 >= tails_.size())
        return false;
    LineRecord& r = records_[i];
    // A point in time, or the time left until one: the instant it holds is read only through
    // its result. A date is in no total; a countdown is in none while the sheet's total adds up
    // amounts of money (should it no longer, computeTotal has the evaluation done again).
    const bool kind = r.shown && (r.shown->date || (r.shown->countdown && widening_.money)) &&
                      !currencyOf(*r.shown);
    if (!r.live || !kind || r.has(R::writes | R::samples | R::filesTags) ||
        !(r.clockFrom <= clock_ && clock_ < r.changeAt))
        return false;
    if (tails_[i + 1].all || tails_[i + 1].lines)
        return false;
    // No line below reads the previous result while it is this one, nor the block while it
    // holds it.
    bool prevTheirs = true, blockTheirs = r.has(R::files);
    for (size_t j = i + 1; j < newLines_ && (prevTheirs || blockTheirs); ++j) {
        if (j > i + widenReach)
            return false;
        const uint16_t kinds = records_[j].kinds;
        if ((prevTheirs && (kinds & R::readsPrev)) || (blockTheirs && (kinds & R::readsBlock)))
            return false;
        if (kinds & R::clears)
            blockTheirs = false;
        if (kinds & R::shows)
            prevTheirs = false;
    }
    r.clockTo = std::nextafter(r.changeAt, -std::numeric_limits<double>::infinity());
    r.widened = true;
    widening_.from = std::min(widening_.from, i);
    widening_.countdowns = widening_.countdowns || !r.shown->date;
    return true;
}

bool Engine::readsWidened(size_t k, const LineRecord& r) const
{
    using R = LineRecord;
    if (widening_.from >= k)
        return false;
    if (r.has(R::readsAll | R::readsLines))
        return true;
    // The records above k are this evaluation's.
    if (r.has(R::readsPrev))
        for (size_t j = k; j-- > widening_.from;)
            if (records_[j].shown) {
                if (records_[j].widened)
                    return true;
                break;
            }
    if (r.has(R::readsBlock))
        for (size_t j = k; j-- > widening_.from;) {
            if (records_[j].widened && records_[j].has(R::files))
                return true;
            if (records_[j].clearsBlock)
                break;
        }
    return false;
}

void Engine::rewindWidened()
{
    for (LineRecord& r : records_)
        if (r.widened) {
            r.clockTo = r.clockFrom;
            r.widened = false;
        }
    widening_ = Widening{.money = widening_.money};
    // The spans kept of the lines above and below each line took the widened ones in.
    tails_.clear();
    touchedFrom_ = 0;
    touchedKnown_ = false;
    keepSummariesAbove(0);
}

std::optional<double> Engine::nextLiveChange() const
{
    if (finishedChange_ == std::numeric_limits<double>::infinity())
        return std::nullopt;
    return finishedChange_;
}

} // namespace tamsu
