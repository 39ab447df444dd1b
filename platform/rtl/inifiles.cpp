/*
 * Keeps an INI file in memory as sections with their keys in file order, plus the lines that stand
 * before the first section. The constructor loads and parses the file; reads and writes then work
 * on memory alone, and changes reach the disk only through UpdateFile. Section and key names are
 * compared with SameText, so case does not matter. Comment lines and lines without '=' inside a
 * section are kept as raw keys, which lookups skip and GetStrings puts back in place.
 */
#include "platform/inifiles.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/streams.h"

TMemIniFile::TMemIniFile(const std::string& FileName) : fileName_(FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;  // missing or unreadable: empty
  std::ostringstream ss;
  ss << in.rdbuf();
  parse(ss.str());
}

void TMemIniFile::parse(const std::string& textIn) {
  std::string text = textIn;
  // Drops a UTF-8 byte order mark, which would otherwise stick to the first line and hide a
  // section header there.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  Clear();
  // Set anew at each header, the one place where this loop can add to sections_, so it does not
  // outlive a move of the elements.
  Section* cur = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const std::string t = Trim(line);
    // Blank lines are not stored; GetStrings puts its own between sections.
    if (t.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (t.front() == '[' && t.back() == ']') {
      // A header that repeats an earlier name continues that section, so its keys are merged into
      // the first one.
      cur = &sectionFor(t.substr(1, t.size() - 2));
    } else if (!cur) {
      preamble_.push_back(line);
    } else {
      const size_t eq = line.find('=');
      if (t.front() == ';' || t.front() == '#' || eq == std::string::npos) {
        cur->keys.push_back(Key{line, "", true});
      } else {
        // The name is trimmed but the value is not, and the split is at the first '='. "a = b=c"
        // gives the name "a" and the value " b=c".
        cur->keys.push_back(Key{Trim(line.substr(0, eq)), line.substr(eq + 1), false});
      }
    }
    if (end == text.size()) break;
  }
}

const TMemIniFile::Section* TMemIniFile::findSection(const std::string& name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

// Adds the section if it is absent, so writing to an unknown section creates it. Reading uses
// findSection, which leaves the list alone.
TMemIniFile::Section& TMemIniFile::sectionFor(const std::string& name) {
  for (auto& s : sections_)
    if (SameText(s.name, name)) return s;
  sections_.push_back(Section{name, {}});
  return sections_.back();
}

std::string TMemIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) const {
  if (const auto* s = findSection(Section))
    for (const Key& k : s->keys)
      if (!k.raw && SameText(k.name, Ident)) return k.value;
  return Default;
}

int TMemIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) const {
  return StrToIntDef(Trim(ReadString(Section, Ident, "")), Default);
}

// Expects a number: "0" is false and any other integer is true, while a word such as "yes" does
// not parse and gives Default.
bool TMemIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  int v = 0;
  if (!TryStrToInt(Trim(ReadString(Section, Ident, "")), v)) return Default;
  return v != 0;
}

// Replaces the value of the first matching key where it stands, keeping the order of the file; a
// new key goes to the end of its section.
void TMemIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  auto& s = sectionFor(Section);
  for (Key& k : s.keys)
    if (!k.raw && SameText(k.name, Ident)) {
      k.value = Value;
      return;
    }
  s.keys.push_back(Key{Ident, Value, false});
}

void TMemIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
  WriteString(Section, Ident, IntToStr(Value));
}

void TMemIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

bool TMemIniFile::SectionExists(const std::string& Section) const { return findSection(Section) != nullptr; }

bool TMemIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  if (const auto* s = findSection(Section))
    for (const Key& k : s->keys)
      if (!k.raw && SameText(k.name, Ident)) return true;
  return false;
}

void TMemIniFile::ReadSection(const std::string& Section, TStrings& Idents) const {
  Idents.Clear();
  if (const auto* s = findSection(Section))
    for (const Key& k : s->keys)
      if (!k.raw) Idents.Add(k.name);
}

void TMemIniFile::ReadSections(TStrings& Sections) const {
  Sections.Clear();
  for (const Section& s : sections_) Sections.Add(s.name);
}

void TMemIniFile::EraseSection(const std::string& Section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it)
    if (SameText(it->name, Section)) {
      // The erase invalidates the iterator, so the loop has to be left at once.
      sections_.erase(it);
      return;
    }
}

void TMemIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  for (auto& s : sections_)
    if (SameText(s.name, Section))
      for (auto it = s.keys.begin(); it != s.keys.end(); ++it)
        if (!it->raw && SameText(it->name, Ident)) {
          s.keys.erase(it);
          return;
        }
}

void TMemIniFile::GetStrings(TStrings& lines) const {
  lines.Clear();
  for (const std::string& line : preamble_) lines.Add(line);
  for (size_t i = 0; i < sections_.size(); ++i) {
    // A blank line goes before each section, except a first section with nothing above it.
    if (i > 0 || !preamble_.empty()) lines.Add("");
    lines.Add("[" + sections_[i].name + "]");
    for (const Key& k : sections_[i].keys) lines.Add(k.raw ? k.name : k.name + "=" + k.value);
  }
}

// Replaces the whole content, because parse clears it first.
void TMemIniFile::SetStrings(const TStrings& lines) { parse(lines.Text()); }

void TMemIniFile::UpdateFile() {
  TStringList lines;
  GetStrings(lines);
  const std::string text = lines.Text();
  // Write beside the file and rename over it, so a failed write never leaves half a settings file.
  // The new file keeps the old one's permissions (a new one gets the usual ones, not a temporary's 0600).
  const std::string dir = ExtractFilePath(ExpandFileName(fileName_));
  // Created in the target's own directory, since rename cannot move a file across file systems.
  const std::string tmp = UniqueFileName(dir, ".ini-", ".tmp");
  try {
    TFileStream f(tmp, fmCreate);
    struct stat old {};
    if (::stat(fileName_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(f.Handle(), old.st_mode & 07777);
    f.WriteBuffer(text.data(), int64_t(text.size()));
    // Checked before the rename, so a write that fails at this stage leaves the old file in place.
    if (!f.Flush()) throw EFCreateError("Cannot write \"" + fileName_ + "\". " + SysErrorMessage(errno));
  } catch (...) {
    DeleteFile(tmp);
    throw;
  }
  if (std::rename(tmp.c_str(), fileName_.c_str()) != 0) {
    // Saved first, because DeleteFile may change errno before the message is built.
    const int err = errno;
    DeleteFile(tmp);
    throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + SysErrorMessage(err));
  }
}
