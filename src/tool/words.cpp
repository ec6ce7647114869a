// Words and bytes for the terminal: each standard stream asked once what its reader expects.
#include "tool/words.h"

namespace sprungel {
namespace {

struct StreamWords {
  bool asked = false;
  CodePage words = CodePage::kUtf8;
  bool terminal = false;
};

CodePage CodePageNumbered(int number) {
  switch (number) {
    case 65001:
      return CodePage::kUtf8;
    case 1252:
      return CodePage::kWindows1252;
    case 850:
      return CodePage::kCp850;
    default:
      return CodePage::kAscii;
  }
}

// The standard streams are asked once; any other stream is a file of the tool's own, in UTF-8.
const StreamWords& WordsOf(OutputStream& out) {
  static StreamWords output;
  static StreamWords errors;
  static const StreamWords file;
  StreamWords* const slot = &out == &ToolOutput()   ? &output
                            : &out == &ToolErrors() ? &errors
                                                    : nullptr;
  if (slot == nullptr) {
    return file;
  }
  if (!slot->asked) {
    const StreamText text = TextOfStream(out);
    slot->words = CodePageNumbered(text.code_page);
    slot->terminal = text.terminal;
    slot->asked = true;
  }
  return *slot;
}

bool IsAscii(std::string_view text) {
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Text from one code page in another; bytes pass as they are where the pages agree or where
// either is ASCII alone (a C locale: what the bytes mean is the terminal's business).
void PutConverted(OutputStream& out, std::string_view text, CodePage from, CodePage to) {
  if (from == to || from == CodePage::kAscii || to == CodePage::kAscii || IsAscii(text)) {
    Put(out, text);
    return;
  }
  Put(out, FromUtf8(ToUtf8(text, from), to));
}

}  // namespace

CodePage WordsCodePage(OutputStream& out) {
  return WordsOf(out).words;
}

bool GoesToTerminal(OutputStream& out) {
  return WordsOf(out).terminal;
}

CodePage ArgumentCodePage() {
  static const CodePage page = CodePageNumbered(CommandLineCodePage());
  return page;
}

std::string AsName(std::string_view bytes) {
  std::string name;
  name.reserve(bytes.size() + 2);
  name += kNameStart;
  name += bytes;
  name += kNameEnd;
  return name;
}

void PutWords(OutputStream& out, std::string_view message) {
  const CodePage page = WordsCodePage(out);
  while (!message.empty()) {
    const std::size_t start = message.find(kNameStart);
    const std::string_view words = message.substr(0, start);
    if (page == CodePage::kUtf8 || IsAscii(words)) {
      Put(out, words);
    } else {
      Put(out, FromUtf8(words, page));
    }
    if (start == std::string_view::npos) {
      return;
    }
    const std::size_t end = message.find(kNameEnd, start);
    const std::string_view name = message.substr(start + 1, end - start - 1);
    PutConverted(out, name, ArgumentCodePage(), page);
    message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
  }
}

void PutBytesShown(OutputStream& out, std::string_view bytes, CodePage from) {
  const StreamWords& words = WordsOf(out);
  if (words.terminal) {
    PutConverted(out, bytes, from, words.words);
  } else {
    Put(out, bytes);
  }
}

}  // namespace sprungel
