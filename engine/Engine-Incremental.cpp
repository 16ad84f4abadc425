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
// without a copy. A line that reads a drifted variable, or the previous result, block or
// sheet results while they differ, or a line reference or tag total, stops a stretch and goes
// the usual way, evaluated or reused.
//
// Nothing here is kept between evaluations: the records themselves serve as the index from an
// input to the lines that read it, scanned afresh by each evaluation from the line it has
// reached, so there is nothing to rebuild when lines come or go.

#include "engine/Engine.h"
#include "platform/Unicode.h"

#include <algorithm>

namespace tamsu {

bool FiledResults::fileInPlace(size_t at, size_t count)
{
    // Results filed past the kept ones leave none in place.
    if (aside_.size() + inPlace_ != at || shown_ + count > values_.size())
        return false;
    shown_ += count;
    inPlace_ += count;
    return true;
}

void FiledResults::keepBehind(FiledResults& base)
{
    for (size_t i = 0; i < shown_; ++i)
        base.values_[i] = std::move(values_[i]);
    values_.swap(base.values_);
    base.clear();
    aside_.clear();
    inPlace_ = 0;
    // The first hashed_ results are the same ones, so the digest holds.
}

namespace {

// A sheet drifts in few variables at a time.
bool named(const std::vector<std::u16string_view>& names, std::u16string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

size_t Engine::skipUnreached()
{
    const size_t k = linesDone_;
    if (!base_.kept() || !recordsInPlace_ || !dropped_.empty() || k >= newLines_)
        return 0;
    // Within the lines that have the text they had, each at its own index.
    size_t end = 0;
    if (k < prefix_)
        end = prefix_;
    else if (newLines_ - k <= suffix_)
        end = newLines_;
    else
        return 0;
    // What drifted stays drifted through the stretch but for the previous result, which a
    // line that shows one sets again, and the block, which a line that empties it does.
    bool prevDrift = drift_.prev, blockDrift = drift_.block;
    const std::vector<std::u16string_view> drifted(drift_.vars.begin(), drift_.vars.end());
    // Most lines read the holidays, which only a variable named so holds.
    const bool holidaysDrift = std::ranges::any_of(drift_.vars, [](const std::u16string& name) {
        return name.size() == 8 && platform::lower(name) == u"holidays";
    });
    // The lines from k on that read nothing drifted and nothing handled only line by line.
    auto plain = [&](const LineRecord& r, size_t i) {
        if (!(r.clockFrom <= clock_ && clock_ <= r.clockTo) || r.samplingTouched || r.live)
            return false;
        if (!r.reads.lineReads().empty() || !r.reads.tagReads().empty() ||
            (r.reads.holidays && holidaysDrift))
            return false;
        if ((prevDrift && r.reads.prev) || (blockDrift && r.reads.block) ||
            (drift_.all && r.reads.all))
            return false;
        // A result filed where last time's were filed in another order is filed line by line.
        if (drift_.allHead != 0 && r.shown && r.filed)
            return false;
        // A byte-order mark reads differently on the first line.
        if (starts_[i] < text_.size() && text_[starts_[i]] == u'\uFEFF')
            return false;
        for (const auto& [name, seen] : r.reads.vars)
            if (named(drifted, *name))
                return false;
        for (const auto& write : r.varWrites)
            if (named(drifted, write.first))
                return false;
        if (r.clearsBlock)
            blockDrift = false;
        if (r.shown)
            prevDrift = false;
        return true;
    };
    size_t j = k;
    size_t filed = 0;
    while (j < end && plain(records_[j], j)) {
        filed += records_[j].shown && records_[j].filed;
        ++j;
    }
    if (j == k)
        return 0;

    // Their results are last time's, which wait behind those filed so far.
    if (filed > 0) {
        if (!base_.allBehind()) {
            if (all.size() > base_.all.size())
                return 0;
            base_.allCut = all.size();
            all.keepBehind(base_.all);
            base_.phase = Phase::skipped;
        }
        const auto at = static_cast<size_t>(static_cast<std::ptrdiff_t>(all.size() - base_.allCut) +
                                            drift_.allHead);
        if (!all.fileInPlace(at, filed))
            return 0;
    }

    for (size_t i = k; i < j; ++i) {
        const LineRecord& r = records_[i];
        for (const auto& [name, value] : r.varWrites) {
            if (value)
                vars.insert_or_assign(name, *value);
            else
                vars.erase(name);
        }
        // Tag totals are read line by line, so the tags' results are filed as they come.
        if (r.shown && r.filed)
            for (const auto& tag : r.filedTags())
                tagged[tag].push_back(*r.shown);
        validFrom_ = std::max(validFrom_, r.clockFrom);
        validTo_ = std::min(validTo_, r.clockTo);
        lineIndex = static_cast<int>(i) + 1;
        noteChange(r);
        summarizePassed(i);
    }
    for (size_t i = j; i-- > k;) {
        if (records_[i].shown) {
            prev = *records_[i].shown;
            break;
        }
    }
    // The block as the last line of the stretch to empty it, and those after, filled it.
    size_t from = j;
    while (from > k && !records_[from - 1].clearsBlock)
        --from;
    if (from > k) {
        block.clear();
        --from; // the line that emptied the block files into it afterwards
    }
    for (size_t i = from; i < j; ++i)
        if (records_[i].shown && records_[i].filed)
            block.push_back(*records_[i].shown);

    drift_.prev = prevDrift;
    drift_.block = blockDrift;
    lineValues.limit = lineIndex;
    linesDone_ = j;
    next_ = j < newLines_ ? starts_[j] : text_.size() + 1;
    return j - k;
}

} // namespace tamsu
