/*
 * Turns text such as "0-3,9" into numbers and back. The parser walks the text comma by comma, has
 * readNumber check both ends of an item, then expands the item while marking each number as seen;
 * the first fault throws and no partial list is returned. The formatter does the reverse and
 * checks nothing, relying on its caller for ascending numbers without repeats.
 */
#include "number_list.hpp"

#include <charconv>

namespace notepack::cli {
namespace {

// Digits only: no sign, no spaces, no base prefix.
unsigned readNumber(std::string_view digits, std::string_view item, unsigned lowest,
                    unsigned highest) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw NumberListError(std::string(item) + " is not a number or a range");
  }
  unsigned value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // On overflow from_chars leaves value at 0, which may lie within the bounds, so the error has to
  // be tested as well.
  if (error != std::errc{} || value < lowest || value > highest) {
    throw NumberListError(std::string(item) + " is out of range (" + std::to_string(lowest) +
                          " to " + std::to_string(highest) + ")");
  }
  return value;
}

}  // namespace

std::vector<unsigned> parseNumberList(std::string_view text, unsigned lowest, unsigned highest) {
  if (text.empty()) throw NumberListError("the list is empty");
  std::vector<unsigned> numbers;
  // One flag per allowed number, indexed by n - lowest: 0 to 15 needs 16. lowest must not exceed
  // highest, or the unsigned difference wraps.
  std::vector<bool> seen(std::size_t{highest - lowest} + 1, false);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma the length is huge, and substr cuts it to the rest of the text.
    const std::string_view item = text.substr(start, comma - start);
    if (item.empty()) throw NumberListError("an empty item in " + std::string(text));
    // A dash after the first character makes a range; "-3" is no number.
    const std::size_t dash = item.find('-', 1);
    const unsigned first = readNumber(item.substr(0, dash), item, lowest, highest);
    const unsigned last = dash == std::string_view::npos
                              ? first
                              : readNumber(item.substr(dash + 1), item, lowest, highest);
    if (last < first) throw NumberListError(std::string(item) + " runs downwards");
    for (unsigned n = first;; ++n) {
      if (seen[n - lowest]) {
        throw NumberListError(std::to_string(n) + " is given twice in " + std::string(text));
      }
      seen[n - lowest] = true;
      numbers.push_back(n);
      if (n == last) break;  // not n <= last: that never ends at the type's largest value
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return numbers;
}

std::string formatNumberList(const std::vector<unsigned>& ascending) {
  std::string text;
  for (std::size_t i = 0; i < ascending.size();) {
    std::size_t j = i;
    while (j + 1 < ascending.size() && ascending[j + 1] == ascending[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(ascending[i]);
    // For 0,1,2,3,9 the first run has i = 0 and j = 3, giving "0-3", and i moves on to the 9.
    if (j >= i + 2) {
      text += '-' + std::to_string(ascending[j]);
      i = j + 1;
    } else {
      ++i;  // a run of two is written as two numbers
    }
  }
  return text;
}

}  // namespace notepack::cli
