// Building a page: check the source, convert it, set it into the frame, replace the old page.
#pragma once

#include <cstdint>
#include <string>

#include "findings/findings.h"
#include "textfile/output_stream.h"

namespace sprungel {

struct PageRequest {
  std::string source;
  std::string page;
  std::string frame;  // empty: the default frame
  std::string title;  // as given; made HTML on the way into the page
  std::string language = "de";
  std::string dice = "keine";
};

struct PageResult {
  enum class Outcome {
    kBuilt,
    kSourceErrors,  // the check found errors: no page was written
    kFailed,        // something could not be read or written: `failure` says what
  };
  Outcome outcome = Outcome::kFailed;
  std::uint64_t sections = 0;
  FindingCounts counts;
  std::string failure;  // one line, German, without the program's name
  std::string warning;  // the same, for what a built page could not keep of the old one's rights
};

// Builds the page in one run from one reading of the source: the check and the conversion see
// the same bytes. The checker's findings go to `findings` when there are any. The page is
// written beside the old one and put in its place at the end, so that no reader ever sees it
// half-written; whatever fails, the old page stays as it was. May throw std::bad_alloc.
PageResult BuildPage(const PageRequest& request, OutputStream& findings);

// The title for a source when the author gives none: its file name without folder and ending.
std::string DefaultTitle(const std::string& source);

}  // namespace sprungel
