// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace tamsu::platform {

// Wraps ICU for conversion between UTF-8 and UTF-16, lower-casing and composition, and reads code
// points by hand. This function lends its input to ICU without a copy, while the others build an
// ICU string of their own and copy the result out before it goes away. Lengths pass to ICU as
// int32_t, so a text must fit that range.
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

std::u16string fromUtf8(std::string_view text)
{
    auto s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

std::u16string lower(std::u16string_view text)
{
    std::u16string out;
    lower(text, out);
    return out;
}

void lower(std::u16string_view text, std::u16string& out)
{
    // ASCII text, by far the most common, needs no case tables: it is mapped in the one pass that
    // looks for anything else.
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // The first unit from 0x80 up ends the ASCII pass, and the whole text is mapped again over
        // what was already written. The length may change: "İ" becomes "i" and a combining dot,
        // two units.
        if (c >= 0x80) {
            icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
            s.toLower(icu::Locale::getRoot());
            out.assign(s.getBuffer(), static_cast<size_t>(s.length()));
            return;
        }
        out[i] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    }
}

std::u16string nfc(std::u16string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    // A failed lookup ends the test before n is used. Text already composed is returned as it
    // came.
    if (U_FAILURE(status) || n->isNormalized(s, status))
        return std::u16string(text);
    // ICU functions do nothing when handed a failed status, so one left by isNormalized is cleared
    // first.
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(s, status);
    if (U_FAILURE(status))
        return std::u16string(text);
    return std::u16string(out.getBuffer(), static_cast<size_t>(out.length()));
}

std::u16string ascii(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

char32_t codePointAt(std::u16string_view text, size_t i, size_t* length)
{
    char16_t c = text[i];
    // i must lie inside the text. D83D DE00 gives U+1F600 with length 2, while D83D as the last
    // unit gives itself with length 1.
    if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
        if (length)
            *length = 2;
        return U16_GET_SUPPLEMENTARY(c, text[i + 1]);
    }
    if (length)
        *length = 1;
    return c;
}

} // namespace tamsu::platform
