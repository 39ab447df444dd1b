/*
 * Sets up what the renamer tests run on and judges what a run leaves behind. Scratch trees are
 * filled with sample pictures, and a model is given a captured log and scripted metadata. For runs
 * that are cut short, the order matters: plannedFates records names and bytes before the run,
 * doneBytes adds the results from a finished run on a copy of the tree, and classify then compares
 * the interrupted tree with both. Paths are built as root + relative name throughout, so a root
 * must end in "/". The guard objects undo their folder, directory change or mount when they are
 * destroyed.
 */
#include "tests/app/apptest.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "platform/sysutils.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

namespace apptest {

ScratchDir::ScratchDir(const std::string& tag) : path_(vep::test::makeTempDir(tag) + "/") {}
ScratchDir::~ScratchDir() {
  // The error_code overloads keep the destructor from throwing. Rights are added to an entry
  // before increment steps into it, so a closed folder is opened in time to be walked.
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

// A file that cannot be opened reads as empty, just like an empty one; callers that must tell them
// apart check existence themselves, as classify does.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tree is often listed while a run works in it: a working file that goes between the listing and the
// look at it is passed over, and a folder that goes mid-walk starts the walk again. Names are taken from
// the walk's own paths, never resolved against the disk.
std::vector<std::string> listTree(const std::string& root) {
  const fs::path base(root);
  std::vector<std::string> out;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A broken walk may already have listed files, which the next attempt would list twice.
    out.clear();
    std::error_code ec;
    fs::recursive_directory_iterator it(base, ec), end;
    while (!ec && it != end) {
      // Kept apart from ec, so that a file which has just gone is skipped without ending the walk.
      std::error_code typeError;
      if (it->is_regular_file(typeError)) out.push_back(it->path().lexically_relative(base).string());
      it.increment(ec);
    }
    // After twenty broken walks the last partial list is returned; a root that does not exist
    // gives an empty one.
    if (!ec) break;
  }
  std::sort(out.begin(), out.end());
  return out;
}

void copySamplePhotos(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(vep::test::photosDir() + "/jpg"))
    if (e.is_regular_file()) {
      fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
      // The copy can take over a read-only mode from the sample, and the tests need to change it.
      fs::permissions(fs::path(dir) / e.path().filename(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
    }
}

CurrentDir::CurrentDir(const std::string& dir) {
  std::error_code ec;
  old_ = fs::current_path(ec).string();
  if (!ec) fs::current_path(dir, ec);
  // False when either step failed, and the destructor then leaves the current directory alone.
  entered_ = !ec;
}

CurrentDir::~CurrentDir() {
  std::error_code ec;
  if (entered_) fs::current_path(old_, ec);
}

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The exit status is dropped, so a command that fails silently looks like one that had nothing to
// print.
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

std::unique_ptr<Mount> Mount::make(const std::string& at, const std::string& size, std::string& why) {
  if (!vep::test::ownMountNamespace(why)) return nullptr;
  ForceDirectories(at);
  // Linux ignores MS_RDONLY on the call that creates a bind mount, so the read-only view takes a
  // second, remounting call.
  const bool mounted =
      size.empty() ? ::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                         ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0
                   : ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  // If the bind worked but the remount did not, the folder is still mounted, writable, and has to
  // be detached here because no Mount object will do it.
  if (!mounted) {
    why = "cannot mount " + at + ": " + SysErrorMessage(errno);
    ::umount2(at.c_str(), MNT_DETACH);
    return nullptr;
  }
  return std::unique_ptr<Mount>(new Mount(at));
}

// MNT_DETACH takes the mount out of the tree at once, even while a file on it is still open.
Mount::~Mount() { ::umount2(at_.c_str(), MNT_DETACH); }

std::vector<std::string> makeDatedPictures(const std::string& dir, int count, int rawEvery) {
  // Camera files and the orientation series in turn, so that a few of them hold both kinds.
  std::vector<fs::path> cameras, oriented, samples;
  for (const auto& e : fs::recursive_directory_iterator(vep::test::photosDir() + "/jpg"))
    if (e.is_regular_file() && e.path().extension() == ".jpg" && e.path().filename() != "corrupted.jpg")
      (e.path().parent_path().filename() == "orientation" ? oriented : cameras).push_back(e.path());
  // Directory order is unspecified; sorting gives the same pictures the same names on each run.
  std::sort(cameras.begin(), cameras.end());
  std::sort(oriented.begin(), oriented.end());
  // Cameras A, B, C and oriented X, Y give A, X, B, Y, C: the longer list runs on alone.
  for (size_t i = 0; i < std::max(cameras.size(), oriented.size()); ++i) {
    if (i < cameras.size()) samples.push_back(cameras[i]);
    if (i < oriented.size()) samples.push_back(oriented[i]);
  }
  const std::unique_ptr<renamer::PictureEditor> editor = renamer::NewJpegEditor();
  std::vector<std::string> names;
  // i counts attempts and made counts successes. A refused sample uses up an attempt but not a
  // number or a minute, and the cap of count * 2 ends the loop when too many are refused, so fewer
  // than count names can come back.
  for (int i = 0, made = 0; made < count && i < count * 2; ++i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "p%03d_", made + 1);
    const std::string name = prefix + samples[size_t(i) % samples.size()].filename().string();
    const std::string path = IncludeTrailingPathDelimiter(dir) + name;
    writeFile(path, readFile(samples[size_t(i) % samples.size()]));
    // made = 75 gives 11:15. The hour stays below 24 for up to 840 pictures.
    const TDateTime date = EncodeDateTimeParts(2019, 1, 1, 10 + made / 60, made % 60, 0, 0);
    std::string why;
    if (!editor->WriteDate(path, DateToYMDSep(":", date) + " " + TimeToHMS(date), why)) {
      DeleteFile(path);  // a sample the write-back refuses cannot take part
      continue;
    }
    names.push_back(name);
    // A camera that shoots RAW and JPEG writes its raw file beside the JPEG, under the same name.
    if (rawEvery > 0 && made % rawEvery == rawEvery - 1) {
      static const char* const kRaw[] = {"CanonRaw.cr2", "Nikon.nef", "FujiFilm.raf", "CanonRaw.cr3", "DNG.dng",
                                         "CanonRaw.crw"};
      // With rawEvery = 3, the pictures with made = 2, 5, 8 get a raw file, and made / 3 = 0, 1, 2
      // picks the kinds in turn, wrapping after the sixth.
      const std::string raw = kRaw[size_t(made / rawEvery) % std::size(kRaw)];
      const std::string rawName = name.substr(0, name.size() - ExtractFileExt(name).size()) + ExtractFileExt(raw);
      writeFile(IncludeTrailingPathDelimiter(dir) + rawName, readFile(vep::test::sourceDir() + "/tests/metadata/raw/" + raw));
      if (editor->WriteDate(IncludeTrailingPathDelimiter(dir) + rawName, DateToYMDSep(":", date) + " " + TimeToHMS(date), why))
        names.push_back(rawName);
    }
    ++made;
  }
  return names;
}

namespace {
// With root "/t/a/", "/t/a/x/p.jpg" becomes "x/p.jpg"; a path outside root comes back unchanged.
std::string below(const std::string& path, const std::string& root) {
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}
}  // namespace

std::vector<PictureFate> plannedFates(const renamer::Model& model, const std::string& root) {
  std::vector<PictureFate> fates;
  // Modes other than 2 and 3 count as 1, where a picture stays in its own folder; 2 and 3 place it
  // in Destination.
  const int mode = model.Config.Mode == 2 || model.Config.Mode == 3 ? model.Config.Mode : 1;
  for (const renamer::PhotoRow& row : model.Rows()) {
    if (!row.Checked) continue;
    PictureFate f;
    f.before = below(AddBackslash(row.Dir) + row.Name, root);
    // Has to be read before the run, which may move or rewrite the file.
    f.beforeBytes = readFile(root + f.before);
    f.after = below((mode == 1 ? AddBackslash(row.Dir) : AddBackslash(Trim(model.Config.Destination))) + row.NewName, root);
    fates.push_back(std::move(f));
  }
  return fates;
}

// Here root is the tree of the finished run, not the one to be classified. A result missing there
// leaves afterBytes empty.
void doneBytes(std::vector<PictureFate>& fates, const std::string& root) {
  for (PictureFate& f : fates) f.afterBytes = readFile(root + f.after);
}

Classified classify(const std::string& root, const std::vector<PictureFate>& fates, bool copies) {
  Classified c;
  std::set<std::string> known;
  for (const PictureFate& f : fates) {
    known.insert(f.before);
    known.insert(f.after);
    const bool hasOld = fs::exists(root + f.before), hasNew = fs::exists(root + f.after);
    const bool oldWhole = hasOld && readFile(root + f.before) == f.beforeBytes;
    // Empty afterBytes means there is no known result to compare with, so such a file never counts
    // as complete.
    const bool newWhole = hasNew && !f.afterBytes.empty() && readFile(root + f.after) == f.afterBytes;
    if (hasOld && !oldWhole) c.failures.push_back(f.before + ": changed under its old name");
    if (hasNew && !newWhole) c.failures.push_back(f.after + ": under its new name, but not as the run makes it");
    if (!hasOld && !hasNew) c.failures.push_back(f.before + ": lost");
    if (copies && !hasOld) c.failures.push_back(f.before + ": the source of a copy is gone");
    // Both names whole is the normal end of a copy, but for a move it means the run stopped before
    // the old name went. A picture whole under neither name is in no count, only in failures.
    if (oldWhole && newWhole)
      ++(copies ? c.complete : c.duplicates);
    else if (newWhole)
      ++c.complete;
    else if (oldWhole)
      ++c.untouched;
  }
  for (const std::string& file : listTree(root)) {
    if (known.count(file)) continue;
    if (IsTransferTempName(ExtractFileName(file)))
      ++c.leftovers;
    else
      c.failures.push_back(file + ": a file no picture explains");
  }
  return c;
}

std::string describe(const Classified& c) {
  std::string text = std::to_string(c.untouched) + " untouched, " + std::to_string(c.complete) + " complete, " +
                     std::to_string(c.duplicates) + " under both names, " + std::to_string(c.leftovers) +
                     " temporary files";
  for (const std::string& f : c.failures) text += "\n  " + f;
  return text;
}

std::map<std::string, FileMark> marksOf(const std::string& root) {
  std::map<std::string, FileMark> out;
  for (const std::string& file : listTree(root)) {
    if (IsTransferTempName(ExtractFileName(file))) continue;
    // Zeroed first, so a file that goes after the listing is marked with inode 0 and no bytes.
    struct stat st {};
    ::stat((root + file).c_str(), &st);
    out[file] = {uint64_t(st.st_ino), readFile(root + file)};
  }
  return out;
}

renamer::PictureFacts ScriptedReader::Read(const std::string& FullPath) {
  // Looked up without the folder, so files of the same name in different folders share one entry.
  auto it = facts_.find(ExtractFileName(FullPath));
  if (it != facts_.end()) return it->second;
  renamer::PictureFacts none;
  none.ErrStr = "Not an EXIF file";
  return none;
}

renamer::PictureFacts exifFacts(const std::string& make, const std::string& model, const std::string& date,
                                const std::string& orientation) {
  renamer::PictureFacts f;
  f.Read = f.ExifFound = f.Picture = true;
  f.ErrStr = "<none>";
  f.Make = make;
  f.Model = model;
  f.DatetimeOriginal = date;
  f.Orientation = orientation;
  return f;
}

LoggedModel::LoggedModel() {
  // The sink holds this object's address, so a LoggedModel must stay where it was built; a copy's
  // sink would still write to the first one's log.
  model.LogSink = [this](const renamer::LogRecord& r) { log.push_back(r); };
  model.EditorFactory = renamer::NewJpegEditor;
  model.Clock = [] { return EncodeDateTimeParts(2026, 12, 12, 9, 5, 7, 0); };
}

std::vector<std::string> LoggedModel::texts() const {
  std::vector<std::string> out;
  for (const auto& r : log) out.push_back(r.Blank ? "" : r.Text);
  return out;
}

// Blank records are left out here, while texts keeps them as "", so positions in the two lists do
// not match.
std::vector<std::string> LoggedModel::textsIn(TColor colour) const {
  std::vector<std::string> out;
  for (const auto& r : log)
    if (!r.Blank && r.Colour == colour) out.push_back(r.Text);
  return out;
}

// The whole text must be equal; a part of a line does not match.
bool LoggedModel::logged(const std::string& text) const {
  for (const auto& r : log)
    if (!r.Blank && r.Text == text) return true;
  return false;
}

void LoggedModel::script(std::map<std::string, renamer::PictureFacts> facts) {
  // The lambda owns a copy of the table and each reader gets another, so changing the caller's map
  // later has no effect; call script again before the model makes its reader.
  model.MetadataFactory = [facts] { return std::make_unique<ScriptedReader>(facts); };
}

}  // namespace apptest

// fontconfig keeps a cache for the life of the process once the window has drawn text; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
