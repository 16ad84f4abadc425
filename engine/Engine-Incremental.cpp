// SPDX-License-Identifier: GPL-3.0-or-later
// Skipping the lines that an edit does not reach.
//
// The model. A line's reads are what it took from the sheet's state as it was evaluated: the
// variables it looked up, the previous result, the block and the sheet's filed results, line
// references, tag totals, the holidays, the sampling allowance and the clock (its record keeps
// a digest of each). Its effects are what it left in the state: the variables it set, its
// result (the next previous result, filed into the block, the sheet's results and its tags),
// an emptied block, the allowance left. An evaluation after an edit walks the lines and keeps,
// in `drift_`, how its state differs from the last evaluation's at the same line: the
// variables that may hold another value, and whether the previous result, the block, the
// filed results or the tags differ. A line whose text is unchanged and that reads nothing
// that drifted reads what it read last time, so it is reused: its record and output stay, and
// only its effects go into the state.
//
// Taking the lines one by one (step) compares every read of each line with the state and
// copies every result into the block and the sheet's results. skipUnreached takes a whole
// stretch of such lines at once: it looks only at whether each line reads or sets a drifted
// variable or reads anything it does not handle, then sets the state as the stretch left it
// from the records (the variables they set, the last result, the block from the last line
// that emptied it, the tags' results), and files their results in place among last time's
// results, which the evaluation keeps behind the ones filed so far (FiledResults::fileInPlace),
// without a copy. When the lines above filed more or fewer results than last time (a line split
// in two, an amount that came or went), last time's stand one or more places off: they are
// moved once, so that the next one to file is in place (FiledResults::alignKept). A line that reads
// a drifted variable, or the previous result, block or sheet results while they differ, or a line
// reference or tag total, stops a stretch and goes the usual way, evaluated or reused.
//
// What a walk asks of every line it passes is in the line's kinds and filter of names
// (LineRecord::kinds, LineRecord::names: two bits of 64 a name), at the start of its record and
// again side by side in the entry of its stretch (Stretch::shapes): whether it reads the previous
// result, the block, the sheet's results, the holidays, a line or a tag; whether it sets a
// variable, shows, files, empties the block, samples, reads the clock, or holds only over a
// part of time. A walk reads the rest of a record only for a line whose kinds say so (it sets a
// variable, files under tags, holds over a part of time, or may be reached by a live result)
// or whose filter holds both bits of a drifted name; only then are its names compared.
//
// The index. Each stretch of summaryStride (4,096) records has an entry (Stretch) that says
// what its lines read as a whole (the variables, interned; whether any reads the sheet's
// results, a tag's or the holidays) and what they leave (the last line to set each variable, to
// show a result, to empty the block, to touch the sampling allowance; how many results they file;
// the lines that file under tags), with its lines' shapes and the lines that hold over a part of
// time (clocked). skipStretch takes a stretch whole when the walk reaches its first line, none
// of what drifted is among its reads or writes, and each of its clocked lines holds at the
// clock now: the state is set from the entry in time that depends on the stretch's variables,
// tags and clocked lines, not on its lines, and the walk goes on 4,096 lines further.
//
// Lines evaluated in place. A stretch whose lines read a drifted variable that none of them
// sets, or whose clock readers no longer hold now, is still taken whole when those lines can be
// evaluated apart from the others (evaluableInStretch): each reads, of the state, only
// variables that none of the stretch's lines sets (so they hold at its place what they hold at
// the stretch's start), sets none, files under no tag and empties no block, and its result
// reaches no other line of the stretch (none reads the previous result while it is theirs, nor
// the block while it holds theirs, nor the sheet's results). They are evaluated against empty
// results, their variable writes taken back (evaluateAside); when each reads and leaves the
// same kinds of things as before (sameShape), their records, outputs and filed results take
// the old ones' places (putAgain) and the entry sets the rest; otherwise the stretch goes line
// by line.
//
// A stretch with a tag total is taken whole while no tag's results differ from last time's; one
// with a line reference is walked with skipUnreached. A stretch with
// clock readers is taken whole only when nothing a live result reached above it is read in it:
// what their results reach among its lines (the variables, previous result, block and sheet
// results and line numbers that the next live change follows) is then a function of the kinds
// of its lines alone, so the entry holds at any clock.
//
// When it is rebuilt. An entry is built the first time a walk needs it and holds while its
// records stay as they are: evaluating a line anew drops its stretch's entry unless the new
// record reads and leaves the same kinds of things, whatever their values and clock times
// (sameShape), so a clock reader evaluated each second keeps its entry; lines that come or go
// drop the entries from the first changed line on (the records below move to other stretches),
// and another text, settings or rates drop them all.
//
// Clock readers kept past their instant. A time shown to the minute reads another instant each
// second but shows the same until the minute is out. When the walk finds such a record no
// longer holding now and no line reads its result (none below reads the sheet's results or a
// line reference, none reads the previous result while it is this one, nor the block while it
// holds it: the last evaluation's records and tails say so, at the same lines), the record is
// widened to hold until its shown result changes (widen). The walk reuses it and its stretch
// is taken whole, so a tick evaluates it once a minute. Its result in the state is then the
// instant it read; a line evaluated anew that reads the previous result, the block, the sheet's
// results or a line where that may be a widened one (readsWidened) has the evaluation done
// again once it ends, with every widened record due and none widened (rewindWidened), so what
// it reads is the current instant's.
//
// The phase. base_.phase says how far the evaluation builds on the last one's final state:
// fresh (nothing kept), walking (from the top, the final state kept aside for a takeover),
// skipped (the same, with the sheet's results kept behind those filed so far, once a stretch
// was taken without filing its results one by one), or resumed (from the first changed line).

#include "engine/Engine.h"

#include <algorithm>
#include <cmath>

namespace tamsu {

bool FiledResults::alignKept(size_t at)
{
    const size_t next = passed_ + aside_.size(); // the kept result at values_[shown_]
    const auto here = values_.begin() + static_cast<std::ptrdiff_t>(shown_);
    if (at < next) {
        // More were filed than were kept before `at`: those from `at` on wait aside.
        if (at < passed_)
            return false;
        const auto from = aside_.begin() + static_cast<std::ptrdiff_t>(at - passed_);
        values_.insert(here, std::make_move_iterator(from), std::make_move_iterator(aside_.end()));
        aside_.erase(from, aside_.end());
    } else if (at > next) {
        // Fewer: the kept ones before `at` are passed over, and wait aside in their order.
        const size_t gap = at - next;
        if (gap > values_.size() - shown_)
            return false;
        const auto to = here + static_cast<std::ptrdiff_t>(gap);
        aside_.insert(aside_.end(), std::make_move_iterator(here), std::make_move_iterator(to));
        values_.erase(here, to);
    }
    return true;
}

bool FiledResults::fileInPlace(size_t at, size_t count)
{
    // Results filed past the kept ones leave none in place.
    if (!alignKept(at) || shown_ + count > values_.size())
        return false;
    // Those waiting aside come before the ones filed now, so no later line files them.
    shown_ += count;
    passed_ += aside_.size() + count;
    aside_.clear();
    return true;
}

void FiledResults::keepBehind(FiledResults& base, size_t back)
{
    // The `back` results of base before its first shown_ are kept too: they wait aside.
    aside_.clear();
    for (size_t i = shown_ - back; i < shown_; ++i)
        aside_.push_back(std::move(base.values_[i]));
    for (size_t i = 0; i < shown_; ++i)
        base.values_[i] = std::move(values_[i]);
    values_.swap(base.values_);
    base.clear();
    passed_ = 0;
    // The first hashed_ results are the same ones, so the digest holds.
}

void Engine::LineRecord::noteKinds(bool mark)
{
    constexpr double forever = std::numeric_limits<double>::infinity();
    const bool inFiled = shown && filed;
    const bool heldAlways =
        !live && clockFrom == -forever && clockTo == forever && changeAt == forever;
    kinds = 0;
    auto note = [this](bool set, Kind kind) {
        if (set)
            kinds |= kind;
    };
    note(reads.prev.has_value(), readsPrev);
    note(reads.block.has_value(), readsBlock);
    note(reads.all.has_value(), readsAll);
    note(reads.holidays.has_value(), readsHolidays);
    note(!reads.lineReads().empty(), readsLines);
    note(!reads.tagReads().empty(), readsTags);
    note(!varWrites.empty(), writes);
    note(shown.has_value(), shows);
    note(inFiled, files);
    note(inFiled && !filedTags().empty(), filesTags);
    note(clearsBlock, clears);
    note(samplingTouched, samples);
    note(live, readsNow);
    note(!heldAlways, clocked);
    note(mark, marked);
}

namespace {

// A sheet drifts in few variables at a time.
bool named(const std::vector<std::u16string_view>& names, std::u16string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

size_t Engine::unchangedEnd() const
{
    const size_t k = linesDone_;
    if (!base_.kept() || !recordsInPlace_ || !dropped_.empty() || k >= newLines_)
        return 0;
    if (k < prefix_)
        return prefix_;
    if (newLines_ - k <= suffix_)
        return newLines_;
    return 0;
}

bool Engine::holidaysDrifted() const
{
    return std::ranges::any_of(drift_.vars,
                               [](const std::u16string& name) { return isHolidaysName(name); });
}

bool Engine::fileUnchanged(size_t count, size_t lines)
{
    if (count == 0)
        return true;
    // Last time's results stand elsewhere when more or fewer were filed so far: moving them
    // costs about what replaying a thousand lines does, which a shorter run of lines (such as
    // the few before the rest is taken over) does not save.
    if (drift_.allHead != 0 && lines < alignRun)
        return false;
    if (!base_.allBehind()) {
        // Last time's results are kept from the first that the lines from here on filed:
        // when more were filed so far than then, some of them have their place taken.
        const size_t back = drift_.allHead < 0 ? static_cast<size_t>(-drift_.allHead) : 0;
        if (all.size() > base_.all.size() || back > all.size())
            return false;
        base_.allCut = all.size() - back;
        all.keepBehind(base_.all, back);
        base_.phase = Phase::skipped;
    }
    const std::ptrdiff_t at =
        static_cast<std::ptrdiff_t>(all.size() - base_.allCut) + drift_.allHead;
    return at >= 0 && all.fileInPlace(static_cast<size_t>(at), count);
}

size_t Engine::skipUnreached()
{
    const size_t k = linesDone_;
    // Within the lines that have the text they had, each at its own index, up to the start of
    // the next stretch.
    size_t end = unchangedEnd();
    if (end == 0)
        return 0;
    end = std::min(end, (k / summaryStride + 1) * summaryStride);
    // The lines' names and kinds come from the entry of their stretch when the walk built it.
    const size_t index = k / summaryStride;
    Run run{k, k, index * summaryStride};
    if (index < stretches_.size() && stretches_[index].built)
        run.entry = &stretches_[index];
    size_t filed = 0;
    plainRun(run, end, filed);
    // Their results are last time's, which wait behind those filed so far.
    if (run.to == k || !fileUnchanged(filed, run.to - k))
        return 0;
    passRun(run);
    endRun(run);
    lineValues.limit = lineIndex;
    linesDone_ = run.to;
    next_ = run.to < newLines_ ? starts_[run.to] : text_.size() + 1;
    return run.to - k;
}

void Engine::plainRun(Run& run, size_t end, size_t& filed) const
{
    using R = LineRecord;
    // What drifted stays drifted through the stretch but for the previous result, which a
    // line that shows one sets again, and the block, which a line that empties it does.
    run.prevDrift = drift_.prev;
    run.blockDrift = drift_.block;
    const std::vector<std::u16string_view> drifted(drift_.vars.begin(), drift_.vars.end());
    // Most lines read the holidays, which only a variable named so holds.
    const bool holidaysDrift = holidaysDrifted();
    std::vector<uint64_t> driftBits;
    for (std::u16string_view name : drifted)
        driftBits.push_back(nameBit(name));
    auto touches = [&](const LineRecord& r) {
        for (const auto& [name, seen] : r.reads.vars)
            if (named(drifted, *name))
                return true;
        for (const auto& write : r.varWrites)
            if (named(drifted, write.first))
                return true;
        return false;
    };
    // The lines from the first on that read nothing drifted and nothing handled only line by
    // line.
    auto plain = [&](size_t i) {
        const Stretch::Shape shape = run.shape(records_, i);
        const uint64_t names = shape.names;
        const uint16_t kinds = shape.kinds;
        auto has = [kinds](uint16_t kind) { return (kinds & kind) != 0; };
        if (has(R::readsLines | R::readsTags | R::samples | R::marked))
            return false;
        if (has(R::clocked) && !(records_[i].clockFrom <= clock_ && clock_ <= records_[i].clockTo))
            return false;
        if ((holidaysDrift && has(R::readsHolidays)) || (run.prevDrift && has(R::readsPrev)) ||
            (run.blockDrift && has(R::readsBlock)) || (drift_.all && has(R::readsAll)))
            return false;
        if (std::ranges::any_of(driftBits, [&](uint64_t b) { return (names & b) == b; }) &&
            touches(records_[i]))
            return false;
        if (has(R::clears))
            run.blockDrift = false;
        if (has(R::shows))
            run.prevDrift = false;
        filed += has(R::files);
        return true;
    };
    while (run.to < end && plain(run.to)) {
        // Without the entry, records are read one after the other, the start of each.
        if (!run.entry && run.to + 16 < end)
            __builtin_prefetch(&records_[run.to + 16]);
        ++run.to;
    }
}

void Engine::passRun(const Run& run)
{
    using R = LineRecord;
    // The kinds of line that may change what the live results above reach, or the next
    // change: any but those that hold at any clock and read and leave nothing reached.
    // A line meets the variables a live result reached only if its filter of names holds
    // both bits of one of them.
    uint16_t reachable = 0;
    std::vector<uint64_t> reachedNames;
    auto reachMask = [&] {
        reachable = R::readsNow | R::clocked;
        reachedNames.clear();
        if (!liveSeen_)
            return;
        for (const std::u16string& name : reach_.vars)
            reachedNames.push_back(nameBit(name));
        if (reach_.prev)
            reachable |= R::readsPrev | R::shows;
        if (reach_.block)
            reachable |= R::readsBlock | R::clears;
        if (reach_.filed)
            reachable |= R::readsAll | R::readsTags;
        if (!reach_.lines.empty())
            reachable |= R::readsLines;
    };
    reachMask();
    for (size_t i = run.from; i < run.to; ++i) {
        const Stretch::Shape shape = run.shape(records_, i);
        const uint64_t names = shape.names;
        const uint16_t kinds = shape.kinds;
        // The variables a line set lie apart from its record: asked for some lines ahead, they
        // are at hand when their line comes.
        if (!run.entry && i + 16 < run.to)
            __builtin_prefetch(&records_[i + 16]);
        if (i + 8 < run.to && (run.shape(records_, i + 8).kinds & R::writes))
            __builtin_prefetch(records_[i + 8].varWrites.data());
        lineIndex = static_cast<int>(i) + 1;
        const bool reached =
            (kinds & reachable) != 0 ||
            std::ranges::any_of(reachedNames, [&](uint64_t b) { return (names & b) == b; });
        if ((kinds & (R::writes | R::filesTags | R::clocked)) || reached) {
            passLine(records_[i], reached);
            if (reached)
                reachMask();
        }
        if ((i + 1) % summaryStride == 0)
            summarizePassed(i);
    }
}

void Engine::passLine(const LineRecord& r, bool reached)
{
    using R = LineRecord;
    if (r.has(R::writes))
        for (const auto& [name, value] : r.varWrites)
            putVar(name, value);
    // Tag totals are read line by line, so the tags' results are filed as they come.
    if (r.has(R::filesTags))
        for (const auto& tag : r.filedTags())
            tagged[tag].push_back(*r.shown);
    if (r.has(R::clocked)) {
        validFrom_ = std::max(validFrom_, r.clockFrom);
        validTo_ = std::min(validTo_, r.clockTo);
    }
    if (reached)
        noteChange(r);
}

void Engine::endRun(const Run& run)
{
    for (size_t i = run.to; i-- > run.from;) {
        if (records_[i].shown) {
            prev = *records_[i].shown;
            break;
        }
    }
    // The block as the last line of the run to empty it, and those after, filled it.
    size_t from = run.to;
    while (from > run.from && !records_[from - 1].clearsBlock)
        --from;
    if (from > run.from) {
        block.clear();
        --from; // the line that emptied the block files into it afterwards
    }
    for (size_t i = from; i < run.to; ++i)
        if (records_[i].shown && records_[i].filed)
            block.push_back(*records_[i].shown);
    drift_.prev = run.prevDrift;
    drift_.block = run.blockDrift;
}

const Engine::Stretch& Engine::stretchAt(size_t index)
{
    if (stretches_.size() <= index)
        stretches_.resize(index + 1);
    Stretch& st = stretches_[index];
    if (st.built)
        return st;
    st = Stretch{};
    st.built = true;
    const size_t from = index * summaryStride, to = from + summaryStride;
    using R = LineRecord;
    st.shapes.reserve(summaryStride);
    bool plain = true;
    for (size_t i = from; i < to; ++i) {
        const LineRecord& r = records_[i];
        st.shapes.push_back({r.names, r.kinds, static_cast<uint16_t>(st.filed)});
        // A byte-order mark reads differently on the first line.
        if (r.has(R::readsLines | R::marked))
            plain = false; // the stretch is walked line by line
        if (r.has(R::clocked))
            st.clocked.push_back(i);
        st.live = st.live || r.live;
        if (r.has(R::samples)) {
            if (st.firstSampling == SIZE_MAX)
                st.firstSampling = i;
            st.span.lastSampling = i;
        }
        st.readsAll = st.readsAll || r.has(R::readsAll);
        st.readsTags = st.readsTags || r.has(R::readsTags);
        st.readsHolidays = st.readsHolidays || r.has(R::readsHolidays);
        for (const auto& [name, seen] : r.reads.vars)
            st.reads.push_back(name);
        if (r.has(R::writes))
            for (const auto& write : r.varWrites)
                st.writes.emplace_back(internName(write.first), i);
        if (r.has(R::clears)) {
            st.lastClear = i;
            st.blockFilers.clear();
        }
        if (r.has(R::shows)) {
            st.lastShown = i;
            if (r.has(R::files)) {
                ++st.filed;
                st.blockFilers.push_back(i);
                if (r.has(R::filesTags))
                    st.tagFilers.push_back(i);
            }
        }
    }
    st.sortNames();
    // Whose results the lines below read, from the last line up: a line reads the previous
    // result of the last line above it to show one, and the block of those since the last
    // line above it to empty it.
    bool prevRead = false, blockRead = false;
    for (size_t j = summaryStride; j-- > 0;) {
        Stretch::Shape& shape = st.shapes[j];
        const uint16_t kinds = shape.kinds;
        shape.readBelow = ((kinds & R::shows) && prevRead) || ((kinds & R::files) && blockRead);
        prevRead = (kinds & R::readsPrev) || (!(kinds & R::shows) && prevRead);
        blockRead = (kinds & R::readsBlock) || (!(kinds & R::clears) && blockRead);
    }
    if (st.live) {
        // What its clock readers' results reach follows the kinds of its lines, not the clock.
        bool seen = false;
        for (size_t i = from; i < to; ++i)
            st.reachedLater = reachThrough(st.reach, seen, records_[i], static_cast<int>(i) + 1) ||
                              st.reachedLater;
    }
    st.plain = plain;
    return st;
}

void Engine::Stretch::sortNames()
{
    std::ranges::sort(reads);
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    // Each name once, with the last line that set it.
    std::ranges::stable_sort(writes, {}, &std::pair<const std::u16string*, size_t>::first);
    size_t kept = 0;
    for (size_t i = 0; i < writes.size(); ++i)
        if (i + 1 == writes.size() || writes[i + 1].first != writes[i].first)
            writes[kept++] = writes[i];
    writes.resize(kept);
}

const Engine::Stretch* Engine::plainStretch(size_t index)
{
    // Lines that came or went dropped the entries below them: the next walk builds them again
    // as it reaches them, and a resumed one reads their lines meanwhile. Any other entry holds
    // for the edits after this one too.
    if (!shifted_ || (index + 1) * summaryStride <= prefix_)
        stretchAt(index);
    return index < stretches_.size() && stretches_[index].plain ? &stretches_[index] : nullptr;
}

void Engine::putWrite(const LineRecord& r, std::u16string_view name)
{
    for (const auto& [written, value] : r.varWrites)
        if (written == name)
            putVar(written, value);
}

bool Engine::sameShape(const LineRecord& a, const LineRecord& b)
{
    // The clock times a record holds at are not its shape: the entry reads them as it is
    // taken. Whether it has any is.
    auto names = [](const auto& x, const auto& y) { return x.first == y.first; };
    return a.kinds == b.kinds && !a.has(LineRecord::readsLines | LineRecord::readsTags) &&
           std::ranges::equal(a.reads.vars, b.reads.vars, names) &&
           std::ranges::equal(a.varWrites, b.varWrites, names) &&
           std::ranges::equal(a.filedTags(), b.filedTags());
}

void Engine::reachPast(const Stretch& st)
{
    for (const auto& [name, line] : st.writes)
        reach_.vars.erase(*name);
    reach_.vars.insert(st.reach.vars.begin(), st.reach.vars.end());
    if (st.lastShown != SIZE_MAX)
        reach_.prev = st.reach.prev;
    // The block was reached by none of its results on the way in.
    reach_.block = st.reach.block;
    reach_.filed = reach_.filed || st.reach.filed;
    for (int line : st.reach.lines)
        reach_.reachLine(line);
}

size_t Engine::skipStretch()
{
    const size_t k = linesDone_;
    const size_t end = unchangedEnd();
    // The previous result and the block drift only until the next line that shows a result
    // and the next that empties the block: those few lines go one by one.
    if (end == 0 || k % summaryStride != 0 || k + summaryStride > end || drift_.prev ||
        drift_.block)
        return 0;
    // The same holds of what a live line's result reached.
    if (liveSeen_ && (reach_.prev || reach_.block))
        return 0;
    const Stretch& st = stretchAt(k / summaryStride);
    if (!st.plain)
        return 0;
    std::vector<size_t> again;
    if (!stretchHolds(st, k, again))
        return 0;
    std::vector<Again> done;
    if (!again.empty() && !evaluateAside(k, again, done))
        return 0;
    if (!fileUnchanged(st.filed, summaryStride))
        return 0;
    if (!done.empty())
        putAgain(st, k, done);
    takeStretch(st, k);
    return summaryStride;
}

bool Engine::stretchHolds(const Stretch& st, size_t k, std::vector<size_t>& again)
{
    // A tag total reads what it read while no tag's results differ from last time's: the lines
    // of the stretch that file under tags file the same.
    if ((drift_.all && st.readsAll) || (st.readsHolidays && holidaysDrifted()) ||
        (st.readsTags && !drift_.tags.empty()))
        return false;
    // A drifted variable that a line of the stretch sets differs below it too; the lines that
    // read one are evaluated again where it holds another value than they read.
    for (const std::u16string& name : drift_.vars) {
        const std::u16string* interned = internName(name);
        if (st.writesVar(interned))
            return false;
        if (st.readsVar(interned))
            readersOf(st, k, interned, again);
    }
    if (liveSeen_) {
        if (reach_.filed && (st.readsAll || st.readsTags))
            return false;
        for (const std::u16string& name : reach_.vars)
            if (st.readsVar(internName(name)))
                return false;
    }
    // The allowance the first of its lines to sample found must be what it finds now; the
    // others found what the one before left, as last time.
    if (st.firstSampling != SIZE_MAX) {
        const LineRecord& first = records_[st.firstSampling];
        if (first.samplingIn != samplingLeft || first.spentIn != samplingSpent)
            return false;
    }
    // So are the clock readers and readers of a span of time that no longer hold now.
    for (size_t i : st.clocked)
        if (!(records_[i].clockFrom <= clock_ && clock_ <= records_[i].clockTo) && !widen(i))
            again.push_back(i);
    std::ranges::sort(again);
    again.erase(std::unique(again.begin(), again.end()), again.end());
    return again.empty() || evaluableInStretch(st, k, again);
}

void Engine::readersOf(const Stretch& st, size_t k, const std::u16string* name,
                       std::vector<size_t>& again) const
{
    const uint64_t bit = nameBit(*name);
    const Value* now = vars.peek(*name);
    const uint64_t digest = now ? valueHash(*now) : absentHash;
    for (size_t i = k; i < k + summaryStride; ++i) {
        if ((st.shapes[i - k].names & bit) != bit)
            continue;
        for (const auto& [read, seen] : records_[i].reads.vars)
            if (read == name && seen != digest)
                again.push_back(i);
    }
}

bool Engine::evaluableInStretch(const Stretch& st, size_t k, const std::vector<size_t>& lines) const
{
    using R = LineRecord;
    // Each line must read, of the state, only variables that hold at its place what they hold
    // at the stretch's start (none of the stretch's lines sets them), and leave nothing but its
    // result; and that result must reach no other line of the stretch.
    constexpr uint16_t apart = R::readsPrev | R::readsBlock | R::readsAll | R::readsTags |
                               R::samples | R::writes | R::clears | R::filesTags;
    const bool setsHolidays = std::ranges::any_of(
        st.writes, [](const auto& write) { return isHolidaysName(*write.first); });
    for (size_t i : lines) {
        const uint16_t own = st.shapes[i - k].kinds;
        if ((own & apart) || (setsHolidays && (own & R::readsHolidays)) ||
            ((own & R::files) && st.readsAll))
            return false;
        for (const auto& [name, seen] : records_[i].reads.vars)
            if (st.writesVar(name))
                return false;
    }
    // No line reads the previous result while it is one of theirs, nor the block while it
    // holds one of theirs.
    return std::ranges::none_of(lines, [&](size_t i) { return st.shapes[i - k].readBelow; });
}

bool Engine::evaluateAside(size_t k, const std::vector<size_t>& lines, std::vector<Again>& done)
{
    // The lines read neither the previous result nor the block's, the sheet's or the tags'
    // results: they are evaluated against empty ones, which take what they file and are then
    // dropped. What they set of the variables or the allowance is taken back: a line that now
    // sets one is no longer of the stretch's shape, and goes with the lines one by one.
    PreviousResult prevAside;
    FiledResults blockAside, allAside;
    TaggedResults taggedAside;
    prev.swapValue(prevAside);
    block.swapValues(blockAside);
    all.swapValues(allAside);
    tagged.Map::swap(taggedAside);
    const size_t left = samplingLeft;
    const bool spent = samplingSpent;
    Variables::UndoLog undo;
    vars.undoLog = &undo;
    bool same = true;
    done.reserve(lines.size());
    for (size_t i : lines) {
        lineIndex = static_cast<int>(i) + 1;
        lineValues.limit = lineIndex;
        const size_t from = starts_[i];
        const size_t to = i + 1 < newLines_ ? starts_[i + 1] - 1 : text_.size();
        Again& line = done.emplace_back();
        line.line = i;
        line.output = evaluateInto(line.record, std::u16string_view(text_).substr(from, to - from));
        same = sameShape(records_[i], line.record);
        if (!same)
            break;
    }
    vars.undo(undo);
    samplingLeft = left;
    samplingSpent = spent;
    prev.swapValue(prevAside);
    block.swapValues(blockAside);
    all.swapValues(allAside);
    tagged.Map::swap(taggedAside);
    lineIndex = static_cast<int>(k);
    lineValues.limit = lineIndex;
    return same;
}

void Engine::putAgain(const Stretch& st, size_t k, std::vector<Again>& done)
{
    using R = LineRecord;
    // The stretch's results are filed as last time's: those of the lines evaluated again take
    // their places.
    for (Again& again : done) {
        const size_t at = all.size() - st.filed + st.shapes[again.line - k].filedBefore;
        LineRecord& was = records_[again.line];
        if (driftInStretch(was, again.record, st, again.line, at) && was.has(R::files))
            all.replace(at, *again.record.shown);
        ++evaluated_;
        touchedFrom_ = std::min(touchedFrom_, again.line);
        touched_.push_back(again.line);
        drift_.lines.push_back(again.line);
        was = std::move(again.record);
        outputs_[again.line] = std::move(again.output);
    }
    keepSummariesAbove(k);
}

void Engine::takeStretch(const Stretch& st, size_t k)
{
    // The state as the stretch's lines left it: each variable as the last of them to set it
    // did, the tags' results, the previous result and the block.
    for (const auto& [name, line] : st.writes)
        putWrite(records_[line], *name);
    // No line is reached by a live result from above it, so what its lines reach is what
    // they reach from nothing reached.
    if (liveSeen_ || st.live)
        reachPast(st);
    for (size_t i : st.tagFilers)
        for (const auto& tag : records_[i].filedTags())
            tagged[tag].push_back(*records_[i].shown);
    if (st.lastShown != SIZE_MAX)
        prev = *records_[st.lastShown].shown;
    if (st.lastClear != SIZE_MAX)
        block.clear();
    for (size_t i : st.blockFilers)
        block.push_back(*records_[i].shown);
    if (st.span.lastSampling != SIZE_MAX) {
        samplingLeft = records_[st.span.lastSampling].samplingOut;
        samplingSpent = records_[st.span.lastSampling].spentOut;
    }
    // Each clock reader and reader of a span of time holds now, evaluated again if it did not.
    const RecordSummary span = summarize(k, k + summaryStride);
    validFrom_ = std::max(validFrom_, span.from);
    validTo_ = std::min(validTo_, span.to);
    nextChange_ = std::min(nextChange_, span.change);
    if (st.reachedLater)
        nextChange_ = std::min(nextChange_, std::floor(clock_) + 1);
    liveSeen_ = liveSeen_ || st.live;
    if (summaries_.size() == k / summaryStride)
        summaries_.push_back(span);
    linesDone_ = k + summaryStride;
    lineIndex = static_cast<int>(linesDone_);
    lineValues.limit = lineIndex;
    next_ = linesDone_ < newLines_ ? starts_[linesDone_] : text_.size() + 1;
}

} // namespace tamsu
