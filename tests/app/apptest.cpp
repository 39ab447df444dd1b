#include "tests/app/apptest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace apptest {

ScratchDir::ScratchDir(const std::string& tag) : path_(vep::test::makeTempDir(tag) + "/") {}
ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Read-only folders made by a test must not keep their contents alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> listTree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

void copySamplePhotos(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(vep::test::photosDir() + "/jpg"))
    if (e.is_regular_file()) {
      fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
      fs::permissions(fs::path(dir) / e.path().filename(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
    }
}

CurrentDir::CurrentDir(const std::string& dir) {
  std::error_code ec;
  old_ = fs::current_path(ec).string();
  if (!ec) fs::current_path(dir, ec);
  entered_ = !ec;
}

CurrentDir::~CurrentDir() {
  std::error_code ec;
  if (entered_) fs::current_path(old_, ec);
}

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

renamer::PictureFacts ScriptedReader::Read(const std::string& FullPath) {
  auto it = facts_.find(ExtractFileName(FullPath));
  if (it != facts_.end()) return it->second;
  renamer::PictureFacts none;
  none.ErrStr = "Not an EXIF file";
  return none;
}

renamer::PictureFacts exifFacts(const std::string& make, const std::string& model, const std::string& date,
                                const std::string& orientation) {
  renamer::PictureFacts f;
  f.Read = f.ExifFound = true;
  f.ErrStr = "<none>";
  f.Make = make;
  f.Model = model;
  f.DatetimeOriginal = date;
  f.Orientation = orientation;
  return f;
}

LoggedModel::LoggedModel() {
  model.LogSink = [this](const renamer::LogRecord& r) { log.push_back(r); };
  model.EditorFactory = renamer::NewJpegEditor;
  model.Clock = [] { return EncodeDateTimeParts(2026, 12, 12, 9, 5, 7, 0); };
}

std::vector<std::string> LoggedModel::texts() const {
  std::vector<std::string> out;
  for (const auto& r : log) out.push_back(r.Blank ? "" : r.Text);
  return out;
}

std::vector<std::string> LoggedModel::textsIn(TColor colour) const {
  std::vector<std::string> out;
  for (const auto& r : log)
    if (!r.Blank && r.Colour == colour) out.push_back(r.Text);
  return out;
}

bool LoggedModel::logged(const std::string& text) const {
  for (const auto& r : log)
    if (!r.Blank && r.Text == text) return true;
  return false;
}

void LoggedModel::script(std::map<std::string, renamer::PictureFacts> facts) {
  model.MetadataFactory = [facts] { return std::make_unique<ScriptedReader>(facts); };
}

}  // namespace apptest

// fontconfig keeps a cache for the life of the process once the window has drawn text; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
