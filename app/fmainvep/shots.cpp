// Shots: the files of one picture taken, kept together. A camera that writes a raw file and a JPEG of
// each picture names them alike but for the extension (IMG_0006.NEF, IMG_0006.JPG); editing programs put
// a sidecar beside them (IMG_0006.xmp, or IMG_0006.NEF.xmp after the file it describes), and some cameras
// a voice memo (IMG_0006.wav). The rule names the pictures of a shot with one stem; a file with no date
// of its own takes that stem from them, and a run places a shot's files together or not at all.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "platform/files.h"

namespace renamer {

namespace {
// The extension with its dot ("" when none) and the name before it.
std::string extensionOf(const std::string& name) { return ExtractFileExt(name); }
std::string baseOf(const std::string& name) { return name.substr(0, name.size() - extensionOf(name).size()); }

// The new name without the extension the file had: the stem the rule gave it (year folder included).
std::string newBaseOf(const PhotoRow& row) {
  const std::string ext = extensionOf(row.Name);
  const std::string& to = row.NewName;
  if (to.size() >= ext.size() && to.compare(to.size() - ext.size(), ext.size(), ext) == 0)
    return to.substr(0, to.size() - ext.size());
  return to;
}

std::string keyOf(const std::string& dir, const std::string& name) { return dir + '\0' + name; }
}  // namespace

void Model::linkSidecars(std::vector<std::pair<int, std::string>>& provisional) {
  // The names the files without a date of their own go by (folder, name without extension); most folders
  // hold none, and a few files of this kind among many pictures cost few lookups.
  struct Partners {
    int named = -1;            // the dated picture whose whole name this is (IMG_0006.NEF for IMG_0006.NEF.xmp)
    std::vector<int> alike;    // the dated pictures of this name but for their extension
  };
  using Key = std::pair<std::string_view, std::string_view>;
  std::map<Key, Partners> wanted;
  auto baseView = [](const std::string& name) { return std::string_view(name).substr(0, name.size() - ExtractFileExt(name).size()); };
  for (const PhotoRow& r : rows_)
    if (!r.OwnDate && !baseView(r.Name).empty()) wanted.emplace(Key(r.Dir, baseView(r.Name)), Partners());
  if (!wanted.empty())
    for (int i = 0; i < int(rows_.size()); ++i) {
      const PhotoRow& r = rows_[size_t(i)];
      if (!r.OwnDate) continue;
      if (const auto it = wanted.find(Key(r.Dir, r.Name)); it != wanted.end()) it->second.named = i;
      if (const auto it = wanted.find(Key(r.Dir, baseView(r.Name))); it != wanted.end()) it->second.alike.push_back(i);
    }
  std::vector<bool> linked(rows_.size(), false);
  for (int i = 0; i < int(rows_.size()) && !wanted.empty(); ++i) {
    PhotoRow& r = rows_[size_t(i)];
    if (r.OwnDate || baseView(r.Name).empty()) continue;
    const Partners& p = wanted.at(Key(r.Dir, baseView(r.Name)));
    const std::string ext = extensionOf(r.Name);
    std::string newName;
    if (p.named >= 0) {
      newName = rows_[size_t(p.named)].NewName + ext;
    } else if (!p.alike.empty()) {
      // Only while the rule names them alike.
      std::string newBase = newBaseOf(rows_[size_t(p.alike.front())]);
      for (int j : p.alike)
        if (newBaseOf(rows_[size_t(j)]) != newBase) newBase.clear();
      if (!newBase.empty()) newName = newBase + ext;
    }
    if (newName.empty()) continue;
    linked[size_t(i)] = true;
    if (newName == r.NewName) continue;
    r.NewName = newName;
    if (View.RowChanged) View.RowChanged(i);
    SetRowChecked(i, newName != r.Name);
  }
  // Rows kept only in case they went with a shot: those that do not are rejected now, as the scan would
  // have rejected them.
  for (auto it = provisional.rbegin(); it != provisional.rend(); ++it) {
    const int i = it->first;
    if (linked[size_t(i)]) continue;
    if (rows_[size_t(i)].Checked) --checkedCount_;
    rows_.erase(rows_.begin() + i);
    if (View.RowDeleted) View.RowDeleted(i);
  }
  for (const auto& [row, line] : provisional)
    if (!line.empty() && !linked[size_t(row)]) LogLine(line, kLogInfo);
}

std::vector<std::vector<int>> Model::checkedShots() const {
  // Checked rows of one folder, one name but for the extension and one new stem; a file named after
  // another (IMG_0006.NEF.xmp after IMG_0006.NEF) goes with that file's shot. In the list order of their
  // first file.
  std::vector<std::string> keys(rows_.size());
  std::map<std::string, int> checkedByName;
  for (int i = 0; i < int(rows_.size()); ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    if (!r.Checked) continue;
    keys[size_t(i)] = keyOf(r.Dir, baseOf(r.Name)) + '\0' + newBaseOf(r);
    checkedByName[keyOf(r.Dir, r.Name)] = i;
  }
  for (int i = 0; i < int(rows_.size()); ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    if (!r.Checked || r.OwnDate) continue;
    const auto it = checkedByName.find(keyOf(r.Dir, baseOf(r.Name)));
    if (it != checkedByName.end() && r.NewName == rows_[size_t(it->second)].NewName + extensionOf(r.Name))
      keys[size_t(i)] = keys[size_t(it->second)];
  }
  std::vector<std::vector<int>> shots;
  std::map<std::string, size_t> shotOf;
  for (int i = 0; i < int(rows_.size()); ++i) {
    if (!rows_[size_t(i)].Checked) continue;
    const auto [at, fresh] = shotOf.emplace(keys[size_t(i)], shots.size());
    if (fresh) shots.emplace_back();
    shots[at->second].push_back(i);
  }
  return shots;
}

std::string Model::shotSummary(const std::vector<std::vector<int>>& shots) const {
  // Kinds by extension, in lower case, in the order they first come.
  std::vector<std::pair<std::string, int>> kinds;
  int files = 0;
  for (const std::vector<int>& shot : shots)
    for (int i : shot) {
      std::string ext = LowerCase(extensionOf(rows_[size_t(i)].Name));
      if (ext.empty()) ext = "without extension";
      const auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == ext; });
      if (it == kinds.end())
        kinds.emplace_back(ext, 1);
      else
        ++it->second;
      ++files;
    }
  std::string text = "The run holds " + IntToStr(int(shots.size())) + (shots.size() == 1 ? " shot of " : " shots of ") +
                     IntToStr(files) + (files == 1 ? " file:" : " files:");
  for (size_t k = 0; k < kinds.size(); ++k)
    text += (k ? ", " : " ") + IntToStr(kinds[k].second) + " " + kinds[k].first;
  return text;
}

}  // namespace renamer
