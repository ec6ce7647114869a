// The words for the troubles a user meets; the platform's words for the rest.
#include "textfile/reasons.h"

#include "platform.h"
#include "textfile/errors.h"

namespace sprungel {
namespace {

// Troubles that read the same whichever way the bytes went.
std::string_view CommonReason(platform::Trouble trouble, int error_number) {
  // ReadReason and WriteReason answer the troubles that depend on the direction before they come
  // here, so a case added here is heard only where the caller has none of its own.
  switch (trouble) {
    case platform::Trouble::kMissing:
      return "nicht vorhanden";
    case platform::Trouble::kPathNotFolder:
      return "ein Teil des Pfades ist kein Ordner";
    case platform::Trouble::kFolder:
      return "ist ein Ordner";
    case platform::Trouble::kDevice:
      return "ist ein Gerät oder Socket";
    case platform::Trouble::kNoMemory:
      return "zu wenig Speicher";
    case platform::Trouble::kNameTooLong:
      return "Name zu lang";
    case platform::Trouble::kNoSpace:
      return "kein Platz mehr auf dem Datenträger";
    case platform::Trouble::kTooLarge:
      return "Datei zu groß";
    case platform::Trouble::kReadOnlyDisk:
      return "der Datenträger ist schreibgeschützt";
    case platform::Trouble::kInUse:
      return "ist anderswo geöffnet";
    default:
      // Also reached by troubles that only WriteReason words: kReaderGone met on reading has no
      // case in ReadReason or above, so the system's text for the number is given.
      return platform::SystemText(error_number);
  }
}

}  // namespace

std::string_view ReadReason(int error_number) {
  // Must come before the layer test, which answers "nicht offen" to whatever number it accepts.
  if (error_number == kErrorNoMemory) {
    return "zu wenig Speicher";
  }
  if (IsLayerError(error_number)) {
    return "nicht offen";
  }
  // Layer errors have returned by now, so their numbers are not looked up as the platform's.
  const platform::Trouble trouble = platform::TroubleOf(error_number);
  switch (trouble) {
    case platform::Trouble::kNoPermission:
      return "keine Leserechte";
    case platform::Trouble::kInputOutput:
      return "Lesefehler";
    default:
      return CommonReason(trouble, error_number);
  }
}

std::string_view WriteReason(int error_number) {
  if (error_number == kErrorNoMemory) {
    return "zu wenig Speicher";
  }
  if (IsLayerError(error_number)) {
    return "nicht offen";
  }
  const platform::Trouble trouble = platform::TroubleOf(error_number);
  switch (trouble) {
    case platform::Trouble::kNoPermission:
      return "keine Schreibrechte";
    case platform::Trouble::kInputOutput:
      return "Schreibfehler";
    case platform::Trouble::kReaderGone:
      return "der Empfänger liest nicht mehr";
    case platform::Trouble::kNotOpen:
      return "die Ausgabe ist nicht offen";
    // Takes precedence over CommonReason: the trouble that ReadReason tells as "nicht vorhanden"
    // is put down to the folder when writing.
    case platform::Trouble::kMissing:
      return "der Ordner ist nicht vorhanden";
    default:
      return CommonReason(trouble, error_number);
  }
}

std::string_view StandardStreamReason(int error_number) {
  // The layer test guards the lookup; a layer error goes on to WriteReason, which says "nicht
  // offen" without naming the standard output.
  if (!IsLayerError(error_number) &&
      platform::TroubleOf(error_number) == platform::Trouble::kNotOpen) {
    return "die Standardausgabe ist nicht offen";
  }
  return WriteReason(error_number);
}

// Differs from WriteReason in one trouble: kDevice would come out there, by way of CommonReason,
// as "ist ein Gerät oder Socket". The rest keeps its words, so kNoPermission still gives "keine
// Schreibrechte".
std::string_view RightsReason(int error_number) {
  // The system's "not supported" is the device's trouble where a file is opened.
  if (!IsLayerError(error_number) &&
      platform::TroubleOf(error_number) == platform::Trouble::kDevice) {
    return "das Dateisystem nimmt keine ACL an";
  }
  return WriteReason(error_number);
}

}  // namespace sprungel
