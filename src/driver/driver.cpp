// Start-up, argument count, usage text and the conversion run.
#include "driver/driver.h"

#include "convert/convert_line.h"
#include "driver/failure.h"
#include "textfile/reader.h"
#include "textfile/writer.h"

namespace sprungel {

// Non-ASCII letters are the DOS code page's bytes; each escape stands alone in its literal so
// that no following letter is read as a further hex digit.
const std::array<std::string_view, kUsageLineCount> kUsageText = {
    "SPRUNGEL Version 1.01",
    "------------------------------------------------------------------------------",
    "Aufruf : sprungel <quelle> <ziel>",
    "quelle : Beliebige Datei mit Text im ASCII- oder ANSI-Format",
    "         bei der Abschnitte des Soloabenteuers mit *n (n=Nummer)",
    "         eingeleitet werden, und Spr\x81"
    "nge mit #n gekennzeichnet sind.",
    "ziel   : Zieldatei. Es wird die Quelldatei kopiert, und jedes *n",
    "         zu <a name=\"n\"><big>n</big></a><br> umgeformt, w\x84"
    "hrend die",
    "         Links (#n) zu <a href=\"#n\"><b>n</b></a> werden.",
    "Damit ist aus dem leicht zu tippenden Solo-Abenteuer ein \"browsable\"",
    "HTML-Soloabenteuer geworden. Danach kann die HTML-Datei editiert werden",
    "um Vorwort, Titel, Copyright etc., aber auch Layout zu definieren. Eine",
    "Redefinition der Tags <big> und <b> per CSS-Style-Sheets ist empfehlenswert.",
    "",
    "sprungel (c) 2026 Die sprungel-Autoren",
};

void WriteUsage() {
  std::uint32_t location = kLocationUsageLine1;
  for (const std::string_view line : kUsageText) {
    CheckIo(WriteLine(StandardOutput(), line), location++);
  }
}

void ConvertFile(const char* source_name, const char* target_name) {
  Reader source;
  if (OpenForReading(source, source_name) != 0) {
    CheckIo(WriteLine(StandardOutput(), "Quelldatei \"", source_name,
                      "\" konnte nicht ge\x94"
                      "ffnet werden."),
            kLocationSourceOpenMessage);
    return;
  }
  Writer target;
  CheckIo(CreateForWriting(target, target_name, &source), kLocationCreateTarget);

  const SourceResult converted = ConvertSource(source, target);
  switch (converted.step) {
    case SourceResult::Step::kEndTest:
      CheckIo(converted.error_number, kLocationEndTest);
      break;
    case SourceResult::Step::kReadLine:
      CheckIo(converted.error_number, kLocationReadLine);
      break;
    case SourceResult::Step::kWrite:
      CheckIo(converted.error_number, converted.location);
      break;
  }
  CheckIo(Close(target), kLocationCloseTarget);
  CheckIo(Close(source), kLocationCloseSource);
}

int RunTool(int argc, char** argv) {
  PrepareProcessIo();
  // Empty arguments do not count; names are passed to the system whole, however long.
  std::array<const char*, 2> names{};
  int count = 0;
  for (int index = 1; index < argc; ++index) {
    if (argv[index][0] != '\0') {
      if (count < 2) {
        names[static_cast<std::size_t>(count)] = argv[index];
      }
      ++count;
    }
  }
  if (count == 2) {
    ConvertFile(names[0], names[1]);
  } else {
    WriteUsage();
  }
  Close(StandardOutput());  // its error number never changes a normal end
  return 0;
}

}  // namespace sprungel
