// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Export.h"

namespace tamsu {

namespace {

// Builds the two-column text of a sheet by walking the sheet's lines and the outputs in step, one
// output for each line. exportTable cuts and trims a line, appendRow puts a newline before every
// row but the first, and appendCell fits a field to the separator. A blank line adds no row but
// still uses up its output, which keeps later lines paired with their own results.
std::u16string_view trimHorizontal(std::u16string_view line)
{
    size_t start = line.find_first_not_of(u" \t");
    if (start == std::u16string_view::npos)
        return {};
    size_t end = line.find_last_not_of(u" \t");
    return line.substr(start, end - start + 1);
}

void appendCell(std::u16string& out, std::u16string_view field, char16_t separator)
{
    if (separator == u'\t') {
        for (char16_t c : field)
            out += c == u'\t' ? u' ' : c;
        return;
    }
    bool quote =
        field.find_first_of(std::u16string{separator, u'"', u'\n'}) != std::u16string_view::npos;
    if (!quote) {
        out += field;
        return;
    }
    out += u'"';
    // A quote inside the field is written twice, so a"b comes out as "a""b".
    for (char16_t c : field) {
        out += c;
        if (c == u'"')
            out += u'"';
    }
    out += u'"';
}

void appendRow(std::u16string& out, std::u16string_view first, std::u16string_view second,
               char16_t separator)
{
    if (!out.empty())
        out += u'\n';
    appendCell(out, first, separator);
    out += separator;
    appendCell(out, second, separator);
}

} // namespace

std::u16string exportTable(std::u16string_view text, const std::vector<LineOutput>& outputs,
                           char16_t separator, const std::optional<std::u16string>& total)
{
    std::u16string out;
    size_t index = 0;
    size_t start = 0;
    // Lines are split on "\n" only; a "\r" stays part of its line.
    while (index < outputs.size() && start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string_view line = trimHorizontal(text.substr(start, end - start));
        if (!line.empty())
            appendRow(out, line, outputs[index].copy.value_or(u""), separator);
        ++index;
        // On the last line end is text.size(), so start passes the size and the loop stops.
        start = end + 1;
    }
    if (total)
        appendRow(out, u"Total", *total, separator);
    out += u'\n';
    return out;
}

} // namespace tamsu
