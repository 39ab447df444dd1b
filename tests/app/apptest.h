#pragma once
// Fixtures of the renamer tests: scratch folders, small files, and a model wired to a captured log,
// a fixed clock and scripted picture metadata.
#include <cstdint>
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

// A file system mounted for one test, in a mount namespace of the test process's own so that nothing
// outlives it: tmpfs of the given size ("16k"), or a read-only view of the folder itself when size is
// empty. Needs root; without it, or without a namespace of its own, make gives nothing and says why.
class Mount {
 public:
  static std::unique_ptr<Mount> make(const std::string& at, const std::string& size, std::string& why);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  explicit Mount(std::string at) : at_(std::move(at)) {}
  std::string at_;
};

// ---------------------------------------------------------------------------------------------
// Faults: what a run leaves of each picture when it is killed or fails halfway.

// Count copies of the sample photographs (camera files and the orientation series in turn, the damaged
// one left out) in Dir,
// named "pNNN_<sample>.jpg", each given a shooting date of its own (a minute apart from 1 January 2019
// 10:00) by the renamer's own date write-back. Returns their names.
// With RawEvery, every so many pictures have a camera raw file of the same shot beside them (same name,
// the raw kind's extension, the same date), as cameras that shoot RAW and JPEG write them.
std::vector<std::string> makeDatedPictures(const std::string& dir, int count, int rawEvery = 0);

// One picture of a run: where it is before the run and what it holds, and where it is once the run has
// done it and what it holds then (paths below the tree's root).
struct PictureFate {
  std::string before, beforeBytes, after, afterBytes;
};
// The fates of the checked rows of a model that has scanned the pictures below Root, as a run with the
// model's settings will place them; their done bytes are filled in by doneBytes after a run on a copy.
std::vector<PictureFate> plannedFates(const renamer::Model& model, const std::string& root);
void doneBytes(std::vector<PictureFate>& fates, const std::string& root);

// The tree below Root against the fates: each picture must be untouched under its old name, complete under
// its new one, or (after a crash between the two) both, never anything else; a copy's source always stays.
// Besides them only temporary files may be there (counted apart). Failures name the file and what is wrong.
struct Classified {
  int untouched = 0, complete = 0, duplicates = 0, leftovers = 0;
  std::vector<std::string> failures;
};
Classified classify(const std::string& root, const std::vector<PictureFate>& fates, bool copies);
// The counts, and each failure on a line of its own.
std::string describe(const Classified& c);

// Which file is under a name and what it holds: a file replaced by a copy of itself is another file.
struct FileMark {
  uint64_t inode = 0;
  std::string bytes;
  bool operator==(const FileMark&) const = default;
};
// Every file below Root but temporary ones, by its path below Root.
std::map<std::string, FileMark> marksOf(const std::string& root);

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
