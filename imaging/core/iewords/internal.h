#pragma once
// Shared by the language files: the words every translated row carries.
#include <cstddef>
#include <cstdint>

#include "imaging/core/iewords.h"

namespace ie::detail {
// Indexes of the words the parameters-preview dialog shows; each language file
// translates these, and a row's other words fall back to English.
inline constexpr uint8_t kDialogWords[] = {0,  1,  2,  3,  4,  5,  37, 38, 39, 40, 41, 42, 43,
                                           44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
                                           57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 120, 123};
inline constexpr size_t kDialogWordCount = sizeof kDialogWords;
using DialogWords = const char* const[kDialogWordCount];

// One IESetWord per word, in index order; nullptr leaves a word empty.
inline void loadDialogWords(TMsgLanguage row, const DialogWords& words) {
  for (size_t i = 0; i < kDialogWordCount; ++i)
    if (words[i]) IESetWord(row, kDialogWords[i], words[i]);
}
}  // namespace ie::detail
