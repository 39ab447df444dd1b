#pragma once
// TMemIniFile: an ini file held in memory, written back by UpdateFile.
#include <string>
#include <vector>

#include "platform/classes.h"

class TMemIniFile : public TObject {
 public:
  // A missing or unreadable file reads as empty.
  explicit TMemIniFile(const std::string& FileName);
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
  // A value that is not a number reads as Default.
  int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
  // "0" is false, any other number is true; a non-numeric value reads as Default.
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);  // "1" / "0"

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  void ReadSection(const std::string& Section, TStrings& Idents) const;
  void ReadSections(TStrings& Sections) const;
  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);
  void Clear() {
    preamble_.clear();
    sections_.clear();
  }
  // Writes the whole file (UTF-8); raises EFCreateError when it cannot be written.
  void UpdateFile();
  void SetStrings(const TStrings& lines);
  void GetStrings(TStrings& lines) const;

 private:
  struct Key {
    std::string name, value;
    bool raw = false;  // a comment or other line kept as it stood
  };
  struct Section {
    std::string name;
    std::vector<Key> keys;
  };
  const Section* findSection(const std::string& name) const;
  Section& sectionFor(const std::string& name);
  void parse(const std::string& text);
  std::string fileName_;
  std::vector<std::string> preamble_;  // lines before the first section, written back as they stood
  std::vector<Section> sections_;
};
