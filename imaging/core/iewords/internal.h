#pragma once
// Shared by the language files: the form of a row and its loading.
#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/core/iewords.h"

namespace ie::detail {
// Every word of a row in index order; a row written with fewer or more words
// does not compile. nullptr leaves a word empty (it falls back to English).
using WordRow = std::array<const char*, IEWordCount>;

// The rows themselves, made (empty) on first use. The loaders write here directly: they fill the
// table on its first look-up.
std::array<TIEWordTable::Row, IELanguageCount>& wordRows();

// Every word of the row in index order.
inline void loadWords(TMsgLanguage row, const WordRow& words) {
  TIEWordTable::Row& texts = wordRows()[size_t(row)];
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i]) texts[i] = words[i];
}
}  // namespace ie::detail
