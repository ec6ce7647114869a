// Start-up, argument count, usage text and the conversion run.
#include "driver/driver.h"

#include <new>
#include <string>
#include <vector>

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

std::vector<std::string> SplitCommandLine(std::string_view line) {
  const auto separates = [](char byte) {
    return static_cast<unsigned char>(byte) >= 0x01 && static_cast<unsigned char>(byte) <= 0x20;
  };
  std::vector<std::string> words;
  std::size_t at = 0;
  for (;;) {
    // Separators, pairs of quotes where a word would begin, a lone quote at the very end.
    while (at < line.size()) {
      if (separates(line[at])) {
        ++at;
      } else if (line[at] == '"' && (at + 1 == line.size() || line[at + 1] == '"')) {
        at += at + 1 == line.size() ? 1 : 2;
      } else {
        break;
      }
    }
    if (at == line.size()) {
      return words;
    }
    std::string word;
    bool quoted = false;
    for (; at < line.size() && (quoted || !separates(line[at])); ++at) {
      if (line[at] == '"') {
        quoted = !quoted;
      } else {
        word += line[at];
      }
    }
    words.push_back(std::move(word));
  }
}

namespace {

// The arguments after the program's name: split from the whole command line where the system
// keeps it so, or as the system split them, empty ones dropped. May throw std::bad_alloc.
std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> words;
  std::string_view command_line;
  if (ProcessCommandLine(command_line)) {
    words = SplitCommandLine(command_line);
    if (!words.empty()) {
      words.erase(words.begin());  // the program's name
    }
    return words;
  }
  for (int index = 1; index < argc; ++index) {
    if (argv[index][0] != '\0') {
      words.emplace_back(argv[index]);
    }
  }
  return words;
}

}  // namespace

int RunTool(int argc, char** argv) {
  PrepareProcessIo();
  // Names are passed to the system whole, however long.
  std::vector<std::string> words;
  try {
    words = ArgumentsOf(argc, argv);
  } catch (const std::bad_alloc&) {
    AbortRun(kLocationCommandLine);
  }
  if (words.size() == 2) {
    ConvertFile(words[0].c_str(), words[1].c_str());
  } else {
    WriteUsage();
  }
  Close(StandardOutput());  // its error number never changes a normal end
  return 0;
}

}  // namespace sprungel
