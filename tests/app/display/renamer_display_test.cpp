// The renamer as a user meets it: the real program on a real X server (Xvfb, started here on a free
// display), driven with the mouse through xdotool at the places where the window's controls stand,
// and closed as a window manager closes a window. The places are read from the same window built
// offscreen in this process. Checked afterwards: the files (upright per jpegtran, dates per exiftool,
// sources untouched), the exit status, and what the screen showed.
#include "tests/app/display/onscreen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <sstream>

#include "platform/files.h"

using namespace onscreen;

// Scans a copy of the sample photographs, copies them into year folders with lossless rotation and
// the corrected date written back, all with the mouse; then resizes and closes the window.
TEST_F(RenamerOnXServer, MainRoadWithTheMouse) {
  for (const char* tool : {"exiftool", "jpegtran", "djpeg"})
    if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  ScratchDir dir("display-road");
  const std::string shared = vep::test::photosDir();
  fs::copy(shared, dir / "photos", fs::copy_options::recursive);
  // The shared samples are read-only, which the renamer takes as "keep this picture as it is";
  // a camera's files are the owner's to change.
  for (const auto& e : fs::recursive_directory_iterator(dir / "photos"))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  // Fixed file times: the pictures without an EXIF date are named after them, and the eight
  // orientations of both series would otherwise share one name.
  std::vector<std::string> sources;
  for (const auto& e : fs::recursive_directory_iterator(dir / "photos")) {
    if (!e.is_regular_file()) continue;
    const std::string p = e.path().string();
    setTime(p, 2010, 1, 1, 12);
    const std::string name = e.path().filename().string();
    int n = 0;
    if (std::sscanf(name.c_str(), "landscape_%d.jpg", &n) == 1) setTime(p, 2011, n, 1, 12);
    if (std::sscanf(name.c_str(), "portrait_%d.jpg", &n) == 1) setTime(p, 2012, n, 1, 12);
    if (e.path().extension() == ".jpg") sources.push_back(p);
  }
  ASSERT_GT(sources.size(), 30u);
  // Copy and name format 3 come from the clicks; the year-folder name format from the settings.
  writeFile(dir / "VEP.ini", "[All]\nin_src=" + dir / "photos/" + "\nin_dst=" + dir / "out/" +
                                 "\nMode=1\n[Rename]\nMode=2\n");
  Layout layout(dir.path());
  TForm1& f = layout.form();

  const unsigned long w = start(dir.path());
  ASSERT_NE(w, 0u) << "no window";
  int ox = 0, oy = 0;
  x->originOf(w, ox, oy);
  auto at = [&](TControl* c) { return shifted(layout.rect(c), ox, oy); };
  auto click = [&](TControl* c) { ASSERT_TRUE(x->xdotool("mousemove " + centre(at(c)) + " click 1")); };
  // The Parameters page is painted: many colours where its controls stand.
  ASSERT_TRUE(waitFor([&] { return x->grab(at(f.TabSheet1)).colours() > 20; }, 30))
      << "the Parameters page shows " << x->grab(at(f.TabSheet1)).colours() << " colours";

  click(f.RadioButton_Mode2);
  click(f.CheckBox_GetfiledateifnoExif);
  click(f.SpinEdit_Hour);
  ASSERT_TRUE(x->xdotool("key ctrl+a type 1"));
  const xtest::Shot renameIdle = x->grab(at(f.RzBitBtn2));
  const xtest::Rect list = at(f.ListView1);
  const xtest::Rect listRows{list.left + 2, list.top + 24, list.right - 20, list.top + 60};
  ASSERT_EQ(x->grab(listRows).colours(), 1u) << "the list starts empty";
  click(f.RzBitBtn3);
  // The scan has filled the list and given the rename button back.
  ASSERT_TRUE(waitFor([&] { return x->grab(listRows).colours() > 1 && x->grab(at(f.RzBitBtn2)) == renameIdle; },
                      300))
      << "the scan did not end";
  click(f.RzRapidFireButton_CheckUncheck);  // all rows unchecked
  click(f.RzRapidFireButton_CheckUncheck);  // all checked again
  click(f.RzBitBtn2);
  // Well within the time the whole test is given (600 s), so that a run that does not end fails here.
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "out") && x->grab(at(f.RzBitBtn2)) == renameIdle; }, 420))
      << "the run did not end";

  // Squeezed below its smallest size (870 x 570 with the frame) where no window manager holds it back,
  // the window takes its smallest client size again.
  const xtest::Rect logCaption = at(f.RzPanel1);
  int width = 0, height = 0;
  ASSERT_TRUE(x->xdotool("windowsize " + std::to_string(w) + " 600 400"));
  EXPECT_TRUE(waitFor([&] { return x->sizeOf(w, width, height), width == 854 && height == 532; }, 30))
      << "the window stays " << width << " x " << height;
  // A larger window gives the list the height and every row the width; the window is painted anew, laid
  // out as for that size alone.
  ASSERT_TRUE(x->xdotool("windowsize " + std::to_string(w) + " 1280 900"));
  ASSERT_TRUE(waitFor([&] { return x->sizeOf(w, width, height), height == 900; }, 30));
  const int dx = width - f.ClientWidth(), dy = height - f.ClientHeight();
  const xtest::Rect movedCaption{logCaption.left, logCaption.top + dy, logCaption.right + dx, logCaption.bottom + dy};
  const uint32_t green = rgbOf(clMoneyGreen);
  EXPECT_TRUE(waitFor([&] { return x->grab(movedCaption).at(movedCaption.width() - 40, 10) == green; }, 30))
      << "the log's caption follows the bottom and right edges";
  EXPECT_NE(x->grab(logCaption).at(40, 10), green) << "the list is painted where the caption was";
  EXPECT_TRUE(waitFor([&] { return x->grab(shifted(at(f.RzBitBtn2), 0, dy)) == renameIdle; }, 30))
      << "the rename button follows the bottom edge, whole";

  EXPECT_EQ(closeAndWait(w), 0) << "exit status";

  // Every picture was copied upright into the folder of its year, named and dated an hour later.
  std::set<std::string> expected;
  for (const std::string& src : sources) {
    SCOPED_TRACE(src);
    // Copying leaves the source as it was.
    const std::string rel = fs::relative(src, dir / "photos").string();
    EXPECT_TRUE(readFile(src) == readFile(shared + "/" + rel)) << "source changed";
    const std::tm date = plusOneHour(shootingDate(src));
    const std::string stem = fs::path(src).stem().string();
    const size_t underscore = stem.find('_');
    const std::string tail = underscore == std::string::npos ? stem : stem.substr(underscore + 1);
    const std::string out = dir / ("out/" + format(date, "%Y") + "/DSC" + format(date, "%Y%m%d-%H%M%S") + "_" +
                                   tail + ".jpg");
    if (fs::path(src).filename() == "corrupted.jpg") {
      // Its scan data is damaged: the date cannot be written into it, and without it the copy is not made
      // (its name would stand for a date it does not hold).
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    expected.insert(out);
    ASSERT_TRUE(fs::exists(out)) << out;
    EXPECT_EQ(exifTag("DateTimeOriginal", out), format(date, "%Y:%m:%d %H:%M:%S"));
    const std::string orientation = exifTag("Orientation", out);
    EXPECT_TRUE(orientation.empty() || orientation == "1") << "orientation " << orientation;
    const int was = hasExif(src) ? std::atoi(exifTag("Orientation", src).c_str()) : 1;
    const std::string upright = pixels("jpegtran -copy none -trim " + std::string(uprightTransform(was)) + " " +
                                       quoted(src));
    EXPECT_FALSE(upright.empty());
    EXPECT_TRUE(pixels("cat " + quoted(out)) == upright) << "not the picture turned upright (orientation " << was << ")";
  }
  std::set<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
    if (e.is_regular_file()) made.insert(e.path().string());
  EXPECT_EQ(made, expected);
}

// The window shares the run with the headless job: a move of dated pictures into year folders, each
// turned and redated, killed with SIGKILL once the first of them have taken their new names, leaves every
// picture untouched under its old name or complete under its new one (or both); started again, the
// window finishes the job, removes what the killed run left and replaces nothing.
TEST_F(RenamerOnXServer, AKilledMoveLeavesEveryPictureWholeAndTheWindowFinishesIt) {
  ScratchDir dir("display-kill");
  // Several batches, so that once the first are placed most of the run is still to come.
  constexpr int kPictures = 100;
  ASSERT_EQ(apptest::makeDatedPictures(dir / "ref/src", kPictures).size(), size_t(kPictures));
  fs::create_directories(dir / "win");
  fs::copy(dir / "ref/src", dir / "win/src", fs::copy_options::recursive);
  // What an uninterrupted run makes of them, headless.
  std::vector<apptest::PictureFate> fates;
  {
    apptest::LoggedModel t;
    renamer::Settings& c = t.model.Config;
    c.Source = dir / "ref/src/";
    c.Destination = dir / "ref/dst";
    c.Mode = 3;
    c.NameFormat = 2;
    c.HourShift = 1;
    c.AutoRotate = c.CorrectDateTime = true;
    t.model.ScanWithConfig();
    fates = apptest::plannedFates(t.model, dir / "ref/");
    t.model.RenameCheckedFiles();
    apptest::doneBytes(fates, dir / "ref/");
    ASSERT_EQ(apptest::classify(dir / "ref/", fates, false).complete, kPictures);
  }
  // The pictures below win/, the program's settings in a folder of their own.
  const std::string root = dir / "win/", home = dir / "home/";
  writeFile(home + "VEP.ini", "[All]\nin_src=" + root + "src/\nin_dst=" + root + "dst/\nMode=3\n"
                              "[Rename]\nMode=2\nCorrectDatetime=1\nAutoRotate=1\n");
  Layout layout(home);
  TForm1& f = layout.form();
  auto placed = [&] {
    int n = 0;
    for (const apptest::PictureFate& p : fates) n += fs::exists(root + p.after);
    return n;
  };
  const xtest::Rect list = layout.rect(f.ListView1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the killed run" : "the run after it");
    const unsigned long w = start(home);
    ASSERT_NE(w, 0u) << "no window";
    int ox = 0, oy = 0;
    x->originOf(w, ox, oy);
    auto at = [&](TControl* c) { return shifted(layout.rect(c), ox, oy); };
    auto click = [&](TControl* c) { ASSERT_TRUE(x->xdotool("mousemove " + centre(at(c)) + " click 1")); };
    ASSERT_TRUE(waitFor([&] { return x->grab(at(f.TabSheet1)).colours() > 20; }, 30));
    click(f.SpinEdit_Hour);
    ASSERT_TRUE(x->xdotool("key ctrl+a type 1"));
    const xtest::Shot renameIdle = x->grab(at(f.RzBitBtn2));
    const xtest::Rect rows = shifted({list.left + 2, list.top + 24, list.right - 20, list.top + 60}, ox, oy);
    click(f.RzBitBtn3);
    ASSERT_TRUE(waitFor([&] { return x->grab(rows).colours() > 1 && x->grab(at(f.RzBitBtn2)) == renameIdle; }, 300))
        << "the scan did not end";
    const std::map<std::string, apptest::FileMark> before = apptest::marksOf(root);
    const int done = placed();
    click(f.RzBitBtn2);
    if (round == 0) {
      // Watched closely and at the lowest priority, the run is caught early on a busy machine too.
      for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program->pid()) + "/task"))
        ::setpriority(PRIO_PROCESS, id_t(std::stoi(task.path().filename().string())), 19);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
      while (placed() == 0 && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
      ASSERT_GT(placed(), 0) << "nothing was placed";
      program->kill(SIGKILL);
      const apptest::Classified c = apptest::classify(root, fates, false);
      EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
      ASSERT_GT(c.untouched, 0) << "the run ended before the kill: " << apptest::describe(c);
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return x->grab(at(f.RzBitBtn2)) == renameIdle && placed() > done; }, 420))
        << "the run did not end";
    EXPECT_EQ(closeAndWait(w), 0) << "exit status";
    const apptest::Classified c = apptest::classify(root, fates, false);
    EXPECT_TRUE(c.failures.empty()) << apptest::describe(c);
    EXPECT_EQ(c.complete + c.duplicates, kPictures) << apptest::describe(c);
    EXPECT_EQ(c.leftovers, 0) << apptest::describe(c);
    const std::map<std::string, apptest::FileMark> now = apptest::marksOf(root);
    for (const auto& [file, mark] : before) {
      const auto it = now.find(file);
      if (it == now.end()) continue;
      EXPECT_TRUE(it->second == mark) << file << " was replaced";
    }
  }
}

// Opening and closing the window ends the program with status 0 (the test build runs the
// sanitizers, which report a fault at exit with another status), the settings written.
TEST_F(RenamerOnXServer, StartAndCloseExitsCleanly) {
  ScratchDir dir("display-close");
  const unsigned long w = start(dir.path());
  ASSERT_NE(w, 0u) << "no window";
  EXPECT_EQ(closeAndWait(w), 0);
  EXPECT_NE(readFile(dir / "VEP.ini").find("[All]"), std::string::npos) << "the settings are written at close";
}

// A display that goes away (the X server ended, a remote session cut) ends the program with the
// toolkit's failure status, not a crash in the teardown of its windows.
TEST_F(RenamerOnXServer, ALostDisplayEndsTheProgramWithoutACrash) {
  ScratchDir dir("display-lost");
  // Under the sanitizers a crash, or a call on a half-destroyed object, ends the program with the
  // sanitizer's status, 1 by default: it is made one of its own.
  auto options = [](const char* name, const char* more) {
    const char* set = std::getenv(name);
    return std::string(set ? set : "") + more;
  };
  const unsigned long w = start(dir.path(), {{"ASAN_OPTIONS", options("ASAN_OPTIONS", ":exitcode=86")},
                                             {"UBSAN_OPTIONS", options("UBSAN_OPTIONS", ":halt_on_error=1:exitcode=86")}});
  ASSERT_NE(w, 0u) << "no window";
  x->reportWith([](const std::string&) {});  // the server is ended on purpose
  ASSERT_EQ(::kill(x->pid(), SIGKILL), 0);
  // -1: ended by a signal (a crash), or still running.
  EXPECT_EQ(program->waitExit(60), 1);
}

// Left alone with an empty list, the window waits without using the processor: as it starts without
// settings, and after a scan that found nothing (of the home folder, the source it starts with).
TEST_F(RenamerOnXServer, AnIdleWindowWithAnEmptyListLeavesTheProcessorAlone) {
  ScratchDir dir("display-idle");
  fs::create_directories(dir / "layout");
  Layout layout(dir / "layout");
  TForm1& f = layout.form();
  ASSERT_NO_FATAL_FAILURE(openFresh(layout, dir));
  EXPECT_LT(idleUse(program->pid()).share, 0.05) << "as the window starts";
  click(f.RzBitBtn3);
  ASSERT_TRUE(waitFor([&] { return idle(); }, 60)) << "the scan did not end";
  EXPECT_EQ(x->grab(listRows()).colours(), 1u) << "the scan found something";
  EXPECT_LT(idleUse(program->pid()).share, 0.05) << "after a scan that found nothing";
  EXPECT_EQ(closeAndWait(window), 0) << "exit status";
}

// A settings file that cannot be written is reported at close as the class library reports an error;
// the window stays (the settings are not lost) and closes once the file can be written.
TEST_F(RenamerOnXServer, AFailedSaveAtCloseKeepsTheWindow) {
  ScratchDir dir("display-nosave");
  ASSERT_TRUE(fs::create_directory(dir / "VEP.ini"));  // nothing can be written under that name
  const unsigned long w = start(dir.path());
  ASSERT_NE(w, 0u) << "no window";
  x->close(w);
  // The message box carries the program's title alone.
  auto boxShown = [&] { return x->xdotool("search --onlyvisible --name '^VEP Picture Renamer$' >/dev/null 2>&1"); };
  ASSERT_TRUE(waitFor(boxShown, 60)) << "no error message";
  ASSERT_TRUE(x->xdotool("key Return"));
  EXPECT_TRUE(waitFor([&] { return !boxShown(); }, 30)) << "the message stays";
  ::sleep(1);
  EXPECT_EQ(x->findWindow("VEP Picture Renamer (version"), w) << "the window is gone";
  ASSERT_TRUE(fs::remove(dir / "VEP.ini"));
  EXPECT_EQ(closeAndWait(w), 0);
  EXPECT_NE(readFile(dir / "VEP.ini").find("[All]"), std::string::npos) << "the settings are written at last";
}

namespace {
// Whether the process waits for a flock() another holds (/proc/locks lists such a waiter with "->").
bool waitsForALock(pid_t pid) {
  std::istringstream locks(readFile("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> access >> holder && arrow == "->" && kind == "FLOCK" &&
        holder == pid)
      return true;
  }
  return false;
}

int killAtThirdPlaced(TPlacementStep step, const std::string&) {
  static int placed = 0;
  if (step == TPlacementStep::Placed && ++placed == 3) ::raise(SIGKILL);
  return 0;
}
}  // namespace

// Two windows started after a killed move, on the same state folder, their scans clicked while a repair is
// under way: each waits until it is done, one of them then repairs what the killed run left and the other
// lists the folder only after it, so that both lists hold the pictures as the repair left them, once each,
// and the run of the window that did not repair finishes the job without missing a file.
TEST_F(RenamerOnXServer, TwoWindowsStartedAfterAKillRepairOnceAndListWhatTheRepairLeft) {
  ScratchDir dir("display-two-starts");
  constexpr int kPictures = 9;
  const std::vector<std::string> made = apptest::makeDatedPictures(dir / "ref/src", kPictures, 3);
  ASSERT_EQ(made.size(), size_t(kPictures + kPictures / 3));
  fs::create_directories(dir / "win");
  fs::copy(dir / "ref/src", dir / "win/src", fs::copy_options::recursive);
  auto configure = [](renamer::Model& m, const std::string& root) {
    renamer::Settings& c = m.Config;
    c.Source = root + "src/";
    c.Destination = root + "dst";
    c.Mode = 3;
    c.NameFormat = 2;
    c.FilterExt = "";
    c.HourShift = 1;
    c.AutoRotate = c.CorrectDateTime = true;
  };
  // What an uninterrupted run makes of them.
  std::vector<apptest::PictureFate> fates;
  {
    apptest::LoggedModel t;
    configure(t.model, dir / "ref/");
    t.model.ScanWithConfig();
    fates = apptest::plannedFates(t.model, dir / "ref/");
    t.model.RenameCheckedFiles();
    apptest::doneBytes(fates, dir / "ref/");
    ASSERT_EQ(apptest::classify(dir / "ref/", fates, false).complete, int(made.size()));
  }
  // The same run killed once three files took their new names: a shot placed in part, its record left.
  const std::string root = dir / "win/";
  const pid_t killed = ::fork();
  if (killed == 0) {
    apptest::LoggedModel t;
    configure(t.model, root);
    t.model.ScanWithConfig();
    SetPlacementHook(killAtThirdPlaced);
    t.model.RenameCheckedFiles();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_TRUE(killed > 0 && ::waitpid(killed, &status, 0) == killed && WIFSIGNALED(status)) << "the run was not killed";
  const apptest::Classified left = apptest::classify(root, fates, false);
  ASSERT_TRUE(left.failures.empty()) << apptest::describe(left);
  ASSERT_GT(left.duplicates + left.leftovers, 0) << "the kill left nothing to repair: " << apptest::describe(left);

  // Both programs with the test's state folder (inherited), each in a home of its own with the same settings.
  const std::string ini = "[All]\nin_src=" + root + "src/\nin_dst=" + root + "dst/\nMode=3\n[Scan]\nFilter_ext=\n"
                          "[Rename]\nMode=2\nCorrectDatetime=1\nAutoRotate=1\n";
  writeFile(dir / "one/VEP.ini", ini);
  writeFile(dir / "two/VEP.ini", ini);
  Layout layout(dir / "one");
  TForm1& f = layout.form();
  struct Started {
    std::unique_ptr<xtest::Child> program;
    unsigned long window = 0;
    int ox = 0, oy = 0;
    xtest::Shot renameIdle;
  } windows[2];
  for (int i = 0; i < 2; ++i) {
    Started& s = windows[i];
    s.program = std::make_unique<xtest::Child>(std::vector<std::string>{VEP_RENAMER_PROGRAM},
                                               dir / (i == 0 ? "one" : "two"),
                                               std::map<std::string, std::string>{{"DISPLAY", x->name()},
                                                                                  {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(waitFor([&] { return (s.window = x->findWindow("VEP Picture Renamer", windows[0].window)) != 0; }, 120))
        << "no window " << i + 1;
    // The second beside the first, below and to the right, clear of its scan and rename buttons and log.
    if (i == 1) {
      ASSERT_TRUE(x->xdotool("windowmove " + std::to_string(s.window) + " 425 416"));
    }
    ASSERT_TRUE(waitFor([&] {
      return x->originOf(s.window, s.ox, s.oy) && (i == 0 || s.ox == 425) &&
             x->grab(shifted(layout.rect(f.TabSheet1), s.ox, s.oy)).colours() > 20;
    }, 30)) << "window " << i + 1 << " is not painted";
    s.renameIdle = x->grab(shifted(layout.rect(f.RzBitBtn2), s.ox, s.oy));
  }
  // Without a window manager the keyboard goes to the window given the focus.
  auto click = [&](const Started& s, TControl* c) {
    ASSERT_TRUE(x->xdotool("windowfocus --sync " + std::to_string(s.window) + " mousemove " +
                           centre(shifted(layout.rect(c), s.ox, s.oy)) + " click 1"));
  };
  auto idle = [&](const Started& s) { return x->grab(shifted(layout.rect(f.RzBitBtn2), s.ox, s.oy)) == s.renameIdle; };
  // The window's log, copied as a user copies it, once it holds `last`.
  auto logOf = [&](const Started& s, const std::string& last) {
    std::string text;
    waitFor([&] {
      click(s, f.RichEditLog);
      x->xdotool("key ctrl+a ctrl+c");
      text = x->clipboard();
      return text.find(last) != std::string::npos;
    }, 30);
    return text;
  };

  for (const Started& s : windows) {
    click(s, f.SpinEdit_Hour);
    ASSERT_TRUE(x->xdotool("key ctrl+a type 1"));
  }

  constexpr const char* kWaiting = "Another start is finishing an interrupted run: waiting until it is done";
  // A repair under way while both scans are clicked: the test holds the lock a repair holds, so that both
  // scans meet it whatever the machine runs meanwhile.
  const int lock = ::open(PlacementRecordFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0) << PlacementRecordFolder();
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  click(windows[0], f.RzBitBtn3);
  click(windows[1], f.RzBitBtn3);
  const bool bothWait =
      waitFor([&] { return waitsForALock(windows[0].program->pid()) && waitsForALock(windows[1].program->pid()); }, 60);
  // While they wait, each window says so and answers the user: its log can be copied.
  for (int i = 0; i < 2 && bothWait; ++i) {
    const std::string log = logOf(windows[i], kWaiting);
    EXPECT_NE(log.find(kWaiting), std::string::npos) << "window " << i + 1 << " does not show that it waits:\n" << log;
  }
  ::close(lock);
  EXPECT_TRUE(bothWait) << "the scans did not wait for the repair under way";
  for (const Started& s : windows) {
    ASSERT_TRUE(waitFor([&] { return idle(s); }, 120)) << "a scan did not end";
  }

  // One of them repaired, the other listed what the repair left.
  const apptest::Classified repaired = apptest::classify(root, fates, false);
  EXPECT_TRUE(repaired.failures.empty()) << apptest::describe(repaired);
  EXPECT_EQ(repaired.duplicates, 0) << apptest::describe(repaired);
  EXPECT_EQ(repaired.leftovers, 0) << apptest::describe(repaired);
  int remaining = 0;
  for (const auto& e : fs::recursive_directory_iterator(root + "src")) remaining += e.is_regular_file();
  const std::string found = "I have found " + std::to_string(remaining) + " files";
  int repairer = -1;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("window " + std::to_string(i + 1));
    const std::string log = logOf(windows[i], "-- End of scanning");
    EXPECT_NE(log.find(kWaiting), std::string::npos) << log;
    EXPECT_NE(log.find(found), std::string::npos) << "its list is not what the repair left (" << found << "):\n" << log;
    if (log.find("An interrupted run is ") != std::string::npos) {
      EXPECT_EQ(repairer, -1) << "both repaired";
      repairer = i;
    }
  }
  ASSERT_NE(repairer, -1) << "neither repaired";

  // The other window's run finishes the job: nothing it listed is missing, nothing is left behind.
  const Started& other = windows[1 - repairer];
  click(other, f.RzBitBtn2);
  ASSERT_TRUE(waitFor([&] { return idle(other) && apptest::classify(root, fates, false).complete == int(made.size()); },
                      120))
      << apptest::describe(apptest::classify(root, fates, false));
  const std::string log = logOf(other, "-- End of renaming");
  const std::string run = log.substr(log.rfind("-- Start of renaming"));
  EXPECT_EQ(run.find("anymore"), std::string::npos) << run;
  EXPECT_EQ(run.find("left as it was"), std::string::npos) << run;
  const apptest::Classified done = apptest::classify(root, fates, false);
  EXPECT_TRUE(done.failures.empty()) << apptest::describe(done);
  EXPECT_EQ(done.leftovers, 0) << apptest::describe(done);
  for (Started& s : windows) {
    x->close(s.window);
    EXPECT_EQ(s.program->waitExit(120), 0) << "exit status";
  }
}
