// Markdown documents read for tests: their links and where they lead, so
// that every relative link, image and #anchor of the repository's documents
// is held to a file and a heading that exist, and their sections. Only what
// the documents use is read: inline links and images, reference definitions
// and ATX headings; code spans and fenced blocks hold no links.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace notepack::testing {

// A link's target as written, with the line it is on.
struct MarkdownLink {
  int line = 0;
  std::string target;
  bool operator==(const MarkdownLink&) const = default;
};

// The anchor that a hosted Markdown page gives a heading: lower case, every
// character but letters, digits, blanks, hyphens and underscores left out
// (bytes of other scripts kept), blanks made hyphens.
inline std::string headingAnchor(std::string_view heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// Whether `line` opens or closes a fenced code block (``` or ~~~, indented
// by at most three blanks).
inline bool isFence(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos || start > 3) return false;
  const std::string_view rest = line.substr(start);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The level of an ATX heading ("## Name" is 2), or 0 for another line.
inline std::size_t headingLevel(std::string_view line) {
  const std::size_t hashes = line.find_first_not_of('#');
  if (hashes == 0 || hashes > 6 || hashes == std::string_view::npos) return 0;
  return line[hashes] == ' ' ? hashes : 0;
}

// The lines of `text` outside fenced code blocks, each with its number.
inline std::vector<std::pair<int, std::string>> proseLines(std::string_view text) {
  std::vector<std::pair<int, std::string>> lines;
  bool inFence = false;
  int number = 0;
  for (std::string& line : linesOf(text)) {
    ++number;
    if (isFence(line)) {
      inFence = !inFence;
    } else if (!inFence) {
      lines.emplace_back(number, std::move(line));
    }
  }
  return lines;
}

// The section that starts with the heading line `heading`, up to the next
// heading of its level or above; fenced blocks inside it are kept whole.
inline std::vector<std::string> sectionLines(std::string_view text, std::string_view heading) {
  const std::size_t level = headingLevel(heading);
  std::vector<std::string> section;
  bool inFence = false;
  for (std::string& line : linesOf(text)) {
    const std::size_t lineLevel = inFence ? 0 : headingLevel(line);
    if (isFence(line)) inFence = !inFence;
    if (lineLevel != 0 && lineLevel <= level) {
      if (!section.empty()) break;
      if (line != heading) continue;
    }
    if (!section.empty() || line == heading) section.push_back(std::move(line));
  }
  return section;
}

// `line` with its code spans blanked out, so that what they show is not read
// as a link.
inline std::string withoutCodeSpans(std::string line) {
  std::size_t open = line.find('`');
  while (open != std::string::npos) {
    const std::size_t after = line.find_first_not_of('`', open);
    if (after == std::string::npos) break;
    const std::size_t ticks = after - open;
    const std::size_t close = line.find(std::string(ticks, '`'), open + ticks);
    if (close == std::string::npos) break;
    line.replace(open, close + ticks - open, close + ticks - open, ' ');
    open = line.find('`', close + ticks);
  }
  return line;
}

// The destination that starts at `from` (just after "("): up to the blank
// before a title or the closing parenthesis; <...> when written so.
inline std::string destinationAt(const std::string& line, std::size_t from) {
  if (from < line.size() && line[from] == '<') {
    const std::size_t close = line.find('>', from);
    return close == std::string::npos ? "" : line.substr(from + 1, close - from - 1);
  }
  std::size_t end = from;
  int depth = 0;
  while (end < line.size() && line[end] != ' ' && !(line[end] == ')' && depth == 0)) {
    if (line[end] == '(') ++depth;
    if (line[end] == ')') --depth;
    ++end;
  }
  return line.substr(from, end - from);
}

// Every link and image target of a Markdown text, in order.
inline std::vector<MarkdownLink> linksIn(std::string_view text) {
  std::vector<MarkdownLink> links;
  for (const auto& [number, raw] : proseLines(text)) {
    const std::string line = withoutCodeSpans(raw);
    // A reference definition: "[name]: target".
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos && indent <= 3 && line[indent] == '[') {
      const std::size_t close = line.find("]:", indent);
      if (close != std::string::npos && line.find(']', indent) == close) {
        const std::size_t target = line.find_first_not_of(' ', close + 2);
        if (target != std::string::npos) links.push_back({number, destinationAt(line, target)});
        continue;
      }
    }
    for (std::size_t at = line.find("]("); at != std::string::npos; at = line.find("](", at + 2)) {
      links.push_back({number, destinationAt(line, at + 2)});
    }
  }
  return links;
}

// The anchors of a Markdown text's headings; a heading met again gets "-1",
// "-2", ... after its anchor, as hosted pages number them.
inline std::set<std::string> anchorsIn(std::string_view text) {
  std::set<std::string> anchors;
  for (const auto& [number, line] : proseLines(text)) {
    const std::size_t level = headingLevel(line);
    if (level == 0) continue;
    std::string heading = line.substr(level + 1);
    while (!heading.empty() && (heading.back() == '#' || heading.back() == ' ')) heading.pop_back();
    const std::string anchor = headingAnchor(heading);
    std::string unique = anchor;
    for (int n = 1; anchors.contains(unique); ++n) unique = anchor + "-" + std::to_string(n);
    anchors.insert(unique);
  }
  return anchors;
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether a target leaves the repository: a scheme such as "https:" or
// "mailto:" before any "/" or "#".
inline bool isExternal(std::string_view target) {
  const std::size_t colon = target.find(':');
  return colon != std::string_view::npos && colon < target.find_first_of("/#");
}

// What is wrong with the links of the document `file`, one line each:
// "FILE:LINE: TARGET: no such file" or "...: no heading for #ANCHOR".
// Anchors are checked in Markdown documents only.
inline std::vector<std::string> brokenLinks(const std::filesystem::path& file,
                                            const std::filesystem::path& shownAs) {
  std::vector<std::string> broken;
  const std::string text = fileText(file);
  for (const MarkdownLink& link : linksIn(text)) {
    if (isExternal(link.target)) continue;
    const std::size_t hash = link.target.find('#');
    const std::string path = link.target.substr(0, hash);
    const std::filesystem::path target = path.empty() ? file : file.parent_path() / path;
    const std::string where =
        shownAs.string() + ":" + std::to_string(link.line) + ": " + link.target;
    if (link.target.empty() || !std::filesystem::exists(target)) {
      broken.push_back(where + ": no such file");
      continue;
    }
    if (hash == std::string::npos || target.extension() != ".md") continue;
    const std::string anchor = link.target.substr(hash + 1);
    if (!anchorsIn(fileText(target)).contains(anchor)) {
      broken.push_back(where + ": no heading for #" + anchor);
    }
  }
  return broken;
}

// The Markdown documents under `root`, relative to it and sorted; hidden
// directories and build directories (those holding a CMakeCache.txt) are
// left out.
inline std::vector<std::filesystem::path> markdownFiles(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    if (it->is_directory() &&
        (path.filename().string().starts_with(".") || fs::exists(path / "CMakeCache.txt"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file() && path.extension() == ".md") {
      files.push_back(fs::relative(path, root));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace notepack::testing
