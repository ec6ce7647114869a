// Replacing a file on POSIX: it keeps its permission bits, a symbolic link keeps leading to it,
// a file the user may not write is refused, and a name as long as the system allows works.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"
#include "tool/files.h"
#include "tool/shown_text.h"

namespace sprungel {
namespace {

constexpr FileRole kRole = {"Ziel", "neben dem Ziel"};

std::string Replace(const std::string& name, const std::string& bytes) {
  Replacement replacement;
  if (std::string failure = BeginReplacement(replacement, name, kRole); !failure.empty()) {
    return failure;
  }
  EXPECT_EQ(WriteText(replacement.file, bytes), 0);
  return CommitReplacement(replacement, kRole);
}

mode_t ModeOf(const std::string& name) {
  struct stat status;
  EXPECT_EQ(::lstat(name.c_str(), &status), 0) << name;
  return status.st_mode;
}

TEST(ReplacementOnPosix, KeepsPermissionsAndFollowsLinks) {
  test::ScratchDir dir;
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
    const std::string name = dir.Path("ziel-" + std::to_string(mode));
    test::WriteBytes(name, "alt");
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    EXPECT_EQ(Replace(name, "neu"), "");
    EXPECT_EQ(ModeOf(name) & 07777, mode);
    EXPECT_EQ(test::ReadBytes(name), "neu");
  }
  // A new file gets what the umask leaves.
  const mode_t old_mask = ::umask(027);
  EXPECT_EQ(Replace(dir.Path("neu.txt"), "x"), "");
  ::umask(old_mask);
  EXPECT_EQ(ModeOf(dir.Path("neu.txt")) & 07777, mode_t{0640});

  // Through links, relative and absolute, and a link to a file not made yet.
  ASSERT_EQ(::mkdir(dir.Path("echt").c_str(), 0777), 0);
  test::WriteBytes(dir.Path("echt/buch.txt"), "alt");
  ASSERT_EQ(::symlink("echt/buch.txt", dir.Path("relativ").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("relativ").c_str(), dir.Path("kette").c_str()), 0);
  ASSERT_EQ(::symlink("echt/neu.txt", dir.Path("ins-leere").c_str()), 0);
  EXPECT_EQ(Replace(dir.Path("kette"), "durch zwei Links"), "");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("kette"))));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("relativ"))));
  EXPECT_EQ(test::ReadBytes(dir.Path("echt/buch.txt")), "durch zwei Links");
  EXPECT_EQ(Replace(dir.Path("ins-leere"), "angelegt"), "");
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path("ins-leere"))));
  EXPECT_EQ(test::ReadBytes(dir.Path("echt/neu.txt")), "angelegt");
  EXPECT_EQ(test::FilesIn(dir.Path("echt")), (std::vector<std::string>{"buch.txt", "neu.txt"}));
  // A loop of links leads nowhere.
  ASSERT_EQ(::symlink("schleife-b", dir.Path("schleife-a").c_str()), 0);
  ASSERT_EQ(::symlink("schleife-a", dir.Path("schleife-b").c_str()), 0);
  EXPECT_NE(Replace(dir.Path("schleife-a"), "x"), "");
}

// The longest name a folder takes leaves no room for a suffix: the new file has a short name
// of its own.
TEST(ReplacementOnPosix, TheLongestNameWorks) {
  test::ScratchDir dir;
  const std::string name = dir.Path(std::string(254, 'n'));
  test::WriteBytes(name, "alt");
  EXPECT_EQ(Replace(name, "neu"), "");
  EXPECT_EQ(test::ReadBytes(name), "neu");
  EXPECT_EQ(test::FilesIn(dir.path).size(), 1u);
}

// A file its user may not write is refused before anything is written, as the converter
// refuses it; root may write anything, so the check runs as an unprivileged user.
TEST(ReplacementOnPosix, AFileThatMayNotBeWrittenIsRefused) {
  test::ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
  const std::string name = dir.Path("schreibgeschuetzt.txt");
  test::WriteBytes(name, "bleibt");
  ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    Replacement replacement;
    const std::string failure = BeginReplacement(replacement, name, kRole);
    ::_exit(failure ==
                    "Ziel " + Quoted(name) + " kann nicht geschrieben werden: keine Schreibrechte"
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadBytes(name), "bleibt");
  EXPECT_EQ(test::FilesIn(dir.path), std::vector<std::string>{"schreibgeschuetzt.txt"});
}

}  // namespace
}  // namespace sprungel
