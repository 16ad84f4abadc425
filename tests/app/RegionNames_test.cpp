// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/RegionNames.h"

#include <gtest/gtest.h>
#include <string>

namespace tamsu::app {
namespace {

// Looks up region names for pairs of code and language and compares them with fixed texts. A known
// code gives the name in the language asked for: FR is France in English and Frankreich in German.
// A code without a real name comes back unchanged, whether it is unassigned, too short, too long
// or malformed, so a caller has the code itself to show.
TEST(RegionNames, NamesFollowTheLanguageAndUnknownCodesStayCodes)
{
    struct Case {
        const char* code;
        const char* language;
        const char* name;
    };

    const Case cases[] = {
        {"FR",       "en", "France"     },
        {"FR",       "de", "Frankreich" },
        {"DE",       "en", "Germany"    },
        {"DE",       "de", "Deutschland"},
        {"RO",       "ro", "România"   },
        {"ES",       "fr", "Espagne"    },
        {"US",       "it", "Stati Uniti"},
        {"CH",       "es", "Suiza"      },
 // No real name: the code itself.
        {"XY",       "en", "XY"         },
        {"AA",       "de", "AA"         },
        {"ZZ",       "en", "ZZ"         },
        {"ZZ",       "de", "ZZ"         },
        {"",         "en", ""           },
        {"F",        "en", "F"          },
        {"FRA",      "en", "FRA"        },
        {"US_POSIX", "en", "US_POSIX"   },
        {"D@",       "en", "D@"         },
        {"É1",      "fr", "É1"        },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.language);
        // Codes and names are read as UTF-8 because É1 and România go beyond ASCII; language tags
        // do not.
        EXPECT_EQ(RegionNames::name(QString::fromUtf8(c.code), QString::fromLatin1(c.language)),
                  QString::fromUtf8(c.name));
    }
}

} // namespace
} // namespace tamsu::app
