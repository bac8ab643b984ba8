// Word normalisation: plain and sound-alike forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Zendex/zddll/Normalize.h"

using zendex::NormalizeWord;

namespace {

std::string Plain(std::string w) {
  NormalizeWord(w, true);
  return w;
}
std::string Sound(std::string w) {
  NormalizeWord(w, false);
  return w;
}

struct FormCase {
  const char* word;  // Windows-1252
  const char* plain;
  const char* sound;  // computed from the plain form
};

const FormCase kForms[] = {
    {"M\xFCller", "muller", "mul"},
    {"Mueller", "mueller", "mul"},
    {"Philosophie", "philosophie", "filosofi"},
    {"Telephone", "telephone", "telefon"},
    {"Kaffee", "kaffee", "gaf"},
    {"H\xE4user", "hauser", "aus"},
    {"Stra\xDF" "e", "strase", "stras"},
    {"bumped", "bumped", "pump"},
    {"Meer", "meer", "m"},
    {"Jazz", "jazz", "ia"},
    {"Qu\xE9" "bec", "quebec", "gepeg"},
    {"e-mail", "email", "email"},
    {"X-Ray", "xray", "grai"},
    {"1200", "1200", "1200"},
    {"e", "e", ""},
    {"ee", "ee", ""},
    {"", "", ""},
    {"---", "", ""},
    {"wildc*", "wildc*", "uiltg"},
    {"\xC7" "a", "ca", "ga"},
    {"\xDE" "orn", "porn", "porn"},
    {"\xFF" "es", "yes", "ie"},
};

}  // namespace

TEST(Normalise, PlainAndSoundAlikeForms) {
  for (const FormCase& c : kForms) {
    SCOPED_TRACE(c.word);
    std::string plain = Plain(c.word);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(Sound(plain), c.sound);
  }
}

TEST(Normalise, SymbolsKeptByTheTablesVanishFromBothForms) {
  // "$%&_" and signs like the pound pass the tables but are neither letters nor digits
  EXPECT_EQ(Plain("a$b%c&d_e\xA3"), "abcde");
  EXPECT_EQ(Sound("a$b%c&d_e\xA3"), "apgte");
  // the sound-alike form straight from a word differs from the one via its plain form
  EXPECT_EQ(Sound("s$s"), "s");
  EXPECT_EQ(Sound(Plain("s$s")), "");
  EXPECT_EQ(Sound("tree*"), "tre");  // the star never survives the sound-alike form
}

TEST(Normalise, LengthLimits) {
  std::string sixty(60, 'k');
  for (int i = 0; i < 60; i += 2) sixty[static_cast<size_t>(i)] = 'b';  // "bkbk..."
  EXPECT_EQ(Plain(sixty).size(), 40u);
  EXPECT_EQ(Plain(sixty), sixty.substr(0, 40));
  EXPECT_EQ(Sound(sixty).size(), 40u);

  // only the first 127 characters count: a letter at 128 is not seen
  std::string longText(127, '-');
  longText += "abc";
  EXPECT_EQ(Plain(longText), "");
  std::string edge(126, '-');
  edge += "xyz";
  EXPECT_EQ(Plain(edge), "x");
}

TEST(Normalise, BufferFormWorksInPlace) {
  char buffer[128];
  std::strcpy(buffer, "M\xFCller");
  EXPECT_EQ(NormalizeWord(buffer, true), 6);
  EXPECT_STREQ(buffer, "muller");
  EXPECT_EQ(NormalizeWord(buffer, false), 3);
  EXPECT_STREQ(buffer, "mul");
  std::strcpy(buffer, "--");
  EXPECT_EQ(NormalizeWord(buffer, true), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(Normalise, ReductionRules) {
  struct {
    const char* folded;
    const char* reduced;
  } cases[] = {
      {"guest", "gest"},    // g before u keeps g, skips u
      {"phone", "fon"},     // ph is f, final e vanishes
      {"ladder", "lat"},    // doubled letters keep one, final "er" goes
      {"garden", "gart"},   // final "en" goes
      {"toet", "tot"},      // "oe" becomes "o"
      {"house", "ous"},     // h is silent; final "e" goes
      {"bus", "pu"},        // final s goes
      {"1100", "1100"},     // doubled digits stay
      {"baker", "pag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folded);
    EXPECT_EQ(Sound(c.folded), c.reduced);
  }
}
