#pragma once
// Unit iewords: the dialog word table of the imaging library, 146 words in
// each of 22 languages (rows by TMsgLanguage; rows msSystem and msUser are
// left to applications), and the language the system's locale selects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/core/hyiedefs.h"

constexpr int IEWordCount = 146;
constexpr int IELanguageCount = 22;

// UTF-8 texts, empty where a language has no word of its own: IEWordTable[Language][Index]. The
// rows are made and filled on the first look-up, from any thread, so that a program that shows no
// dialog never pays for them.
class TIEWordTable {
 public:
  using Row = std::array<std::string, IEWordCount>;
  Row& operator[](size_t Language) const;
};
extern const TIEWordTable IEWordTable;

// Font character set and face a language's dialogs ask for ("" = the default face).
struct TIELANGUAGECHARINFO {
  int32_t CharSet;
  const char* FontName;
};
extern const TIELANGUAGECHARINFO IELANGUAGECHARINFO[IELanguageCount];

// Stores Text at row Language, word Index (indexes beyond the table are ignored).
void IESetWord(uint8_t Language, uint8_t Index, const std::string& Text);
// The word in Language (msSystem: the language of the user's locale), or the
// English word where that language has none; "" for an index beyond the table.
std::string IEGetWord(uint8_t Index, TMsgLanguage Language);

void IEWordsLoadEnglish();
void IEWordsLoadItalian();
void IEWordsLoadGerman();
void IEWordsLoadSpanish();
void IEWordsLoadFrench();
void IEWordsLoadPortuguese();
void IEWordsLoadGreek();
void IEWordsLoadRussian();
void IEWordsLoadDutch();
void IEWordsLoadSwedish();
void IEWordsLoadPolish();
void IEWordsLoadJapanese();
void IEWordsLoadCzech();
void IEWordsLoadFinnish();
void IEWordsLoadFarsi();
void IEWordsLoadChinese();
void IEWordsLoadChineseTraditional();
void IEWordsLoadDanish();
void IEWordsLoadTurkish();
void IEWordsLoadKorean();
// The twenty loaders in row order.
void IEWordsLoadAll();
// The twenty rows back to their own words, if a look-up has filled them (a new cycle of the
// library's static set-up starts from them again).
void IEWordsReload();

namespace ie::detail {
// The row msSystem stands for under a locale name such as "pl_PL.UTF-8" or
// "zh_TW" ("", "C" and "POSIX" are English).
TMsgLanguage languageOfLocale(const std::string& Locale);
// The locale IEGetWord reads for msSystem: the given name, or, when "", the
// environment (LC_ALL, LC_MESSAGES, LANG) as the system has it.
void setWordsLocale(const std::string& Locale);
}  // namespace ie::detail
