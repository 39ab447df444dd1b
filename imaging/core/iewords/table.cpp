// The word table, its look-up with the English fall-back, and the language
// of the user's locale.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "imaging/core/iewords.h"
#include "imaging/core/iewords/internal.h"

// Nothing to build: the rows are made on the first look-up.
constinit const TIEWordTable IEWordTable;

// Greek, Russian and Farsi ask for their own character set in Tahoma; every
// other language takes the default set and face.
const TIELANGUAGECHARINFO IELANGUAGECHARINFO[IELanguageCount] = {
    /* msSystem .. msPortuguese */ {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""},
    /* msGreek, msRussian */ {161, "Tahoma"}, {204, "Tahoma"},
    /* msDutch .. msFinnish */ {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""},
    /* msFarsi */ {178, "Tahoma"},
    /* msChinese .. msUser */ {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}, {1, ""}};

namespace {
std::atomic<bool> gWordsLoaded{false};

// The rows with their words, filled once by the first caller (the others wait for it).
std::array<TIEWordTable::Row, IELanguageCount>& loadedRows() {
  static const bool loaded = [] {
    IEWordsLoadAll();
    gWordsLoaded.store(true);
    return true;
  }();
  (void)loaded;
  return ie::detail::wordRows();
}

std::mutex gLocaleLock;
std::string gLocale;
bool gLocaleInjected = false;

std::string systemLocale() {
  {
    std::lock_guard<std::mutex> guard(gLocaleLock);
    if (gLocaleInjected) return gLocale;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "";
}
}  // namespace

TIEWordTable::Row& TIEWordTable::operator[](size_t Language) const { return loadedRows()[Language]; }

namespace ie::detail {
// On the heap, not among the program's zeroed data, and never freed: no pages of the program are
// given to it, nor any work at exit, unless a dialog word is looked up.
std::array<TIEWordTable::Row, IELanguageCount>& wordRows() {
  static auto* const rows = new std::array<TIEWordTable::Row, IELanguageCount>;
  return *rows;
}

TMsgLanguage languageOfLocale(const std::string& Locale) {
  std::string lang = Locale.substr(0, Locale.find_first_of("_.@-"));
  if (lang == "zh") {
    // Chinese by region: Taiwan writes Traditional, the mainland Simplified;
    // Hong Kong, Macau, Singapore and the rest get English, as the system's
    // own sub-language rule gives them.
    std::string region = Locale.size() > 3 && (Locale[2] == '_' || Locale[2] == '-') ? Locale.substr(3, 2) : "";
    if (region == "TW") return msChineseTraditional;
    if (region == "CN") return msChinese;
    return msEnglish;
  }
  static const struct {
    const char* code;
    TMsgLanguage row;
  } kRows[] = {{"cs", msCzech},   {"da", msDanish},   {"de", msGerman},  {"el", msGreek},      {"en", msEnglish},
               {"es", msSpanish}, {"fi", msFinnish},  {"fr", msFrench},  {"it", msItalian},    {"ja", msJapanese},
               {"ko", msKorean},  {"nl", msDutch},    {"pl", msPolish},  {"pt", msPortuguese}, {"ru", msRussian},
               {"sv", msSwedish}, {"tr", msTurkish},  {"fa", msFarsi}};
  for (const auto& r : kRows)
    if (lang == r.code) return r.row;
  return msEnglish;
}

void setWordsLocale(const std::string& Locale) {
  std::lock_guard<std::mutex> guard(gLocaleLock);
  gLocale = Locale;
  gLocaleInjected = !Locale.empty();
}
}  // namespace ie::detail

void IESetWord(uint8_t Language, uint8_t Index, const std::string& Text) {
  if (Language < IELanguageCount && Index < IEWordCount) loadedRows()[Language][Index] = Text;
}

std::string IEGetWord(uint8_t Index, TMsgLanguage Language) {
  if (Index >= IEWordCount) return "";
  int row = Language;
  if (Language == msSystem) row = ie::detail::languageOfLocale(systemLocale());
  if (row < 0 || row >= IELanguageCount) row = msEnglish;
  const auto& rows = loadedRows();
  const std::string& word = rows[size_t(row)][Index];
  return word.empty() ? rows[msEnglish][Index] : word;
}

void IEWordsLoadAll() {
  IEWordsLoadEnglish();
  IEWordsLoadItalian();
  IEWordsLoadGerman();
  IEWordsLoadSpanish();
  IEWordsLoadFrench();
  IEWordsLoadPortuguese();
  IEWordsLoadGreek();
  IEWordsLoadRussian();
  IEWordsLoadDutch();
  IEWordsLoadSwedish();
  IEWordsLoadPolish();
  IEWordsLoadJapanese();
  IEWordsLoadCzech();
  IEWordsLoadFinnish();
  IEWordsLoadFarsi();
  IEWordsLoadChinese();
  IEWordsLoadChineseTraditional();
  IEWordsLoadDanish();
  IEWordsLoadTurkish();
  IEWordsLoadKorean();
}

void IEWordsReload() {
  if (gWordsLoaded.load()) IEWordsLoadAll();
}
