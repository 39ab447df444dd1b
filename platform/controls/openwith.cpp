// The open-with chooser: the desktop's applications for a file's type, read from the desktop
// entries and mimeapps.list files of the XDG folders, a small window to pick one, and the start
// of the one picked.
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/internal.h"
#include "platform/dialogs.h"

namespace vep::testing {
std::function<int(const std::vector<TDesktopApplication>& Applications, const std::string& Target)> OpenWithHook;
std::function<bool(const std::vector<std::string>& CommandLine)> LaunchHook;
}  // namespace vep::testing

namespace {

// Desktop entries and mimeapps.list files are a few kilobytes; a larger file is not one.
constexpr qint64 kMaxEntryBytes = 1 << 20;

using Group = std::map<std::string, std::string>;
using Groups = std::map<std::string, Group>;

// The groups of a key file ("[Group]" lines, "Key=Value" lines, "#" comments). Keys keep their
// locale suffix ("Name[fr]"), so the plain key is the untranslated value.
Groups readKeyFile(const QString& path) {
  Groups groups;
  QFile file(path);
  if (file.size() > kMaxEntryBytes || !file.open(QIODevice::ReadOnly)) return groups;
  Group* current = nullptr;
  const QStringList lines = QString::fromUtf8(file.read(kMaxEntryBytes)).split('\n');
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      current = &groups[line.mid(1, line.size() - 2).toStdString()];
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (!current || eq <= 0) continue;
    // The first occurrence of a key counts.
    current->emplace(line.left(eq).trimmed().toStdString(), line.mid(eq + 1).trimmed().toStdString());
  }
  return groups;
}

std::string valueOf(const Group& g, const char* key) {
  auto it = g.find(key);
  return it == g.end() ? std::string() : it->second;
}

// The escapes of a string value: \s \n \t \r and \\.
std::string unescapeString(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += v[i]; break;
    }
  }
  return out;
}

// A list value: items ended by ';', "\;" standing for a semicolon inside an item.
std::vector<std::string> listOf(const std::string& v) {
  std::vector<std::string> items;
  std::string item;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
      item += ';';
      ++i;
    } else if (v[i] == ';') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += v[i];
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

QStringList xdgDirs(const char* homeVar, const QString& homeDefault, const char* dirsVar, const QString& dirsDefault) {
  QStringList dirs;
  const QString home = qEnvironmentVariable(homeVar);
  dirs << (home.isEmpty() ? homeDefault : home);
  const QString more = qEnvironmentVariable(dirsVar);
  for (const QString& d : (more.isEmpty() ? dirsDefault : more).split(':', Qt::SkipEmptyParts)) dirs << d;
  return dirs;
}

QStringList dataDirs() {
  return xdgDirs("XDG_DATA_HOME", QDir::homePath() + "/.local/share", "XDG_DATA_DIRS", "/usr/local/share:/usr/share");
}

// The mimeapps.list files in the order they count: the user's configuration first, the data
// folders' (and their older defaults.list) last.
QStringList mimeAppsFiles() {
  QStringList files;
  for (const QString& d : xdgDirs("XDG_CONFIG_HOME", QDir::homePath() + "/.config", "XDG_CONFIG_DIRS", "/etc/xdg"))
    files << d + "/mimeapps.list";
  for (const QString& d : dataDirs()) files << d + "/applications/mimeapps.list" << d + "/applications/defaults.list";
  return files;
}

bool programExists(const std::string& program) {
  const QString p = QString::fromStdString(program);
  if (p.contains('/')) return QFileInfo(p).isExecutable();
  return !QStandardPaths::findExecutable(p).isEmpty();
}

// The type names of a target: its MIME type by the extension of its file name, and that type's
// aliases.
std::set<std::string> typesOf(const std::string& target) {
  const QString t = QString::fromStdString(target);
  const QString name = t.contains("://") ? QUrl(t).fileName() : QFileInfo(t).fileName();
  std::set<std::string> types;
  if (name.isEmpty()) return types;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return types;
  types.insert(type.name().toStdString());
  for (const QString& alias : type.aliases()) types.insert(alias.toStdString());
  return types;
}

bool listsAny(const std::vector<std::string>& items, const std::set<std::string>& wanted) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& i) { return wanted.count(i) != 0; });
}

}  // namespace

std::vector<TDesktopApplication> DesktopApplicationsFor(const std::string& Target) {
  const std::set<std::string> types = typesOf(Target);
  // Each entry by its id: the path below an "applications" folder with '/' turned into '-';
  // the first folder holding an id wins.
  std::map<std::string, TDesktopApplication> found;
  std::set<std::string> seen;
  for (const QString& dir : dataDirs()) {
    const QString root = dir + "/applications";
    QDirIterator it(root, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const std::string id = QDir(root).relativeFilePath(path).replace('/', '-').toStdString();
      if (!seen.insert(id).second) continue;
      const Groups groups = readKeyFile(path);
      auto g = groups.find("Desktop Entry");
      if (g == groups.end()) continue;
      const Group& e = g->second;
      if (valueOf(e, "Type") != "Application" || valueOf(e, "Hidden") == "true") continue;
      const std::string exec = valueOf(e, "Exec"), tryExec = unescapeString(valueOf(e, "TryExec"));
      if (exec.empty() || (!tryExec.empty() && !programExists(tryExec))) continue;
      TDesktopApplication app;
      app.Id = id;
      app.Name = unescapeString(valueOf(e, "Name"));
      if (app.Name.empty()) app.Name = id;
      app.Exec = exec;
      app.Icon = unescapeString(valueOf(e, "Icon"));
      app.ForType = listsAny(listOf(valueOf(e, "MimeType")), types);
      // An entry kept out of menus still opens the types it names.
      if (valueOf(e, "NoDisplay") == "true" && !app.ForType) continue;
      found.emplace(id, app);
    }
  }
  // The associations the mimeapps.list files add, and the type's default: the first installed
  // application of the first file that names one.
  std::string preferred;
  for (const QString& file : mimeAppsFiles()) {
    const Groups groups = readKeyFile(file);
    for (const std::string& type : types) {
      if (auto added = groups.find("Added Associations"); added != groups.end())
        for (const std::string& id : listOf(valueOf(added->second, type.c_str())))
          if (auto f = found.find(id); f != found.end()) f->second.ForType = true;
      if (!preferred.empty()) continue;
      if (auto defaults = groups.find("Default Applications"); defaults != groups.end())
        for (const std::string& id : listOf(valueOf(defaults->second, type.c_str())))
          if (found.count(id)) {
            preferred = id;
            found[id].ForType = true;
            break;
          }
    }
  }
  std::vector<TDesktopApplication> apps;
  for (auto& [id, app] : found) apps.push_back(app);
  auto rank = [&](const TDesktopApplication& a) { return a.Id == preferred ? 0 : a.ForType ? 1 : 2; };
  std::stable_sort(apps.begin(), apps.end(), [&](const TDesktopApplication& a, const TDesktopApplication& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return QString::fromStdString(a.Name).compare(QString::fromStdString(b.Name), Qt::CaseInsensitive) < 0;
  });
  return apps;
}

std::vector<std::string> DesktopCommandLine(const TDesktopApplication& App, const std::string& Target) {
  // The arguments: split at blanks outside double quotes; inside them a backslash takes the
  // next character as it is.
  const std::string line = unescapeString(App.Exec);
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted) {
      if (ch == '"') {
        quoted = false;
      } else if (ch == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += ch;
      }
    } else if (ch == '"') {
      quoted = inWord = true;
    } else if (ch == ' ' || ch == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += ch;
      inWord = true;
    }
  }
  if (quoted) return {};
  if (inWord) words.push_back(word);

  std::vector<std::string> args;
  bool targetGiven = false;
  for (const std::string& w : words) {
    if (w == "%i") {
      if (!App.Icon.empty()) args.insert(args.end(), {"--icon", App.Icon});
      continue;
    }
    std::string out;
    bool dropped = false;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '%' || i + 1 == w.size()) {
        out += w[i];
        continue;
      }
      switch (w[++i]) {
        case 'f': case 'F': case 'u': case 'U':
          out += Target;
          targetGiven = true;
          break;
        case 'c': out += App.Name; break;
        case '%': out += '%'; break;
        default: dropped = true; break;
      }
    }
    // A word that was nothing but a dropped code goes with it.
    if (!(dropped && out.empty())) args.push_back(out);
  }
  if (args.empty()) return {};
  if (!targetGiven) args.push_back(Target);
  return args;
}

namespace {

bool launch(const std::vector<std::string>& commandLine) {
  if (commandLine.empty()) return false;
  if (vep::testing::LaunchHook) return vep::testing::LaunchHook(commandLine);
  QStringList args;
  for (size_t i = 1; i < commandLine.size(); ++i) args << QString::fromStdString(commandLine[i]);
  return QProcess::startDetached(QString::fromStdString(commandLine[0]), args);
}

// The chooser's window: the applications for the type, then the others under a heading.
int pickApplication(const std::vector<TDesktopApplication>& apps, const std::string& target) {
  QDialog box;
  box.setWindowTitle("Open With");
  auto* layout = new QVBoxLayout(&box);
  auto* text = new QLabel(QString("Choose the application to open\n%1").arg(QString::fromStdString(target)), &box);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* list = new QListWidget(&box);
  bool othersHeaded = false;
  for (size_t i = 0; i < apps.size(); ++i) {
    if (!apps[i].ForType && !othersHeaded) {
      auto* heading = new QListWidgetItem("Other applications", list);
      heading->setFlags(Qt::NoItemFlags);
      othersHeaded = true;
    }
    auto* item = new QListWidgetItem(QString::fromStdString(apps[i].Name), list);
    item->setData(Qt::UserRole, int(i));
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &box, &QDialog::accept);
  auto enableOk = [list, buttons] { buttons->button(QDialogButtonBox::Ok)->setEnabled(list->currentItem() != nullptr); };
  QObject::connect(list, &QListWidget::currentItemChanged, &box, enableOk);
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->flags() & Qt::ItemIsSelectable) {
      list->setCurrentRow(row);
      break;
    }
  enableOk();
  box.resize(360, 420);
  if (box.exec() != QDialog::Accepted || !list->currentItem()) return -1;
  return list->currentItem()->data(Qt::UserRole).toInt();
}

}  // namespace

bool ShellOpenWith(const std::string& Target) {
  vep::detail::ensureQtApplication();
  const std::vector<TDesktopApplication> apps = DesktopApplicationsFor(Target);
  int chosen = -1;
  if (vep::testing::OpenWithHook) {
    chosen = vep::testing::OpenWithHook(apps, Target);
  } else if (vep::detail::boxIsInvisible()) {
    std::fprintf(stderr, "[open with] %s: no window to choose an application in\n", Target.c_str());
    return false;
  } else {
    chosen = pickApplication(apps, Target);
  }
  if (chosen < 0 || size_t(chosen) >= apps.size()) return false;
  return launch(DesktopCommandLine(apps[size_t(chosen)], Target));
}
