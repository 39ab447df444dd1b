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

bool isPicture(const PhotoRow& row) { return row.OwnDate || row.Picture; }

// The pictures a file goes by.
struct Partners {
  int named = -1;          // the one whose whole name is this file's name before its extension (IMG_0006.NEF)
  bool namedExactly = false;
  std::vector<int> alike;  // those of this name but for their extension
  bool alikeExactly = false;
};

// The partners of the rows asked for (Wanted) among the rows Among that Candidate accepts, by their names as
// they are or, for a row without a partner of the same case, in lower case, each at its row less Low (the
// first row that can be asked for). Only the names asked for are looked up: most folders hold few such files.
template <class Candidate>
std::vector<Partners> findPartners(const std::vector<PhotoRow>& rows, const std::vector<int>& among,
                                   const std::vector<int>& wanted, Candidate candidate, int low) {
  std::vector<Partners> out(rows.size() - size_t(low));
  auto at = [low](int i) { return size_t(i - low); };
  for (bool lower : {false, true}) {
    auto key = [lower](const std::string& dir, std::string_view name) {
      return lower ? lowerKeyOf(dir, name) : keyOf(dir, name);
    };
    std::unordered_map<std::string, std::vector<int>> asking;  // by the name they go by: the rows asking
    for (int i : wanted)
      if (!lower || (out[at(i)].named < 0 && out[at(i)].alike.empty()))
        asking[key(rows[size_t(i)].Dir, baseOf(rows[size_t(i)].Name))].push_back(i);
    if (asking.empty()) break;
    for (int j : among) {
      const PhotoRow& r = rows[size_t(j)];
      if (!isPicture(r)) continue;
      if (const auto it = asking.find(key(r.Dir, r.Name)); it != asking.end())
        for (int i : it->second)
          if (out[at(i)].named < 0 && i != j && candidate(j)) {
            out[at(i)].named = j;
            out[at(i)].namedExactly = !lower;
          }
      if (const auto it = asking.find(key(r.Dir, baseOf(r.Name))); it != asking.end())
        for (int i : it->second)
          if (i != j && candidate(j)) {
            out[at(i)].alike.push_back(j);
            out[at(i)].alikeExactly = !lower;
          }
    }
  }
  return out;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}
}  // namespace

std::vector<std::pair<int, std::string>> Model::linkShots(std::vector<std::pair<int, std::string>>& provisional,
                                                          const std::vector<int>& linked) {
  // The rows from the first linked one on, which the scan has just added (those of one folder): the rows
  // before them are settled, and not looked at again for each folder.
  const int low = linked.empty() ? int(rows_.size()) : linked.front();
  const int count = int(rows_.size()) - low;
  auto at = [low](int i) { return size_t(i - low); };
  // Which rows a filter rejected, kept aside in case their shot passes: their line.
  std::vector<int> aside(size_t(count), -1);
  for (size_t k = 0; k < provisional.size(); ++k) aside[at(provisional[k].first)] = int(k);
  // The pictures without a date of their own (a raw file cut short, a JPEG whose dates were taken out),
  // the raw files first: one makes the pictures of its name a shot, that the others then go with; and the
  // files that are no pictures (sidecars, voice memos).
  std::vector<int> undated, others;
  for (bool raw : {true, false})
    for (int i : linked) {
      const PhotoRow& r = rows_[size_t(i)];
      if (r.OwnDate || baseOf(r.Name).empty() || (r.Picture && r.Raw != raw) || (!r.Picture && raw)) continue;
      (r.Picture ? undated : others).push_back(i);
    }
  // Most folders: no file shares its name with another, or every picture is dated, none kept aside.
  if (undated.empty() && others.empty() && provisional.empty()) return {};

  // Each file's shot, numbered by its first row; each file its own until it joins one.
  std::vector<int> shotOf(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) shotOf[size_t(i)] = low + i;
  // The dated pictures of one folder, one name but for the extension and one new stem are one shot where
  // a camera raw file is among them: a camera's RAW and JPEG. Two JPEGs of one name (an original and an
  // exported copy) are pictures of their own.
  std::vector<int> group(size_t(count), -1);
  std::vector<bool> rawGroup(size_t(count), false);
  {
    std::unordered_map<std::string, int> first;
    for (int i : linked) {
      const PhotoRow& r = rows_[size_t(i)];
      if (!r.OwnDate) continue;
      std::string key = lowerKeyOf(r.Dir, baseOf(r.Name));
      key.append(1, '\0').append(newBaseOf(r));
      group[at(i)] = first.emplace(std::move(key), i).first->second;
      if (r.Raw) rawGroup[at(group[at(i)])] = true;
    }
  }
  std::vector<int> from(size_t(count), -1);            // the picture a file takes its name from
  std::vector<bool> namedAfter(size_t(count), false);  // … as the file it is named after
  std::vector<std::string> lines(static_cast<size_t>(count));  // a kept row's line: why it goes with none

  // A picture without a date of its own goes with the dated pictures of its name (as it is or, where there
  // is none, in any case), or the one it is named after, when they are one shot with a raw file, or it is
  // one: it takes their stem and corrected date, so that the date step is asked of it and says what is
  // wrong with it. Otherwise it is a picture of its own, with no date.
  const std::vector<Partners> ofPictures =
      findPartners(rows_, linked, undated, [&](int j) { return rows_[size_t(j)].OwnDate; }, low);
  for (int i : undated) {
    const Partners& p = ofPictures[at(i)];
    std::vector<int> groups;
    for (int j : p.named >= 0 ? std::vector<int>{p.named} : p.alike)
      if (std::find(groups.begin(), groups.end(), group[at(j)]) == groups.end()) groups.push_back(group[at(j)]);
    const bool shot = rows_[size_t(i)].Raw ||
                      std::any_of(groups.begin(), groups.end(), [&](int g) { return bool(rawGroup[at(g)]); });
    if (!shot || groups.empty()) continue;
    if (groups.size() == 1) {
      from[at(i)] = p.named >= 0 ? p.named : p.alike.front();
      namedAfter[at(i)] = p.named >= 0;
      shotOf[at(i)] = groups.front();
      rawGroup[at(groups.front())] = true;
      continue;
    }
    std::vector<std::string> names;
    for (int j : p.alike) names.push_back(rows_[size_t(j)].Name);
    lines[at(i)] = "Warning : " + rows_[size_t(i)].Name + " keeps its name: the pictures of its name (" +
                   listed(names) + ") have different dates, so it goes with none of them.";
  }
  for (int i : linked)
    if (group[at(i)] >= 0 && rawGroup[at(group[at(i)])]) shotOf[at(i)] = group[at(i)];
  // The pictures' names, for the files that go by them.
  std::vector<std::string> newNames(static_cast<size_t>(count));
  auto nameOf = [&](int j) -> const std::string& {
    return newNames[at(j)].empty() ? rows_[size_t(j)].NewName : newNames[at(j)];
  };
  auto nameFrom = [&](int i) {
    const int partner = from[at(i)];
    return shotnames::followerNewName(rows_[size_t(i)].Name, rows_[size_t(partner)].Name, nameOf(partner),
                                      namedAfter[at(i)]);
  };
  for (int i : undated)
    if (from[at(i)] >= 0) newNames[at(i)] = nameFrom(i);

  // A file that is no picture goes by the pictures of its name, dated or not, whatever the file-date
  // option: with the one it is named after (IMG_0006.NEF.xmp), or with those of its name but for the
  // extension as long as they are named alike; otherwise it keeps its name, and says why. Only a file that
  // shares its name with no picture is a file of its own.
  const std::vector<Partners> ofOthers = findPartners(rows_, linked, others, [](int) { return true; }, low);
  std::vector<bool> follows(size_t(count), false);  // it goes by pictures of its name (or keeps its name)
  for (int i : others) {
    const Partners& p = ofOthers[at(i)];
    if (p.named < 0 && p.alike.empty()) continue;
    follows[at(i)] = true;
    if (p.named >= 0) {
      from[at(i)] = p.named;
      namedAfter[at(i)] = true;
    } else {
      auto newBase = [&](int j) { return shotnames::newBaseOf(rows_[size_t(j)].Name, nameOf(j)); };
      bool alike = true;
      std::vector<std::string> names, undatedNames;
      for (int j : p.alike) {
        alike = alike && newBase(j) == newBase(p.alike.front());
        names.push_back(rows_[size_t(j)].Name);
        if (from[at(j)] < 0 && rows_[size_t(j)].CorrectedDate == "????") undatedNames.push_back(names.back());
      }
      if (alike) {
        from[at(i)] = p.alike.front();
      } else {
        const std::string why = undatedNames.empty() ? "have different dates"
                                : "take different names (" + listed(undatedNames) +
                                      (undatedNames.size() == 1 ? " has no date)" : " have no date)");
        lines[at(i)] = "Warning : " + rows_[size_t(i)].Name + " keeps its name: the pictures of its name (" +
                       listed(names) + ") " + why + ", so it goes with none of them.";
        continue;
      }
    }
    newNames[at(i)] = nameFrom(i);
    shotOf[at(i)] = shotOf[at(from[at(i)])];
  }
  // Two files that would take one name (IMG_0201.xmp and img_0201.xmp beside IMG_0201.CR2): the one whose
  // name matches its pictures' in case goes with them, else the first; the other keeps its name.
  {
    std::unordered_map<std::string, int> taken;  // by folder and new name: the file that takes it
    for (bool exactly : {true, false})
      for (int i : others) {
        if (from[at(i)] < 0) continue;
        const Partners& p = ofOthers[at(i)];
        if ((p.named >= 0 ? p.namedExactly : p.alikeExactly) != exactly) continue;
        const auto [it, fresh] = taken.emplace(keyOf(rows_[size_t(i)].Dir, newNames[at(i)]), i);
        if (fresh) continue;
        lines[at(i)] = "Warning : " + rows_[size_t(i)].Name + " keeps its name: " +
                       rows_[size_t(it->second)].Name + " takes the new name " + newNames[at(i)] +
                       " they would both take with their shot.";
        from[at(i)] = -1;
        newNames[at(i)].clear();
        shotOf[at(i)] = i;
      }
  }

  // The filters decide for a shot as a whole: when one of its pictures passes them, dated or not, its other
  // files come with it. A shot without pictures (a file of its own) stands on its own.
  std::vector<bool> hasPicture(size_t(count), false), picturePasses(size_t(count), false);
  std::vector<bool> passes(size_t(count), false);
  for (int i : linked) {
    const size_t shot = at(shotOf[at(i)]);
    const bool passed = aside[at(i)] < 0;
    passes[shot] = passes[shot] || passed;
    if (!isPicture(rows_[size_t(i)])) continue;
    hasPicture[shot] = true;
    picturePasses[shot] = picturePasses[shot] || passed;
  }
  std::vector<bool> keep(static_cast<size_t>(count), true);
  std::vector<std::pair<int, std::string>> said;
  for (int i : linked) {
    const size_t shot = at(shotOf[at(i)]);
    keep[at(i)] = hasPicture[shot] ? bool(picturePasses[shot]) : bool(passes[shot]);
    if (keep[at(i)] && !lines[at(i)].empty())
      said.emplace_back(i, std::move(lines[at(i)]));
    else if (!keep[at(i)] && aside[at(i)] >= 0 && !provisional[size_t(aside[at(i)])].second.empty())
      said.emplace_back(i, std::move(provisional[size_t(aside[at(i)])].second));
  }
  // Their names and dates: a picture takes its shot's corrected date, a file that is no picture shows the
  // date of the shot it goes with, or none when it keeps its name.
  for (int i : linked) {
    if (!keep[at(i)]) continue;
    PhotoRow& r = rows_[size_t(i)];
    r.Sidecar = follows[at(i)];
    const bool follower = from[at(i)] >= 0;
    if (!follower && !follows[at(i)]) continue;
    const std::string newName = follower ? newNames[at(i)] : r.Name;
    const std::string corrected = follower ? rows_[size_t(from[at(i)])].CorrectedDate : std::string("????");
    const std::string original = r.Picture ? r.OriginalDate : std::string("???? ");
    if (newName == r.NewName && corrected == r.CorrectedDate && original == r.OriginalDate) continue;
    r.NewName = newName;
    r.CorrectedDate = corrected;
    r.OriginalDate = original;
    if (View.RowChanged) View.RowChanged(i);
    SetRowChecked(i, newName != r.Name);
  }
  // The rows that go with no shot that passed, and that a filter rejected, leave the list.
  for (auto row = linked.rbegin(); row != linked.rend(); ++row) {
    const int i = *row;
    if (keep[at(i)]) continue;
    if (rows_[size_t(i)].Checked) --checkedCount_;
    rows_.erase(rows_.begin() + i);
    if (View.RowDeleted) View.RowDeleted(i);
  }
  return said;
}

std::vector<int> Model::shotOfRows() const {
  // Rows of one folder, one name but for the extension (in any case) and one new stem are one shot where a
  // camera raw file is among them; otherwise each picture is a shot of its own, with the files that are no
  // pictures that go by it (its own name's case first). A file named after another (IMG_0006.NEF.xmp after
  // IMG_0006.NEF) goes with that file's shot, while it takes that file's new name. Each shot numbered by
  // its first row.
  const int count = int(rows_.size());
  std::vector<int> shot(size_t(count), -1);
  std::unordered_map<std::string, int> first, byName;
  std::vector<int> groupOf(static_cast<size_t>(count));
  std::vector<bool> raw(size_t(count), false);
  std::vector<std::vector<int>> pictures(static_cast<size_t>(count));  // a group's pictures, in list order
  for (int i = 0; i < count; ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    std::string key = lowerKeyOf(r.Dir, baseOf(r.Name));
    key.append(1, '\0').append(newBaseOf(r));
    const int g = first.emplace(std::move(key), i).first->second;
    groupOf[size_t(i)] = g;
    if (isPicture(r)) pictures[size_t(g)].push_back(i);
    if (isPicture(r) && r.Raw) raw[size_t(g)] = true;
    byName.emplace(lowerKeyOf(r.Dir, r.Name), i);
  }
  for (int i = 0; i < count; ++i) {
    const PhotoRow& r = rows_[size_t(i)];
    const int g = groupOf[size_t(i)];
    if (raw[size_t(g)] || pictures[size_t(g)].empty()) {
      shot[size_t(i)] = g;
    } else if (isPicture(r)) {
      shot[size_t(i)] = i;
    } else {
      const std::vector<int>& of = pictures[size_t(g)];
      const auto same =
          std::find_if(of.begin(), of.end(), [&](int j) { return baseOf(rows_[size_t(j)].Name) == baseOf(r.Name); });
      shot[size_t(i)] = same != of.end() ? *same : of.front();
    }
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
  // The unchecked files of shots whose other files run, that the run would have renamed with them, and
  // those taken off the list; in the order of the files, each removed one where it stood.
  const std::vector<int> shotOf = shotOfRows();
  std::vector<bool> runs(rows_.size(), false);
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Checked) runs[size_t(shotOf[i])] = true;
  struct Staying {
    int at;  // twice the row, or twice the row a removed file stood before, less one
    int shot;
    const std::string* name;
  };
  std::vector<Staying> staying;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const PhotoRow& r = rows_[i];
    if (!r.Checked && runs[size_t(shotOf[i])] && r.NewName != r.Name)
      staying.push_back({2 * int(i), shotOf[i], &r.Name});
  }
  for (const RemovedFile& f : removed_) {
    const auto running =
        std::find_if(f.Shot.begin(), f.Shot.end(), [&](int i) { return bool(runs[size_t(shotOf[size_t(i)])]); });
    if (running != f.Shot.end()) staying.push_back({2 * f.At - 1, shotOf[size_t(*running)], &f.Name});
  }
  std::stable_sort(staying.begin(), staying.end(), [](const Staying& a, const Staying& b) { return a.at < b.at; });
  std::vector<int> order;  // the shots, by their first file staying
  std::unordered_map<int, std::vector<std::string>> names;
  for (const Staying& s : staying) {
    std::vector<std::string>& of = names[s.shot];
    if (of.empty()) order.push_back(s.shot);
    of.push_back(*s.name);
  }
  const char* done = mode == 2 ? "copied" : mode == 3 ? "moved" : "renamed";
  std::vector<std::string> lines;
  for (int shot : order) {
    const std::vector<std::string>& of = names[shot];
    const bool one = of.size() == 1;
    lines.push_back("Warning : " + listed(of) + (one ? " stays as it is (unchecked)" : " stay as they are (unchecked)") +
                    " while the other files of " + (one ? "its" : "their") + " shot are " + done + ": the shot splits.");
  }
  return lines;
}

void Model::rememberRemoved(const std::vector<int>& shotOf, const std::vector<int>& stood,
                            std::vector<RemovedFile> gone) {
  // Where a row that stood at Old stands now, or the row that now stands where it stood.
  auto now = [&](int old) { return int(std::lower_bound(stood.begin(), stood.end(), old) - stood.begin()); };
  auto stillListed = [&](int old) {
    const size_t at = size_t(now(old));
    return at < stood.size() && stood[at] == old;
  };
  for (RemovedFile& f : removed_) {
    std::vector<int> shot;
    for (int old : f.Shot)
      if (stillListed(old)) shot.push_back(now(old));
    f.Shot = std::move(shot);
    f.At = now(f.At);
  }
  std::unordered_map<int, std::vector<int>> rowsOf;  // the rows still listed of each shot a file left
  for (const RemovedFile& f : gone) rowsOf.emplace(shotOf[size_t(f.At)], std::vector<int>());
  for (size_t at = 0; at < stood.size(); ++at)
    if (const auto it = rowsOf.find(shotOf[size_t(stood[at])]); it != rowsOf.end()) it->second.push_back(int(at));
  // In the order of the files: they were removed from the last.
  for (auto f = gone.rbegin(); f != gone.rend(); ++f) {
    f->Shot = rowsOf[shotOf[size_t(f->At)]];
    f->At = now(f->At);
    removed_.push_back(std::move(*f));
  }
  // A file whose shot has left the list whole stays with it: no run can split it.
  removed_.erase(std::remove_if(removed_.begin(), removed_.end(), [](const RemovedFile& f) { return f.Shot.empty(); }),
                 removed_.end());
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
