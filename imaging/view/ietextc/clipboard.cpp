// The clipboard: the selection as plain text (line feeds as CR LF) beside "VARADIV TEXTMEMO",
// the characters with their formats.
//
// The Windows clipboard could be held by another program, hence retries when opening it; the
// toolkit's clipboard is always there, so each operation runs once.
#include <algorithm>

#include "imaging/view/ietextc/internal.h"
#include "platform/bytereader.h"
#include "platform/clipboarditems.h"
#include "platform/sysutils.h"

namespace {
// The text memo record: the n characters, a zero byte, then the n formats in order.
struct MemoClip {
  std::string chars;
  std::vector<TIETextFormat> formats;
};

// False for data that is not a whole record (another program may have put anything there).
bool readMemoClip(const std::vector<uint8_t>& data, MemoClip& out) {
  const auto zero = std::find(data.begin(), data.end(), uint8_t(0));
  if (zero == data.end()) return false;
  const size_t n = size_t(zero - data.begin());
  vep::detail::ByteReader in{std::span<const uint8_t>(data)};
  uint64_t need = 0;
  if (!in.skip(n + 1) || !vep::detail::checkedMul(n, TIETextFormat::kSize, need) || need > in.remaining())
    return false;
  out.chars.assign(data.begin(), zero);
  out.formats.clear();
  out.formats.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::span<const uint8_t> record;
    if (!in.bytes(TIETextFormat::kSize, record)) return false;
    out.formats.push_back(TIETextFormat::FromBytes(record.first<TIETextFormat::kSize>()));
  }
  return true;
}
}  // namespace

void TIETextControl::CopyToClipboard() {
  const int32_t n = CharCount();
  const int32_t lo = std::clamp(std::min(SelStart, SelStop), 0, n);
  const int32_t hi = std::clamp(std::max(SelStart, SelStop), 0, n);
  if (lo >= hi) return;
  std::string text;
  std::vector<uint8_t> memo;
  memo.reserve(size_t(hi - lo) * (TIETextFormat::kSize + 1) + 1);
  for (int32_t i = lo; i < hi; ++i) {
    const char c = Chars[size_t(i)];
    if (ie::detail::isLineFeed(c)) text += '\r';
    text += c;
    memo.push_back(uint8_t(c));
  }
  memo.push_back(0);
  for (int32_t i = lo; i < hi; ++i) {
    TIETextFormat f = CurrentFormat;
    GetCharFormat(i, f);
    const auto bytes = f.ToBytes();
    memo.insert(memo.end(), bytes.begin(), bytes.end());
  }
  // The toolkit's text is UTF-8; the bytes stay Windows-1252 characters.
  const std::string utf8 = Cp1252ToUtf8(text);
  SetClipboardItems({{CF_TEXT, std::vector<uint8_t>(utf8.begin(), utf8.end())},
                     {TClipboardFormat(ie::textClipboardFormat), std::move(memo)}});
}

void TIETextControl::PasteFromClipboard() {
  TClipboard* clip = Clipboard();
  MemoClip memo;
  if (ie::textClipboardFormat != 0 && clip->HasFormat(ie::textClipboardFormat) &&
      readMemoClip(clip->GetData(ie::textClipboardFormat), memo)) {
    for (size_t i = 0; i < memo.chars.size(); ++i) {
      CurrentFormat = memo.formats[i];
      InsertChar(memo.chars[i]);
    }
    return;
  }
  if (!clip->HasFormat(CF_TEXT)) return;
  // A zero byte would end the memo's zero-terminated text early wherever it is stored.
  for (const char c : ie::detail::textBytes(clip->AsText()))
    if (c != '\r' && c != '\0') InsertChar(c);
}
