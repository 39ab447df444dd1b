// Shots: the files of one picture taken, kept together. A camera that writes a raw file and a JPEG of
// each picture names them alike but for the extension (IMG_0006.NEF, IMG_0006.JPG); editing programs put
// a sidecar beside them (IMG_0006.xmp, or IMG_0006.NEF.xmp after the file it describes), and some cameras
// a voice memo (IMG_0006.wav). The rule names the pictures of a shot with one stem; a file with no date
// of its own takes that stem from them, and a run places a shot's files together or not at all.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/X95.h"
#include "app/fmainvep/renamer.h"
#include "app/fmainvep/shotnames.h"

namespace renamer {

using shotnames::baseOf;
using shotnames::extensionOf;
using shotnames::keyOf;
using shotnames::lowerKeyOf;

namespace {
// The new name without the extension the file had: the stem the rule gave it (year folder included).
std::string_view newBaseOf(const PhotoRow& row) { return shotnames::newBaseOf(row.Name, row.NewName); }

// The dated pictures a file without a date of its own goes by.
struct Partners {
  int named = -1;          // the one whose whole name is this file's name before its extension (IMG_0006.NEF)
  std::vector<int> alike;  // those of this name but for their extension
};

// The partners of the rows asked for (Wanted), among the rows with a date of their own (and, for the one
// a file is named after, the pictures without one), by their names as they are or in lower case. Only
// the names asked for are looked up: most folders hold few such files.
void findPartners(const std::vector<PhotoRow>& rows, const std::vector<int>& wanted, bool lower,
                  std::vector<Partners>& out) {
  auto key = [lower](const std::string& dir, std::string_view name) {
    return lower ? lowerKeyOf(dir, name) : keyOf(dir, name);
  };
  std::unordered_map<std::string, std::vector<int>> asking;  // by the name they go by: the rows asking
  for (int i : wanted) asking[key(rows[size_t(i)].Dir, baseOf(rows[size_t(i)].Name))].push_back(i);
  for (int j = 0; j < int(rows.size()); ++j) {
    const PhotoRow& r = rows[size_t(j)];
    if (!r.OwnDate && !r.Picture) continue;
    if (const auto it = asking.find(key(r.Dir, r.Name)); it != asking.end())
      for (int i : it->second)
        if (out[size_t(i)].named < 0 && i != j) out[size_t(i)].named = j;
    if (!r.OwnDate) continue;
    if (const auto it = asking.find(key(r.Dir, baseOf(r.Name))); it != asking.end())
      for (int i : it->second) out[size_t(i)].alike.push_back(j);
  }
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}
}  // namespace

void Model::linkShots(std::vector<std::pair<int, std::string>>& provisional) {
  const int count = int(rows_.size());
  // Which rows a filter rejected, kept aside in case their shot passes: their line.
  std::vector<int> aside(size_t(count), -1);
  for (size_t k = 0; k < provisional.size(); ++k) aside[size_t(provisional[k].first)] = int(k);
  // The pictures among them first: a sidecar may be named after one (IMG_0006.NEF.xmp after a cut
  // IMG_0006.NEF), and goes where it goes.
  std::vector<int> undated;
  for (bool pictures : {true, false})
    for (int i = 0; i < count; ++i)
      if (!rows_[size_t(i)].OwnDate && rows_[size_t(i)].Picture == pictures && !baseOf(rows_[size_t(i)].Name).empty())
        undated.push_back(i);
  // Most folders: every picture dated, none kept aside.
  if (undated.empty() && provisional.empty()) return;

  // The shots of the dated pictures: one folder, one name but for the extension, one new stem; each shot
  // numbered by its first row.
  std::vector<int> shotOf(size_t(count), -1);
  {
    std::unordered_map<std::string, int> first;
    for (int i = 0; i < count; ++i) {
      const PhotoRow& r = rows_[size_t(i)];
      if (!r.OwnDate) continue;
      std::string key = lowerKeyOf(r.Dir, baseOf(r.Name));
      key.append(1, '\0').append(newBaseOf(r));
      shotOf[size_t(i)] = first.emplace(std::move(key), i).first->second;
    }
  }
  // A file without a date of its own goes with the dated pictures of its name, as it is or, where there is
  // none, in any case; with the one it is named after (IMG_0006.NEF.xmp), or with those of its name but for
  // the extension as long as the rule names them alike. It takes its name from them, and a picture (a raw
  // file whose date cannot be read) their corrected date too.
  std::vector<Partners> partners(static_cast<size_t>(count));
  findPartners(rows_, undated, false, partners);
  std::vector<int> unmatched;
  for (int i : undated)
    if (partners[size_t(i)].named < 0 && partners[size_t(i)].alike.empty()) unmatched.push_back(i);
  if (!unmatched.empty()) findPartners(rows_, unmatched, true, partners);
  std::vector<int> from(size_t(count), -1);  // the partner it takes its name from
  std::vector<bool> namedAfter(size_t(count), false);  // … as the file it is named after
  std::vector<std::string> apart(static_cast<size_t>(count));  // why it goes with none of its partners
  for (int i : undated) {
    const Partners& p = partners[size_t(i)];
    if (p.named >= 0) {
      from[size_t(i)] = p.named;
      namedAfter[size_t(i)] = true;
    } else if (!p.alike.empty()) {
      const std::string_view newBase = newBaseOf(rows_[size_t(p.alike.front())]);
      bool alike = true;
      std::vector<std::string> names;
      for (int j : p.alike) {
        alike = alike && newBaseOf(rows_[size_t(j)]) == newBase;
        names.push_back(rows_[size_t(j)].Name);
      }
      if (alike)
        from[size_t(i)] = p.alike.front();
      else
        apart[size_t(i)] = "Warning : " + rows_[size_t(i)].Name + " keeps its name: the pictures of its name (" +
                           listed(names) + ") have different dates, so it goes with none of them.";
    }
    if (from[size_t(i)] >= 0) shotOf[size_t(i)] = shotOf[size_t(from[size_t(i)])];
  }

  // The filters decide for a shot as a whole: when one of its dated pictures passes them, its other files
  // come with it. A file that goes with no shot stands on its own.
  std::vector<bool> passes(size_t(count), false);
  for (int i = 0; i < count; ++i)
    if (rows_[size_t(i)].OwnDate && aside[size_t(i)] < 0) passes[size_t(shotOf[size_t(i)])] = true;
  std::vector<bool> keep(static_cast<size_t>(count));
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const int shot = shotOf[size_t(i)];
    keep[size_t(i)] = shot >= 0 ? bool(passes[size_t(shot)]) : aside[size_t(i)] < 0;
    if (!keep[size_t(i)] && aside[size_t(i)] >= 0) lines.push_back(std::move(provisional[size_t(aside[size_t(i)])].second));
    if (keep[size_t(i)] && !apart[size_t(i)].empty()) lines.push_back(std::move(apart[size_t(i)]));
  }
  // Their names, the pictures' first.
  for (int i : undated) {
    if (!keep[size_t(i)] || from[size_t(i)] < 0) continue;
    const PhotoRow& partner = rows_[size_t(from[size_t(i)])];
    PhotoRow& r = rows_[size_t(i)];
    const std::string newName = shotnames::followerNewName(r.Name, partner.Name, partner.NewName, namedAfter[size_t(i)]);
    const std::string corrected = r.Picture ? partner.CorrectedDate : r.CorrectedDate;
    if (newName == r.NewName && corrected == r.CorrectedDate) continue;
    r.NewName = newName;
    r.CorrectedDate = corrected;
    if (View.RowChanged) View.RowChanged(i);
    SetRowChecked(i, newName != r.Name);
  }
  // The rows that go with no shot that passed, and that a filter rejected, leave the list.
  for (int i = count - 1; i >= 0; --i) {
    if (keep[size_t(i)]) continue;
    if (rows_[size_t(i)].Checked) --checkedCount_;
    rows_.erase(rows_.begin() + i);
    if (View.RowDeleted) View.RowDeleted(i);
  }
  for (const std::string& line : lines)
    if (!line.empty()) LogLine(line, kLogInfo);
}

std::vector<int> Model::shotOfRows() const {
  // Rows of one folder, one name but for the extension (in any case) and one new stem; a file named after
  // another (IMG_0006.NEF.xmp after IMG_0006.NEF) with that file's shot, while it takes that file's new
  // name. Each shot numbered by its first row.
  const int count = int(rows_.size());
  std::vector<int> shot(size_t(count), -1);
  std::unordered_map<std::string, int> first, byName;
  for (int i = 0; i < count; ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    std::string key = lowerKeyOf(r.Dir, baseOf(r.Name));
    key.append(1, '\0').append(newBaseOf(r));
    shot[size_t(i)] = first.emplace(std::move(key), i).first->second;
    byName.emplace(lowerKeyOf(r.Dir, r.Name), i);
  }
  for (int i = 0; i < count; ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    if (r.OwnDate) continue;
    const auto it = byName.find(lowerKeyOf(r.Dir, baseOf(r.Name)));
    if (it != byName.end() && r.NewName == rows_[size_t(it->second)].NewName + std::string(extensionOf(r.Name)))
      shot[size_t(i)] = shot[size_t(it->second)];
  }
  return shot;
}

std::vector<std::vector<int>> Model::checkedShots() const {
  // In the list order of their first file.
  const std::vector<int> shotOf = shotOfRows();
  std::vector<std::vector<int>> shots;
  std::unordered_map<int, size_t> at;
  for (int i = 0; i < int(rows_.size()); ++i) {
    if (!rows_[size_t(i)].Checked) continue;
    const auto [it, fresh] = at.emplace(shotOf[size_t(i)], shots.size());
    if (fresh) shots.emplace_back();
    shots[it->second].push_back(i);
  }
  return shots;
}

std::vector<std::string> Model::splitShots(int mode) const {
  // The unchecked files of shots whose other files run, that the run would have renamed with them.
  const std::vector<int> shotOf = shotOfRows();
  std::vector<bool> runs(rows_.size(), false);
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Checked) runs[size_t(shotOf[i])] = true;
  std::vector<std::vector<std::string>> staying(rows_.size());
  std::vector<int> order;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const PhotoRow& r = rows_[i];
    const size_t shot = size_t(shotOf[i]);
    if (r.Checked || !runs[shot] || r.NewName == r.Name) continue;
    if (staying[shot].empty()) order.push_back(int(shot));
    staying[shot].push_back(r.Name);
  }
  const char* done = mode == 2 ? "copied" : mode == 3 ? "moved" : "renamed";
  std::vector<std::string> lines;
  for (int shot : order) {
    const std::vector<std::string>& names = staying[size_t(shot)];
    const bool one = names.size() == 1;
    lines.push_back("Warning : " + listed(names) + (one ? " stays as it is (unchecked)" : " stay as they are (unchecked)") +
                    " while the other files of " + (one ? "its" : "their") + " shot are " + done + ": the shot splits.");
  }
  return lines;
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
