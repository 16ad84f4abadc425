// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Engine.h"
#include "engine/Parser.h"
#include "engine/Study.h"
#include "platform/Unicode.h"

#include <cmath>
#include <initializer_list>

namespace tamsu {

namespace {

constexpr int samples = 160;
constexpr double defaultSpan = 10;
constexpr double trigSpan = 6.283185307179586; // 2π: one full period either side of 0

bool isWordIn(const Token& tk, std::initializer_list<std::u16string_view> words)
{
    if (tk.kind != Token::Kind::ident)
        return false;
    std::u16string w = platform::lower(tk.text);
    for (auto word : words)
        if (w == word)
            return true;
    return false;
}

std::optional<Value> parsed(const std::vector<Token>& tokens, Engine& engine)
{
    if (tokens.empty())
        return std::nullopt;
    try {
        Parser parser(tokens, engine);
        return parser.line();
    } catch (EvalError) {
        return std::nullopt;
    }
}

} // namespace

// plot -> expression [ "from" start ( "to" | "până" | "la" | "bis" | "à" | "a" | "by" | "until" )
// end ]
std::optional<Plot> Engine::plot(const std::vector<Token>& tokens)
{
    double from = -defaultSpan, to = defaultSpan;
    for (const Token& tk : tokens) {
        if (isWordIn(tk, {u"sin", u"cos", u"tan"})) {
            from = -trigSpan;
            to = trigSpan;
            break;
        }
    }
    std::vector<Token> expr = tokens;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!isWordIn(tokens[i], {u"from"}))
            continue;
        expr.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(i));
        for (size_t j = i + 1; j < tokens.size(); ++j) {
            // "bis" and "până la" reach the plot rewritten as "until".
            if (!isWordIn(tokens[j], {u"to", u"până", u"la", u"bis", u"à", u"a", u"by", u"until"}))
                continue;
            auto start = parsed({tokens.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                 tokens.begin() + static_cast<std::ptrdiff_t>(j)},
                                *this);
            auto end =
                parsed({tokens.begin() + static_cast<std::ptrdiff_t>(j + 1), tokens.end()}, *this);
            if (start && end && std::isfinite(start->v) && std::isfinite(end->v) &&
                start->v != end->v) {
                from = start->v;
                to = end->v;
            }
            break;
        }
        break;
    }
    if (expr.empty())
        return std::nullopt;

    Plot result;
    result.from = from;
    result.to = to;
    result.ys.reserve(samples);
    bool any = false;
    const bool spentBefore = samplingSpent;
    // Plain arithmetic in x is compiled once (after agreeing with the parser), so a plot of it
    // does not parse the line at every sample; the sampler leaves the sheet's "x" as it was.
    auto f = sampler(*this, expr);
    for (int k = 0; k < samples; ++k) {
        double x = from + (to - from) * k / (samples - 1);
        std::optional<double> y;
        if (auto v = f(x)) {
            if (std::isfinite(v->v) && !v->list && v->im == 0)
                y = v->percent ? v->v / 100 : v->v;
        }
        any = any || y.has_value();
        result.ys.push_back(y);
    }
    // A plot whose samples ran out of the sheet's allowance half-way would show a false gap.
    if (!any || (samplingSpent && !spentBefore))
        return std::nullopt;
    return result;
}

} // namespace tamsu
