#pragma once
// Fixtures of the renamer tests: scratch folders, small files, and a model wired to a captured log,
// a fixed clock and scripted picture metadata.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"

namespace apptest {

// A fresh folder (with a trailing "/"), removed with everything in it at the end of the test.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + rel; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);  // creates missing folders
std::string readFile(const std::string& path);
// Every regular file below root as a path relative to it, sorted.
std::vector<std::string> listTree(const std::string& root);
// Copies the shared sample JPEG files (top level of photos/jpg) into dir.
void copySamplePhotos(const std::string& dir);

// Makes a folder the current directory for the object's life (the renamer keeps "VEP.ini" there).
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;
  bool entered() const { return entered_; }

 private:
  std::string old_;
  bool entered_ = false;
};

// Independent tools used as oracles: whether one is installed, what a shell command writes to its
// standard output, a path quoted for the shell.
bool haveTool(const char* name);
std::string output(const std::string& command);
std::string quoted(const std::string& path);

// Metadata handed out by file name; files not in the table read as "no TAGS".
class ScriptedReader : public renamer::MetadataReader {
 public:
  explicit ScriptedReader(std::map<std::string, renamer::PictureFacts> facts) : facts_(std::move(facts)) {}
  renamer::PictureFacts Read(const std::string& FullPath) override;

 private:
  std::map<std::string, renamer::PictureFacts> facts_;
};
renamer::PictureFacts exifFacts(const std::string& make, const std::string& model, const std::string& date,
                                const std::string& orientation = "Normal");

struct LoggedModel {
  LoggedModel();
  renamer::Model model;
  std::vector<renamer::LogRecord> log;
  // Log texts (blank lines as "") in order.
  std::vector<std::string> texts() const;
  std::vector<std::string> textsIn(TColor colour) const;
  bool logged(const std::string& text) const;
  void script(std::map<std::string, renamer::PictureFacts> facts);
};

}  // namespace apptest
