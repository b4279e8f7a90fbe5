// Numbers as users write and read them: lists of numbers and ranges
// separated by commas, "0-3,9", in which channels, tracks and priorities are
// given on the command line and which the reports write back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace notepack::cli {

// A list that cannot be read; what() names the bad item and why.
struct NumberListError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The numbers of `text` in the order written, ranges counted upwards
// ("2-4" is 2, 3, 4). Every number must lie in [lowest, highest]. An empty
// list or item, a non-number, a range that runs downwards, a number out of
// range and a number given twice are refused. Meant for small ranges: it
// keeps a flag per number of the range.
std::vector<unsigned> parseNumberList(std::string_view text, unsigned lowest, unsigned highest);

// The numbers (ascending, each once) written back as the shortest list:
// runs of three or more become ranges, "0-3,9".
std::string formatNumberList(const std::vector<unsigned>& ascending);

}  // namespace notepack::cli
