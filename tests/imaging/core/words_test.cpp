// Dialog words: the English keys, the fall-back to English, the languages a
// locale selects, and indexes beyond the table.
#include <gtest/gtest.h>

#include "imaging/core/iewords.h"
#include "imaging/core/ravovirov.h"

namespace {

struct WordsTest : ::testing::Test {
  void TearDown() override { ie::detail::setWordsLocale(""); }
};

TEST_F(WordsTest, LookUps) {
  const struct { uint8_t index; TMsgLanguage language; const char* word; } kCases[] = {
      {0, msEnglish, "Preview"},      {145, msEnglish, "Fit"},     {11, msEnglish, "Value"},
      {103, msEnglish, "Value"},      {123, msPolish, "Rate"},     {3, msUser, "OK"},
      {0, msGerman, "Vorschau"},      {4, msFrench, "Annuler"},    {120, msSpanish, "Aplicar"},
      {37, msRussian, "Просмотр параметров"}, {0, msChineseTraditional, "預覽"}, {0, msChinese, "预览"},
      {7, msItalian, "Contrast"},  // a word with no translation falls back to English
      {146, msEnglish, ""},           {255, msGerman, ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IEGetWord(c.index, c.language), c.word) << int(c.index) << " in " << int(c.language);
}

TEST_F(WordsTest, EveryTranslatedRowHasTheDialogWords) {
  for (int row = msItalian; row <= msKorean; ++row)
    for (uint8_t index : {0, 1, 2, 3, 4, 5, 37, 50, 66, 120}) {
      EXPECT_FALSE(IEWordTable[size_t(row)][index].empty()) << row << ":" << int(index);
      if (index == 0 || index == 4 || index == 37) {  // words no two of these languages share with English
        EXPECT_NE(IEWordTable[size_t(row)][index], IEWordTable[msEnglish][index]) << row << ":" << int(index);
      }
    }
  EXPECT_TRUE(IEWordTable[msPolish][123].empty());
  EXPECT_TRUE(IEWordTable[msSystem][0].empty());
  EXPECT_TRUE(IEWordTable[msUser][0].empty());
  EXPECT_STREQ(IELANGUAGECHARINFO[msFarsi].FontName, "Tahoma");
  EXPECT_EQ(IELANGUAGECHARINFO[msGreek].CharSet, 161);
}

TEST_F(WordsTest, SystemLanguageFollowsTheLocale) {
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
  EXPECT_EQ(IEGetWord(123, msSystem), "Rate");
}

TEST_F(WordsTest, ApplicationsFillTheUserRow) {
  IESetWord(msUser, 3, "Fine");
  EXPECT_EQ(IEGetWord(3, msUser), "Fine");
  IESetWord(msUser, 3, "");
  IESetWord(msUser, 200, "ignored");
  IESetWord(40, 3, "ignored");
  EXPECT_EQ(IEGetWord(3, msUser), "OK");
}

}  // namespace
