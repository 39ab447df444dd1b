#pragma once
// Several formats on the clipboard at once, as one opening of the Windows clipboard with a
// SetClipboardData call per format: a program's own format beside plain text, so that other
// programs paste the text and the program itself pastes its richer data.
#include <cstdint>
#include <vector>

#include "platform/dialogs.h"

struct TClipboardItem {
  // CF_TEXT (Data: the text as UTF-8, no terminator) or a format of RegisterClipboardFormat.
  TClipboardFormat Format = CF_TEXT;
  std::vector<uint8_t> Data;
};

// Empties the clipboard and puts every item on it together.
void SetClipboardItems(const std::vector<TClipboardItem>& Items);

// The edit messages that cut, copy and paste the selection.
constexpr UINT WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302;
