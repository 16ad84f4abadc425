// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tables of lines for the parser's tests: each row a line and the value, unit or error it must
// give, checked by one loop per kind of row.

#include "engine/Engine.h"
#include "engine/Lexer.h"
#include "engine/Parser.h"
#include "engine/Value.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::rows {

inline std::string u8(std::u16string_view s)
{
    return platform::toUtf8(s);
}

// Equal within 1e-9 of the expected size; NaN and infinities must match exactly.
inline void expectNear(double actual, double expected)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected);
    else
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
}

// The value of one line, parsed as Engine.line hands it to the parser.
inline Value parseLine(Engine& engine, std::u16string_view line)
{
    Parser parser(lex(line, 0), engine);
    return parser.line();
}

// {line, number, unit symbol ("" for none)}
struct Row {
    std::u16string line;
    double v;
    std::u16string unit = u"";
};

// {line, error}
struct ErrorRow {
    std::u16string line;
    EvalError error;
};

// The error `eval` throws for a line, or none when it parses.
template <typename Eval> std::optional<EvalError> failureOf(Eval&& eval, std::u16string_view line)
{
    try {
        eval(line);
    } catch (EvalError e) {
        return e;
    }
    return std::nullopt;
}

template <typename Eval> void expectValues(const std::vector<Row>& rows, Eval&& eval)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(u8(row.line));
        try {
            Value v = eval(row.line);
            expectNear(v.v, row.v);
            EXPECT_EQ(u8(v.unit.symbol()), u8(row.unit));
        } catch (EvalError e) {
            ADD_FAILURE() << "threw " << static_cast<int>(e);
        }
    }
}

template <typename Eval> void expectErrors(const std::vector<ErrorRow>& rows, Eval&& eval)
{
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(u8(row.line));
        EXPECT_EQ(failureOf(eval, row.line), row.error);
    }
}

} // namespace tamsu::rows
