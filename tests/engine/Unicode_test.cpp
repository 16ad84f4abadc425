// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Unicode.h"

#include <gtest/gtest.h>
#include <string>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vector>

namespace tamsu {
namespace {

// ICU's root-locale lower-casing, which the ASCII shortcut must give exactly.
std::u16string icuLower(std::u16string_view text)
{
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    s.toLower(icu::Locale::getRoot());
    return std::u16string(s.getBuffer(), static_cast<size_t>(s.length()));
}

// Every ASCII code unit alone and before a letter whose lower case depends on what precedes it,
// and words where ASCII meets other letters; into a reused string the result is the same, with
// nothing left of the longer text it held before.
TEST(Unicode, LowerIsIcuLowerCasing)
{
    std::vector<std::u16string> texts = {
        u"",   u"Tea Spoons", u"Straße", u"İSTANBUL", u"ΟΔΟΣ", u"ABCÉ",
        u"ÀB", u"ǅUR",        u"ﬀ",      u"KM/H",     u"x²",   u"\U0001D400BC",
    };
    for (char16_t c = 0; c < 0x80; ++c) {
        texts.push_back(std::u16string(1, c));
        texts.push_back(std::u16string(1, c) + u"Σ");
    }
    std::u16string reused = u"A TEXT LONGER THAN ANY OF THE TEXTS BELOW";
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(platform::toUtf8(text));
        EXPECT_EQ(platform::lower(text), icuLower(text));
        platform::lower(text, reused);
        EXPECT_EQ(reused, icuLower(text));
    }
}

} // namespace
} // namespace tamsu
