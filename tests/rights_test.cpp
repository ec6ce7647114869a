// A page or a renumbered book replaced on Linux keeps the old file's ACL: its named users and
// groups keep their rights and its group its own; where the new file cannot take the ACL it is
// put in place with a warning, and grants nobody more than the old one did.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "child.h"

namespace sprungel {
namespace {

using test::ChildResult;

// An entry of an ACL as Linux keeps it: a tag, its permissions (rwx as 4, 2, 1), an id.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t permissions = 0;
  std::uint32_t id = 0;
  bool operator==(const Entry&) const = default;
};

constexpr std::uint16_t kOwner = 0x01;
constexpr std::uint16_t kUser = 0x02;
constexpr std::uint16_t kGroup = 0x04;
constexpr std::uint16_t kNamedGroup = 0x08;
constexpr std::uint16_t kMask = 0x10;
constexpr std::uint16_t kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint32_t kNobody = 65534;

constexpr const char* kAccess = "system.posix_acl_access";
constexpr const char* kDefault = "system.posix_acl_default";

// An ACL with entries for one user and one group besides the file's own three and the mask.
std::vector<Entry> NamedList(std::uint16_t group, std::uint16_t mask) {
  return {{kOwner, 6, kNoId},        {kUser, 6, kNobody},  {kGroup, group, kNoId},
          {kNamedGroup, 4, kNobody}, {kMask, mask, kNoId}, {kOther, 0, kNoId}};
}

// The kernel's form: a version of 2, then 8 bytes per entry, little-endian.
std::string Encoded(const std::vector<Entry>& entries) {
  std::string bytes = {2, 0, 0, 0};
  for (const Entry& entry : entries) {
    for (const std::uint32_t field : {std::uint32_t{entry.tag}, std::uint32_t{entry.permissions}}) {
      bytes += static_cast<char>(field & 0xFF);
      bytes += static_cast<char>(field >> 8);
    }
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((entry.id >> shift) & 0xFF);
    }
  }
  return bytes;
}

// Returns 0 or the errno of setxattr.
int SetList(const std::string& name, const char* kind, const std::vector<Entry>& entries) {
  const std::string bytes = Encoded(entries);
  return ::setxattr(name.c_str(), kind, bytes.data(), bytes.size(), 0) == 0 ? 0 : errno;
}

// The file's access ACL; none where it has only its permission bits.
std::vector<Entry> ListOf(const std::string& name) {
  char bytes[1024];
  const ssize_t size = ::getxattr(name.c_str(), kAccess, bytes, sizeof bytes);
  if (size < 0) {
    EXPECT_EQ(errno, ENODATA) << name;
    return {};
  }
  std::vector<Entry> entries;
  const auto byte = [&bytes](ssize_t at) { return static_cast<unsigned char>(bytes[at]); };
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    entries.push_back(
        {static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8),
         static_cast<std::uint16_t>(byte(at + 2) | byte(at + 3) << 8),
         static_cast<std::uint32_t>(byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 |
                                    static_cast<std::uint32_t>(byte(at + 7)) << 24)});
  }
  return entries;
}

mode_t ModeOf(const std::string& name) {
  struct stat status;
  EXPECT_EQ(::stat(name.c_str(), &status), 0) << name;
  return status.st_mode & 07777;
}

// Whether the scratch folder's file system keeps ACLs; says why not where it does not.
std::string WhyNoLists(const test::ScratchDir& dir) {
  const std::string probe = dir.Path("probe");
  test::WriteBytes(probe, "");
  const int error = SetList(probe, kAccess, NamedList(4, 6));
  ::unlink(probe.c_str());
  return error == 0
             ? ""
             : "the scratch folder's file system keeps no ACL: errno " + std::to_string(error);
}

const std::string kBook = "*1\r\nWeiter bei #2.\r\n*2\r\nENDE\r\n";

// A tool's run that replaces files: which files, and how it is started.
struct ToolRun {
  std::string name;
  std::string tool;  // as its messages begin
  const char* program;
  std::vector<std::string> arguments;
  std::vector<std::string> replaced;  // each replaced file, as named
};

std::vector<ToolRun> ToolRuns() {
  return {
      {"page", "sprungel-seite", test::PageBuilderPath(), {"q.txt", "seite.html"}, {"seite.html"}},
      {"renumbered book and its list",
       "sprungel-nummern",
       test::RenumberPath(),
       {"--liste", "l.txt", "q.txt", "z.txt"},
       {"z.txt", "l.txt"}},
  };
}

ChildResult RunTool(const ToolRun& run, const std::string& directory,
                    const std::vector<std::string>& environment = {}) {
  return test::RunChild({.arguments = run.arguments,
                         .program = run.program,
                         .directory = directory,
                         .environment = environment});
}

// The named user and group keep their rights, and the group its own entry: the group's
// permission bits are the mask's, not the group's.
TEST(ReplacedFileRights, TheAclStays) {
  for (const ToolRun& run : ToolRuns()) {
    SCOPED_TRACE(run.name);
    test::ScratchDir dir;
    if (const std::string why = WhyNoLists(dir); !why.empty()) {
      GTEST_SKIP() << why;
    }
    test::WriteBytes(dir.Path("q.txt"), kBook);
    const std::vector<Entry> list = NamedList(4, 6);
    for (const std::string& file : run.replaced) {
      test::WriteBytes(dir.Path(file), "alt");
      ASSERT_EQ(::chmod(dir.Path(file).c_str(), 0640), 0);
      ASSERT_EQ(SetList(dir.Path(file), kAccess, list), 0);
      ASSERT_EQ(ModeOf(dir.Path(file)), 0660u);  // the mask stands in the group's bits
    }
    const ChildResult result = RunTool(run, dir.path);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    for (const std::string& file : run.replaced) {
      SCOPED_TRACE(file);
      EXPECT_NE(test::ReadBytes(dir.Path(file)), "alt");
      EXPECT_EQ(ListOf(dir.Path(file)), list);
      EXPECT_EQ(ModeOf(dir.Path(file)), 0660u);
    }
    EXPECT_EQ(test::FilesIn(dir.path).size(), 1 + run.replaced.size());
  }
}

// A folder's default ACL is for the files made in it: a file that is there without one stays
// without one when it is replaced, and a new one gets it.
TEST(ReplacedFileRights, AFolderDefaultAclIsForNewFilesOnly) {
  for (const ToolRun& run : ToolRuns()) {
    SCOPED_TRACE(run.name);
    test::ScratchDir dir;
    if (const std::string why = WhyNoLists(dir); !why.empty()) {
      GTEST_SKIP() << why;
    }
    test::WriteBytes(dir.Path("q.txt"), kBook);
    const std::vector<Entry> folder_list = {{kOwner, 7, kNoId},
                                            {kUser, 7, kNobody},
                                            {kGroup, 5, kNoId},
                                            {kMask, 7, kNoId},
                                            {kOther, 0, kNoId}};
    for (const std::string& file : run.replaced) {
      test::WriteBytes(dir.Path(file), "alt");
      ASSERT_EQ(::chmod(dir.Path(file).c_str(), 0644), 0);
    }
    ASSERT_EQ(SetList(dir.path, kDefault, folder_list), 0);
    ChildResult result = RunTool(run, dir.path);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
    for (const std::string& file : run.replaced) {
      SCOPED_TRACE(file);
      EXPECT_NE(test::ReadBytes(dir.Path(file)), "alt");
      EXPECT_EQ(ListOf(dir.Path(file)), std::vector<Entry>{});
      EXPECT_EQ(ModeOf(dir.Path(file)), 0644u);
    }
    for (const std::string& file : run.replaced) {
      ::unlink(dir.Path(file).c_str());
    }
    result = RunTool(run, dir.path);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    for (const std::string& file : run.replaced) {
      SCOPED_TRACE(file);
      const std::vector<Entry> list = ListOf(dir.Path(file));
      ASSERT_EQ(list.size(), folder_list.size());
      EXPECT_EQ(list[1], (Entry{kUser, 7, kNobody}));
      EXPECT_EQ(list[3], (Entry{kMask, 6, kNoId}));  // as far as the new file's 0666 allows
    }
  }
}

// A new file that cannot take the ACL is put in place all the same, with a warning naming it:
// without the ACL, its group has what the group's own entry and the mask together gave it, no
// more. Where it cannot lose the ACL its folder gave it, the warning says that it has it.
TEST(ReplacedFileRights, AnAclThatCannotBeSetIsAWarning) {
  struct Row {
    std::string name;
    std::uint16_t group;
    std::uint16_t mask;
    std::string fail;  // the call that fails
    int error;
    std::string reason;  // as the warning gives it
    mode_t mode;         // of the new file
  };
  const std::vector<Row> rows = {
      {"the mask grants the group more", 4, 6, "fsetxattr", EOPNOTSUPP,
       "das Dateisystem nimmt keine ACL an", 0640},
      {"the mask grants the group less", 6, 4, "fsetxattr", EIO, "Schreibfehler", 0640},
      {"the group's own entry grants nothing", 0, 6, "fsetxattr", ENOSPC,
       "kein Platz mehr auf dem Datentraeger", 0600},
      {"the folder's ACL stays", 0, 0, "fremovexattr", EIO, "Schreibfehler", 0644},
  };
  const std::vector<Entry> folder_list = {{kOwner, 7, kNoId},
                                          {kUser, 7, kNobody},
                                          {kGroup, 5, kNoId},
                                          {kMask, 7, kNoId},
                                          {kOther, 0, kNoId}};
  for (const ToolRun& run : ToolRuns()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(run.name + ", " + row.name);
      test::ScratchDir dir;
      if (const std::string why = WhyNoLists(dir); !why.empty()) {
        GTEST_SKIP() << why;
      }
      const bool from_folder = row.fail == "fremovexattr";
      test::WriteBytes(dir.Path("q.txt"), kBook);
      for (const std::string& file : run.replaced) {
        test::WriteBytes(dir.Path(file), "alt");
        ASSERT_EQ(::chmod(dir.Path(file).c_str(), from_folder ? 0644 : 0640), 0);
        if (!from_folder) {
          ASSERT_EQ(SetList(dir.Path(file), kAccess, NamedList(row.group, row.mask)), 0);
        }
      }
      if (from_folder) {
        ASSERT_EQ(SetList(dir.path, kDefault, folder_list), 0);
      }
      const ChildResult result =
          RunTool(run, dir.path,
                  test::Injection({"SPRUNGEL_FAIL_OP=" + row.fail, "SPRUNGEL_FAIL_CALL=1",
                                   "SPRUNGEL_FAIL_ERRNO=" + std::to_string(row.error)}));
      EXPECT_EQ(result.exit_status, 0) << result.standard_error;
      // Only the first file's call fails: the list of a renumbered book takes its rights.
      EXPECT_EQ(result.standard_error,
                run.tool + ": die Zugriffsrechte (ACL) von \"" + run.replaced.front() +
                    "\" liessen sich nicht uebernehmen: " + row.reason +
                    (from_folder ? "; die Datei ist ersetzt und hat die ACL, die ihr Ordner "
                                   "neuen Dateien gibt\n"
                                 : "; die Datei ist ersetzt und hat nur noch die Rechte fuer "
                                   "Besitzer, Gruppe und andere\n"));
      for (std::size_t file = 0; file < run.replaced.size(); ++file) {
        const std::string name = dir.Path(run.replaced[file]);
        SCOPED_TRACE(name);
        EXPECT_NE(test::ReadBytes(name), "alt");
        if (file > 0) {
          EXPECT_EQ(ListOf(name),
                    from_folder ? std::vector<Entry>{} : NamedList(row.group, row.mask));
          continue;
        }
        EXPECT_EQ(ModeOf(name), row.mode);
        if (from_folder) {
          const std::vector<Entry> list = ListOf(name);
          ASSERT_EQ(list.size(), folder_list.size());
          EXPECT_EQ(list[1], (Entry{kUser, 7, kNobody}));
          EXPECT_EQ(list[3], (Entry{kMask, 4, kNoId}));  // the old group bits limit it
        } else {
          EXPECT_EQ(ListOf(name), std::vector<Entry>{});
        }
      }
      EXPECT_EQ(test::FilesIn(dir.path).size(), 1 + run.replaced.size());
    }
  }
}

// Every call of a run over files with an ACL made to fail in turn: nothing is left beside them,
// and each file is the old one with its ACL, or the new one with it, or the new one with a
// warning that names it and a group that has no more than before.
TEST(ReplacedFileRights, EachFailedCallLeavesNoFileBehind) {
  for (const ToolRun& run : ToolRuns()) {
    SCOPED_TRACE(run.name);
    test::ScratchDir dir;
    if (const std::string why = WhyNoLists(dir); !why.empty()) {
      GTEST_SKIP() << why;
    }
    test::WriteBytes(dir.Path("q.txt"), kBook);
    const std::vector<Entry> list = NamedList(4, 6);
    const auto prepare = [&] {
      for (const std::string& file : run.replaced) {
        test::WriteBytes(dir.Path(file), "alt");
        ASSERT_EQ(::chmod(dir.Path(file).c_str(), 0640), 0);
        ASSERT_EQ(SetList(dir.Path(file), kAccess, list), 0);
      }
    };
    prepare();
    const std::vector<std::string> files = test::FilesIn(dir.path);
    const test::ChildRun clean = {
        .arguments = run.arguments, .program = run.program, .directory = dir.path};
    for (const auto& [operation, calls] : test::CountCalls(clean, dir.Path("calls"))) {
      for (long call = 1; call <= calls; ++call) {
        SCOPED_TRACE(operation + " " + std::to_string(call));
        prepare();
        const ChildResult result = RunTool(run, dir.path, test::FailCall(operation, call));
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_TRUE(result.exit_status == 0 || result.exit_status == 2) << result.exit_status;
        EXPECT_EQ(test::FilesIn(dir.path), files);
        for (const std::string& file : run.replaced) {
          SCOPED_TRACE(file);
          const bool warned =
              result.standard_error.find("(ACL) von \"" + file + "\"") != std::string::npos;
          if (test::ReadBytes(dir.Path(file)) == "alt" || !warned) {
            EXPECT_EQ(ListOf(dir.Path(file)), list);
            EXPECT_EQ(ModeOf(dir.Path(file)), 0660u);
          } else {
            EXPECT_EQ(ListOf(dir.Path(file)), std::vector<Entry>{});
            EXPECT_EQ(ModeOf(dir.Path(file)) & 070, 040u);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace sprungel
