// Reading a tool's source and replacing its outputs, with the messages for each failure.
#include "tool/files.h"

#include "textfile/reasons.h"
#include "tool/shown_text.h"

namespace sprungel {

std::string UnreadableSource(const std::string& name, std::string_view reason) {
  return "Quelldatei " + Quoted(name) + " kann nicht gelesen werden: " + std::string(reason);
}

// An error number and a wrong kind are checked apart, because a call that returns 0 may still have
// set a kind other than kRegular. Either way Fail prints the line and hands back kToolFailed.
int ReadSource(const Tool& tool, const std::string& name, std::string& bytes) {
  FileKind kind = FileKind::kRegular;
  if (const int error = ReadWholeFile(name.c_str(), bytes, kind); error != 0) {
    return Fail(tool, UnreadableSource(name, ReadReason(error)));
  }
  if (kind != FileKind::kRegular) {
    return Fail(tool, UnreadableSource(name, KindReason(kind)));
  }
  return 0;
}

int OpenSource(const Tool& tool, const std::string& name, Reader& source) {
  FileKind kind = FileKind::kRegular;
  // A large book is read in a few large reads, not one per block.
  if (const int error = OpenFileForReading(source, name.c_str(), kind, kLargeBlockSize);
      error != 0) {
    return Fail(tool, UnreadableSource(name, ReadReason(error)));
  }
  if (kind != FileKind::kRegular) {
    return Fail(tool, UnreadableSource(name, KindReason(kind)));
  }
  return 0;
}

// Runs after a successful commit too; pending is false by then, so only the writer is discarded
// and the file in place is not touched.
Replacement::~Replacement() {
  AbandonReplacement(*this);
}

std::string WriteFailure(const Replacement& replacement, FileRole role, int error_number) {
  return std::string(role.noun) + " " + Quoted(replacement.name) +
         " kann nicht geschrieben werden: " + std::string(WriteReason(error_number));
}

std::string BeginReplacement(Replacement& replacement, const std::string& name, FileRole role) {
  // Set before the first check, since WriteFailure quotes this name in its message.
  replacement.name = name;
  if (const int error = FollowLinks(name, replacement.followed); error != 0) {
    return WriteFailure(replacement, role, error);
  }
  if (const int error = InspectFile(replacement.followed.c_str(), replacement.facts); error != 0) {
    return WriteFailure(replacement, role, error);
  }
  // A name with no file behind it passes this check and the next one: there is no kind to refuse
  // and nothing to protect.
  if (replacement.facts.exists && replacement.facts.kind != FileKind::kRegular) {
    return std::string(role.noun) + " " + Quoted(name) + " " +
           std::string(KindReason(replacement.facts.kind)) + "; ersetzt werden nur Dateien";
  }
  // A file the user may not write is not replaced behind his back, though the folder would
  // allow it.
  if (replacement.facts.exists) {
    if (const int error = CheckWritable(replacement.followed.c_str()); error != 0) {
      return WriteFailure(replacement, role, error);
    }
  }
  // Made beside the link's target, not beside the link: where a/x links to b/y, the new file is
  // created next to b/y.
  if (const int error = CreateTemporaryBeside(replacement.file, replacement.followed,
                                              replacement.temporary, kLargeBlockSize);
      error != 0) {
    return std::string(role.dative) + " " + Quoted(name) +
           " kann keine neue Datei angelegt werden: " + std::string(WriteReason(error));
  }
  // From here on AbandonReplacement also removes the temporary file; the returns above leave
  // pending as it was.
  replacement.pending = true;
  return {};
}

namespace {

// The warning for a new file that did not get the old one's ACL, or kept the one its folder
// gave it where the old file had none.
std::string RightsNotKept(const Replacement& replacement, int error_number) {
  return "die Zugriffsrechte (ACL) von " + Quoted(replacement.name) +
         " ließen sich nicht übernehmen: " + std::string(RightsReason(error_number)) +
         (replacement.facts.access_list.empty()
              ? "; die Datei ist ersetzt und hat die ACL, die ihr Ordner neuen Dateien gibt"
              : "; die Datei ist ersetzt und hat nur noch die Rechte für Besitzer, Gruppe und "
                "andere");
}

}  // namespace

std::string CommitReplacement(Replacement& replacement, FileRole role) {
  // Kept apart from the error that SealFile returns: lost rights do not stop the replacement, they
  // only become a warning once the file is in place.
  int rights_error = 0;
  if (const int error = SealFile(replacement.file, replacement.facts, rights_error); error != 0) {
    AbandonReplacement(replacement);
    return WriteFailure(replacement, role, error);
  }
  if (const int error = ReplaceFile(replacement.temporary, replacement.followed); error != 0) {
    AbandonReplacement(replacement);
    return std::string(role.noun) + " " + Quoted(replacement.name) +
           " kann nicht ersetzt werden: " + std::string(WriteReason(error));
  }
  // Cleared only after ReplaceFile has succeeded, and before the warning is built: should building
  // that string throw, the destructor no longer tries to remove the temporary name.
  replacement.pending = false;
  if (rights_error != 0) {
    replacement.warning = RightsNotKept(replacement, rights_error);
  }
  return {};
}

// May be called repeatedly, as when a failed commit is followed by the destructor: pending is
// cleared before the removal, so RemoveFile runs at most once for each file begun.
void AbandonReplacement(Replacement& replacement) {
  Discard(replacement.file);
  if (replacement.pending) {
    replacement.pending = false;
    RemoveFile(replacement.temporary);
  }
}

}  // namespace sprungel
