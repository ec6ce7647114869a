// Stray angle brackets and comments: what a browser hides of the author's text.
#include "book/html.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <vector>

namespace sprungel {
namespace {

// The elements of the HTML standard, those it calls obsolete included: a browser still parses
// them as elements (some, like <plaintext> or <noembed>, hide what follows), so none of them is
// text an author meant to show.
constexpr std::string_view kKnownElements[] = {
    "a",          "abbr",    "acronym",   "address",  "applet",   "area",
    "article",    "aside",   "audio",     "b",        "base",     "basefont",
    "bdi",        "bdo",     "bgsound",   "big",      "blink",    "blockquote",
    "body",       "br",      "button",    "canvas",   "caption",  "center",
    "cite",       "code",    "col",       "colgroup", "data",     "datalist",
    "dd",         "del",     "details",   "dfn",      "dialog",   "dir",
    "div",        "dl",      "dt",        "em",       "embed",    "fieldset",
    "figcaption", "figure",  "font",      "footer",   "form",     "frame",
    "frameset",   "h1",      "h2",        "h3",       "h4",       "h5",
    "h6",         "head",    "header",    "hgroup",   "hr",       "html",
    "i",          "iframe",  "image",     "img",      "input",    "ins",
    "isindex",    "kbd",     "keygen",    "label",    "legend",   "li",
    "link",       "listing", "main",      "map",      "mark",     "marquee",
    "math",       "menu",    "menuitem",  "meta",     "meter",    "multicol",
    "nav",        "nextid",  "nobr",      "noembed",  "noframes", "noscript",
    "object",     "ol",      "optgroup",  "option",   "output",   "p",
    "param",      "picture", "plaintext", "pre",      "progress", "q",
    "rb",         "rp",      "rt",        "rtc",      "ruby",     "s",
    "samp",       "script",  "search",    "section",  "select",   "selectedcontent",
    "slot",       "small",   "source",    "spacer",   "span",     "strike",
    "strong",     "style",   "sub",       "summary",  "sup",      "svg",
    "table",      "tbody",   "td",        "template", "textarea", "tfoot",
    "th",         "thead",   "time",      "title",    "tr",       "track",
    "tt",         "u",       "ul",        "var",      "video",    "wbr",
    "xmp",
};

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t';
}

char LowerAscii(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether `text` is `lower` in any case of its ASCII letters.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char byte, char lower_byte) { return LowerAscii(byte) == lower_byte; });
}

bool IsAsciiLetter(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

bool IsAsciiDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

// Where a tag name ends, a browser's tag goes on with attributes, "/" or ">".
bool EndsTagName(std::string_view line, std::size_t at) {
  return at == line.size() || line[at] == '>' || line[at] == '/' || IsBlank(line[at]) ||
         line[at] == '\n' || line[at] == '\f';
}

// The ">" that closes a tag whose "<" stands at `at`, where it stands within `reach` bytes and is
// shown with the tag; npos otherwise. Only those bytes are searched, so a line of many tags that
// never close costs no search to its end for each.
std::size_t NearTagEnd(std::string_view line, std::size_t at, std::size_t reach = kNearTagEnd) {
  const std::size_t close = line.substr(at, reach).find('>');
  return close == std::string_view::npos ? close : at + close;
}

// The bytes from `at` that show what the browser makes a tag of: up to the next ">" if it is
// near, else the name.
std::size_t ShownLength(std::string_view line, std::size_t at, std::size_t name_end) {
  const std::size_t close = NearTagEnd(line, at);
  return close != std::string_view::npos ? close + 1 - at : name_end - at;
}

// <!DOCTYPE ...> and <![CDATA[ ...: what follows "<!" in a declaration the browser knows.
bool IsDeclaration(std::string_view after_bang) {
  constexpr std::string_view kDoctype = "doctype";
  return after_bang.starts_with("[CDATA[") ||
         EqualsIgnoringCase(after_bang.substr(0, kDoctype.size()), kDoctype);
}

}  // namespace

bool IsKnownElement(std::string_view name) {
  return std::any_of(
      std::begin(kKnownElements), std::end(kKnownElements),
      [name](std::string_view element) { return EqualsIgnoringCase(name, element); });
}

namespace {

// The next stray "<" from `from` on, handing the spans that comments hide to `spans` on the way.
bool NextStray(std::string_view line, std::size_t& from, HtmlComment& comment,
               StrayAngleBracket& found, std::vector<CommentSpan>& spans) {
  constexpr std::string_view kCommentEnd = "-->";
  if (comment.open && from == 0) {
    spans.push_back({0, line.size(), true});
  }
  while (from < line.size()) {
    if (comment.open) {
      const std::size_t end = line.find(kCommentEnd, from);
      if (end == std::string_view::npos) {
        from = line.size();
        return false;
      }
      comment.open = false;
      ++comment.closes;
      from = end + kCommentEnd.size();
      spans.back().end = from;
      continue;
    }
    const std::size_t start = line.find('<', from);
    if (start == std::string_view::npos) {
      from = line.size();
      return false;
    }
    std::size_t last = start;  // the last "<" of a run: the one that may open a tag
    while (last + 1 < line.size() && line[last + 1] == '<') {
      ++last;
    }
    const std::string_view rest = line.substr(last + 1);
    from = last + 1;
    if (rest.starts_with("!--")) {
      from = last + 4;
      // "<!-->" and "<!--->" end where they begin.
      if (line.substr(from).starts_with(">") || line.substr(from).starts_with("->")) {
        ++comment.closes;
        from += line[from] == '>' ? 1 : 2;
      } else {
        comment.open = true;
        comment.opened_at = last;
        spans.push_back({last, line.size(), false});
      }
      if (last > start) {
        found = {start, last - start, false};
        return true;
      }
    } else if (!rest.empty() && rest.front() == '!' && !IsDeclaration(rest.substr(1))) {
      // "<!x>": the browser takes it for a comment and shows nothing of it.
      const std::size_t close = NearTagEnd(line, start, kNearTagEnd + 1);
      found.offset = start;
      found.length = close == std::string_view::npos
                         ? std::min<std::size_t>(line.size() - start, last + 2 - start)
                         : close + 1 - start;
      found.unknown_element = true;
      from = last + 2;
      return true;
    } else if (!rest.empty() && rest.front() == '!') {
      // A declaration such as <!DOCTYPE html>: the browser keeps it to itself, as meant.
    } else {
      const std::size_t name_start = last + 1 + (rest.starts_with("/") ? 1 : 0);
      std::size_t name_end = name_start;
      if (name_end < line.size() && IsAsciiLetter(line[name_end])) {
        while (name_end < line.size() &&
               (IsAsciiLetter(line[name_end]) || IsAsciiDigit(line[name_end]))) {
          ++name_end;
        }
      }
      const bool is_tag = name_end > name_start;
      const bool known = is_tag && EndsTagName(line, name_end) &&
                         IsKnownElement(line.substr(name_start, name_end - name_start));
      if (!known || last > start) {
        found.offset = start;
        found.unknown_element = is_tag && !known;
        found.length = is_tag ? ShownLength(line, start, name_end) : last + 2 - start;
        if (found.offset + found.length > line.size()) {
          found.length = line.size() - found.offset;
        }
        if (is_tag && known) {
          // "<<b>": the element is fine, the "<" before it is not.
          found.length = last - start;
        }
        from = std::max(from, name_end);
        return true;
      }
    }
  }
  return false;
}

// The elements a browser carries on from where they open until their end tag, over paragraphs
// and sections: the formatting elements, which it opens again after every block, and the
// phrasing elements that wrap what follows them.
constexpr std::string_view kInlineElements[] = {
    "abbr", "b", "big", "cite",  "code", "del",    "em",     "font", "i",   "ins", "mark",
    "nobr", "q", "s",   "small", "span", "strike", "strong", "sub",  "sup", "tt",  "u",
};

// The blocks that nothing but their end tag closes: one left open takes in whatever follows the
// book on its page, the frame's own end tags included.
constexpr std::string_view kBlockElements[] = {
    "article", "aside",  "blockquote", "center", "details", "div", "fieldset",
    "figure",  "footer", "form",       "header", "main",    "nav", "section",
};

}  // namespace

bool NextTag(std::string_view line, std::size_t& from, Tag& tag) {
  while (from < line.size()) {
    const std::size_t start = line.find('<', from);
    if (start == std::string_view::npos) {
      from = line.size();
      return false;
    }
    const bool closing = start + 1 < line.size() && line[start + 1] == '/';
    const std::size_t name_start = start + 1 + (closing ? 1 : 0);
    std::size_t name_end = name_start;
    if (name_end < line.size() && IsAsciiLetter(line[name_end])) {
      while (name_end < line.size() &&
             (IsAsciiLetter(line[name_end]) || IsAsciiDigit(line[name_end]))) {
        ++name_end;
      }
    }
    from = std::max(name_end, start + 1);
    if (name_end > name_start && EndsTagName(line, name_end)) {
      tag = {start, line.substr(name_start, name_end - name_start), closing};
      return true;
    }
  }
  return false;
}

bool NextNamedTarget(std::string_view line, std::size_t& from, NamedTarget& found) {
  std::size_t tag_from = from;
  Tag tag;
  while (NextTag(line, tag_from, tag)) {
    if (tag.closing) {
      continue;
    }
    const bool anchor = EqualsIgnoringCase(tag.name, "a");
    // The attributes: name, optionally "=" and a value, quoted or not.
    std::size_t at = tag.offset + 1 + tag.name.size();
    while (at < line.size() && line[at] != '>') {
      if (IsBlank(line[at]) || line[at] == '/' || line[at] == '\n' || line[at] == '\f') {
        ++at;
        continue;
      }
      const std::size_t name_start = at;
      while (at < line.size() && line[at] != '=' && line[at] != '>' && line[at] != '/' &&
             !IsBlank(line[at]) && line[at] != '\n') {
        ++at;
      }
      const std::string_view name = line.substr(name_start, at - name_start);
      while (at < line.size() && IsBlank(line[at])) {
        ++at;
      }
      if (at >= line.size() || line[at] != '=') {
        continue;
      }
      ++at;
      while (at < line.size() && IsBlank(line[at])) {
        ++at;
      }
      std::size_t value_start = at;
      std::size_t value_end = at;
      if (at < line.size() && (line[at] == '"' || line[at] == '\'')) {
        const std::size_t close = line.find(line[at], at + 1);
        value_start = at + 1;
        value_end = close == std::string_view::npos ? line.size() : close;
        at = close == std::string_view::npos ? line.size() : close + 1;
      } else {
        while (value_end < line.size() && !IsBlank(line[value_end]) && line[value_end] != '>') {
          ++value_end;
        }
        at = value_end;
      }
      const bool is_id = EqualsIgnoringCase(name, "id");
      if (is_id || (anchor && EqualsIgnoringCase(name, "name"))) {
        found = {tag.offset, line.substr(value_start, value_end - value_start), is_id};
        from = at;
        return true;
      }
    }
    tag_from = std::max(tag_from, at);
  }
  from = line.size();
  return false;
}

TagRole RoleOf(std::string_view name, std::string_view& lower) {
  for (const std::string_view element : kInlineElements) {
    if (EqualsIgnoringCase(name, element)) {
      lower = element;
      return TagRole::kInline;
    }
  }
  for (const std::string_view element : kBlockElements) {
    if (EqualsIgnoringCase(name, element)) {
      lower = element;
      return TagRole::kBlock;
    }
  }
  if (EqualsIgnoringCase(name, "td") || EqualsIgnoringCase(name, "th")) {
    return TagRole::kCell;
  }
  if (EqualsIgnoringCase(name, "tr") || EqualsIgnoringCase(name, "table")) {
    return TagRole::kRow;
  }
  return TagRole::kOther;
}

void FindCommentsAndStrays(std::string_view line, HtmlComment& comment,
                           std::vector<CommentSpan>& spans,
                           std::vector<StrayAngleBracket>& strays) {
  spans.clear();
  strays.clear();
  if (!comment.open && line.find('<') == std::string_view::npos) {
    return;
  }
  std::size_t from = 0;
  StrayAngleBracket found;
  while (NextStray(line, from, comment, found, spans)) {
    strays.push_back(found);
  }
}

bool HiddenByComment(std::span<const CommentSpan> spans, std::size_t& next, std::size_t offset) {
  while (next < spans.size() && spans[next].end <= offset) {
    ++next;
  }
  if (next == spans.size()) {
    return false;
  }
  const CommentSpan& span = spans[next];
  return span.carried ? span.begin <= offset : span.begin < offset;
}

}  // namespace sprungel
