// The open-with chooser: the desktop's applications for a file's type from desktop entries and
// mimeapps.list files, their command lines, and the start of the one picked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "tests/support/testsupport.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A desktop of its own: the XDG variables point into a temporary folder for the test's length.
class OpenWith : public ::testing::Test {
 protected:
  void SetUp() override {
    root = vep::test::makeTempDir("openwith");
    for (const char* var : kVars) {
      const char* v = std::getenv(var);
      saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (root / "etc").c_str(), 1);
    // The types themselves still come from the system's MIME database.
    fs::create_directories(root / "system");
    if (fs::exists("/usr/share/mime")) fs::create_directory_symlink("/usr/share/mime", root / "system" / "mime");
    const fs::path sys = root / "system" / "applications";
    write(sys / "browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=browser --new-window %u\nMimeType=text/html;\n");
    write(sys / "editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\nMimeType=text/plain;\n");
    write(sys / "gone.desktop",
          "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone %f\nHidden=true\nMimeType=text/html;\n");
    write(sys / "helper.desktop", "[Desktop Entry]\nType=Application\nName=Helper\nExec=helper\nNoDisplay=true\n");
    write(sys / "missing.desktop", "[Desktop Entry]\nType=Application\nName=Missing\nExec=x %f\n"
                                   "TryExec=/nowhere/at/all\nMimeType=text/html;\n");
    write(sys / "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org/\n");
    write(sys / "kde" / "viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/html;\n");
    write(sys / "reader.desktop", "[Desktop Entry]\nType=Application\nName=Reader\nExec=reader %u\n");
    // The user's copy of the browser stands for the system's.
    write(root / "home" / "applications" / "browser.desktop",
          "[Desktop Entry]\nType=Application\nName=My Browser\nExec=browser %u\nMimeType=text/html;\n");
    write(root / "config" / "mimeapps.list",
          "[Default Applications]\ntext/html=absent.desktop;kde-viewer.desktop;\n"
          "[Added Associations]\ntext/html=reader.desktop;\n");
    write(root / "system" / "applications" / "mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kVars); ++i) {
      if (saved[i])
        setenv(kVars[i], saved[i]->c_str(), 1);
      else
        unsetenv(kVars[i]);
    }
    vep::testing::OpenWithHook = nullptr;
    vep::testing::LaunchHook = nullptr;
    fs::remove_all(root);
  }
  static constexpr const char* kVars[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
  fs::path root;
  std::vector<std::optional<std::string>> saved;
};

std::string idsOf(const std::vector<TDesktopApplication>& apps) {
  std::string s;
  for (const TDesktopApplication& a : apps) s += a.Id + (a.ForType ? "+ " : " ");
  return s;
}

TEST_F(OpenWith, ThePagesApplicationsComeFirstTheDefaultAtTheirHead) {
  const std::vector<TDesktopApplication> apps = DesktopApplicationsFor("/pages/index.htm");
  // The user's default (its first installed entry), the others for the type by name, then the
  // rest by name; hidden entries, links, entries whose program is missing and menu-less
  // helpers for other types are left out.
  EXPECT_EQ(idsOf(apps), "kde-viewer.desktop+ browser.desktop+ reader.desktop+ editor.desktop ");
  ASSERT_GE(apps.size(), 2u);
  EXPECT_EQ(apps[1].Name, "My Browser");
  // An address is typed by the file name of its path.
  EXPECT_EQ(idsOf(DesktopApplicationsFor("https://example.org/a/page.htm")), idsOf(apps));
  // A type nobody opens lists every application as another one.
  EXPECT_EQ(idsOf(DesktopApplicationsFor("/data/file.xyz-unknown")),
            "editor.desktop browser.desktop reader.desktop kde-viewer.desktop ");
}

TEST_F(OpenWith, CommandLinesFollowTheFieldCodes) {
  const struct {
    const char* exec;
    std::vector<std::string> args;
  } kCases[] = {
      {"browser --new-window %u", {"browser", "--new-window", "/p/a b.htm"}},
      {"\"/opt/my app/run\" %F", {"/opt/my app/run", "/p/a b.htm"}},
      {"viewer", {"viewer", "/p/a b.htm"}},  // no code: the target is added
      {"tool %i --title=%c %k 100%% %f", {"tool", "--icon", "web", "--title=Web", "100%", "/p/a b.htm"}},
      {"sh -c \"echo \\\"\\$1\\\"\" sh %f", {"sh", "-c", "echo \"$1\"", "sh", "/p/a b.htm"}},
      {"open\\s%f", {"open", "/p/a b.htm"}},  // a string escape for the blank
      {"broken \"quote %f", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exec);
    TDesktopApplication app;
    app.Name = "Web";
    app.Icon = "web";
    app.Exec = c.exec;
    EXPECT_EQ(DesktopCommandLine(app, "/p/a b.htm"), c.args);
  }
}

TEST_F(OpenWith, TheApplicationPickedStartsOnTheTarget) {
  std::vector<std::vector<std::string>> started;
  vep::testing::LaunchHook = [&](const std::vector<std::string>& line) {
    started.push_back(line);
    return true;
  };
  std::string listed;
  int pick = 1;
  vep::testing::OpenWithHook = [&](const std::vector<TDesktopApplication>& apps, const std::string& target) {
    listed = target + ": " + idsOf(apps);
    return pick;
  };
  EXPECT_TRUE(ShellOpenWith("/pages/index.htm"));
  EXPECT_EQ(listed, "/pages/index.htm: kde-viewer.desktop+ browser.desktop+ reader.desktop+ editor.desktop ");
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"browser", "/pages/index.htm"}}));

  pick = -1;  // cancelled
  EXPECT_FALSE(ShellOpenWith("/pages/index.htm"));
  pick = 99;  // not in the list
  EXPECT_FALSE(ShellOpenWith("/pages/index.htm"));
  EXPECT_EQ(started.size(), 1u);
}

TEST(ShellOpen, APathThatNamesNothingFailsAsFileNotFound) {
  ASSERT_FALSE(ShellOpenHook);
  EXPECT_EQ(ShellExecuteOpen("/nowhere/at/all/page.htm"), 2);
}

}  // namespace
