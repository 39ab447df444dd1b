// Dialog words: the English keys, every translated row complete, the fall-back
// to English, the languages a locale selects, and indexes beyond the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iewords.h"
#include "imaging/core/ravovirov.h"

namespace {

// Tests the dialog words both through IEGetWord, which applies the fall-back rules, and by reading
// IEWordTable, which shows what each row really holds. The table and the locale setting are shared
// by the whole process, so a test that changes either must undo it. The fixture does so for the
// locale, while the test that writes to the user row clears its own entry.
struct WordsTest : ::testing::Test {
  // Runs after each test, even one stopped by a failed ASSERT, so a locale chosen by one test does
  // not reach the next.
  void TearDown() override { ie::detail::setWordsLocale(""); }
};

TEST_F(WordsTest, LookUps) {
  // Besides plain look-ups the table holds two fall-backs to English, word 123 in Polish and word
  // 3 in the empty user row, and two indexes past the last word, 146 and 255, which give an empty
  // string.
  const struct { uint8_t index; TMsgLanguage language; const char* word; } kCases[] = {
      {0, msEnglish, "Preview"},      {145, msEnglish, "Fit"},     {11, msEnglish, "Value"},
      {103, msEnglish, "Value"},      {123, msPolish, "Rate"},     {3, msUser, "OK"},
      {0, msGerman, "Vorschau"},      {4, msFrench, "Annuler"},    {120, msSpanish, "Aplicar"},
      {37, msRussian, "Просмотр параметров"}, {0, msChineseTraditional, "預覽"}, {0, msChinese, "预览"},
      {7, msItalian, "Contrasto"},    {8, msGerman, "Helligkeit"}, {119, msFrench, "Fermer"},
      {99, msDutch, "Aanpassen aan pagina"}, {145, msKorean, "맞춤"}, {26, msJapanese, "ヒストグラム"},
      {137, msChinese, "锐化"},       {137, msChineseTraditional, "銳利化"}, {79, msGreek, "Περιστροφή"},
      {123, msTurkish, "Oran"},       {103, msFinnish, "Arvo"},
      {146, msEnglish, ""},           {255, msGerman, ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IEGetWord(c.index, c.language), c.word) << int(c.index) << " in " << int(c.language);
}

// The cast matters where char is signed: a UTF-8 byte such as 0xD0 would be negative there and
// pass as below 0x80.
bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST_F(WordsTest, EveryTranslatedRowHoldsEveryWordInItsOwnLanguage) {
  // Names, units and abbreviations that image software leaves as they are.
  const std::set<std::string> kInternational = {"OK", "/", "Video for Windows", "HSV", "HSL", "RGB", "FFT",
                                                 "bit", "byte", "dpi", "KB"};
  const std::set<int> kOtherScripts = {msGreek, msRussian, msJapanese, msFarsi, msChinese, msChineseTraditional,
                                       msKorean};
  for (int row = msItalian; row <= msKorean; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    int asInEnglish = 0;
    for (int index = 0; index < IEWordCount; ++index) {
      const std::string& word = IEWordTable[size_t(row)][size_t(index)];
      // The one hole in the translated rows. It is required to be empty because the look-up tests
      // use it to reach the English "Rate".
      if (row == msPolish && index == 123) {
        EXPECT_TRUE(word.empty());
        continue;
      }
      EXPECT_FALSE(word.empty()) << "word " << index;
      if (word == IEWordTable[msEnglish][size_t(index)]) ++asInEnglish;
      // In a language with its own script, a word of ASCII letters alone is most likely left
      // untranslated, so it must be on the list above.
      if (kOtherScripts.contains(row) && isAscii(word)) {
        EXPECT_TRUE(kInternational.contains(word)) << word;
      }
    }
    EXPECT_LT(asInEnglish, 30) << "a row is translated, not copied";
  }
  for (int index = 0; index < IEWordCount; ++index) {
    EXPECT_FALSE(IEWordTable[msEnglish][size_t(index)].empty()) << index;
    // The system and user rows hold no words of their own: the first is resolved through the
    // locale, the second is left to the application.
    EXPECT_TRUE(IEWordTable[msSystem][size_t(index)].empty()) << index;
    EXPECT_TRUE(IEWordTable[msUser][size_t(index)].empty()) << index;
  }
  // Only the three languages of their own character set name a face.
  for (int row = 0; row < IELanguageCount; ++row) {
    const TIELANGUAGECHARINFO& info = IELANGUAGECHARINFO[row];
    switch (row) {
      case msGreek: EXPECT_EQ(info.CharSet, 161); break;
      case msRussian: EXPECT_EQ(info.CharSet, 204); break;
      case msFarsi: EXPECT_EQ(info.CharSet, 178); break;
      default:
        EXPECT_EQ(info.CharSet, 1) << row;
        EXPECT_STREQ(info.FontName, "") << row;
        // Goes on to the next row of the loop, so the Tahoma check below is reached only by the
        // three cases that break.
        continue;
    }
    EXPECT_STREQ(info.FontName, "Tahoma") << row;
  }
}

TEST_F(WordsTest, SystemLanguageFollowsTheLocale) {
  // Chinese needs its region: TW and CN choose a script, while HK and a bare zh give English.
  // German is found by language alone, as de_AT shows, and an encoding suffix makes no difference.
  const struct { const char* locale; const char* word0; } kCases[] = {
      {"zh_HK.UTF-8", "Preview"}, {"zh_TW.UTF-8", "預覽"}, {"zh_CN", "预览"}, {"zh", "Preview"},
      {"pl_PL.UTF-8", "Podgląd"}, {"de_AT", "Vorschau"},  {"C", "Preview"}, {"xx_YY", "Preview"},
      {"fa_IR", "پیش‌نمایش"},
  };
  for (const auto& c : kCases) {
    ie::detail::setWordsLocale(c.locale);
    EXPECT_EQ(IEGetWord(0, msSystem), c.word0) << c.locale;
  }
  ie::detail::setWordsLocale("pl_PL");
  // Two steps in a row: the locale selects Polish, then the empty Polish entry falls back to
  // English.
  EXPECT_EQ(IEGetWord(123, msSystem), "Rate");
}

TEST_F(WordsTest, FirstLookUpsFromSeveralThreadsAtOnceSeeTheWholeTable) {
  // The table is filled by the first look-up of the process, whichever thread makes it.
  std::vector<std::vector<std::string>> seen(6);
  {
    // Each jthread joins when the vector is destroyed at the end of this block, so all words are
    // in before they are compared. Every thread fills its own element of seen, which never grows,
    // so no lock is needed.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
      threads.emplace_back([&words = seen[t], t] {
        const TMsgLanguage language = t % 2 ? msGerman : msJapanese;
        for (int index = 0; index < IEWordCount; ++index) words.push_back(IEGetWord(uint8_t(index), language));
      });
  }
  for (size_t t = 0; t < seen.size(); ++t) {
    const TMsgLanguage language = t % 2 ? msGerman : msJapanese;
    for (int index = 0; index < IEWordCount; ++index) {
      const std::string& word = IEWordTable[size_t(language)][size_t(index)];
      // Without this, two empty strings would compare equal and hide a table that was never
      // filled.
      ASSERT_FALSE(word.empty()) << index;
      EXPECT_EQ(seen[t][size_t(index)], word) << "thread " << t << ", word " << index;
    }
  }
}

TEST_F(WordsTest, ApplicationsFillTheUserRow) {
  IESetWord(msUser, 3, "Fine");
  EXPECT_EQ(IEGetWord(3, msUser), "Fine");
  // An empty word brings back the English fall-back and also leaves the shared row as the other
  // tests expect it.
  IESetWord(msUser, 3, "");
  IESetWord(msUser, 200, "ignored");
  // Language 40, like index 200 above, lies outside the table and must be dropped without a write.
  IESetWord(40, 3, "ignored");
  EXPECT_EQ(IEGetWord(3, msUser), "OK");
}

}  // namespace
