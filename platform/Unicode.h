// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// Text conversions at the engine's boundaries and the few Unicode services every unit needs.
// The engine works on UTF-16 so that its offsets index a QString and an icu::UnicodeString.
namespace tamsu::platform {

// Ill-formed input (unpaired surrogates, bad UTF-8) becomes U+FFFD; never throws.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// Full Unicode lower-casing (root locale), so "Straße" and "İ" behave the same everywhere.
std::u16string lower(std::u16string_view text);
// The same into `out`, whose storage is reused: a caller that lower-cases word after word keeps
// one string and allocates at most once. `text` must not be a view of `out`.
void lower(std::u16string_view text, std::u16string& out);

// Canonical composition (NFC): used for name keys compared under canonical equivalence.
std::u16string nfc(std::u16string_view text);

// ASCII-only text (literals, numbers written by to_chars) widened without any lookup.
std::u16string ascii(std::string_view text);

// The code point at offset i (a lone surrogate is returned as itself) and its UTF-16 length.
char32_t codePointAt(std::u16string_view text, size_t i, size_t* length = nullptr);

} // namespace tamsu::platform
