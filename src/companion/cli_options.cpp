#include "cli_options.hpp"

#include <charconv>
#include <cmath>
#include <memory>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tool_cli.hpp"

namespace notepack::cli {
namespace {

// The help as the tools have always shown it: the usage line first, then
// what the tool does, the options with their values and defaults, the exit
// statuses. Long descriptions break where their text has a newline.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    return make_usage(app, name) + "\n" + app->get_description() + "\n" + make_positionals(app) +
           make_groups(app, CLI::AppFormatMode::Normal) + "\n" + make_footer(app);
  }
  // "--opt VALUE" with "(default: D)" when there is one; no type names of
  // positionals and no "Excludes:" lists, which the descriptions say better.
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_type_size() == 0) return "";
    return " " + option->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    const std::string& fallback = option->get_default_str();
    if (option->get_positional() || option->get_type_size() == 0 || fallback.empty()) {
      return option->get_description();
    }
    return option->get_description() + " (default: " + fallback + ")";
  }
};

// The text of a number in decimal as written, without its leading zeros
// ("020000" is "20000", "007.5" is "7.5"); empty when it is not one:
// digits with a minus sign before them, and one point among them when
// `fraction`.
std::string decimalText(const std::string& text, bool fraction) {
  std::size_t start = text.starts_with('-') ? 1 : 0;
  const std::size_t point = text.find('.');
  const std::size_t digits = text.size() - start - (point == std::string::npos ? 0 : 1);
  if (digits == 0 || (point != std::string::npos && !fraction)) return "";
  for (std::size_t i = start; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return "";
  }
  std::string result = text.substr(0, start);
  while (start + 1 < text.size() && text[start] == '0' && text[start + 1] != '.') ++start;
  return result + text.substr(start);
}

// The refusal of `text`: what is needed and, for a number in another base,
// that numbers are decimal here.
std::string refusal(const std::string& need, const std::string& text) {
  const bool otherBase = text.size() > 2 && text[0] == '0' &&
                         std::string_view("xXbBoO").find(text[1]) != std::string_view::npos;
  return need + " is needed, not " + text + (otherBase ? ": numbers are written in decimal" : "");
}

template <typename Number>
std::string rangeText(Number lowest, Number highest) {
  std::ostringstream text;
  if constexpr (std::is_floating_point_v<Number>) {
    if (std::isinf(highest)) {
      text << lowest << " or more";
      return text.str();
    }
  }
  text << "from " << lowest << " to " << highest;
  return text.str();
}

std::string needOf(const char* kind, const std::string& unit, const std::string& range) {
  return std::string(kind) + (unit.empty() ? "" : " of " + unit) +
         (range.starts_with("from") ? " " : ", ") + range;
}

}  // namespace

CLI::Validator wholeNumber(long long lowest, long long highest, const std::string& unit) {
  const std::string need = needOf("a whole number", unit, rangeText(lowest, highest));
  return CLI::Validator(
      [need, lowest, highest](std::string& text) -> std::string {
        const std::string decimal = decimalText(text, false);
        long long value = 0;
        const char* end = decimal.data() + decimal.size();
        const auto [stop, error] = std::from_chars(decimal.data(), end, value);
        if (decimal.empty() || error != std::errc() || stop != end || value < lowest ||
            value > highest) {
          return refusal(need, text);
        }
        text = decimal;
        return "";
      },
      "", "whole number");
}

CLI::Validator decimalNumber(double lowest, double highest, const std::string& unit) {
  const std::string need = needOf("a number", unit, rangeText(lowest, highest));
  return CLI::Validator(
      [need, lowest, highest](std::string& text) -> std::string {
        const std::string decimal = decimalText(text, true);
        double value = 0;
        const char* end = decimal.data() + decimal.size();
        const auto [stop, error] = std::from_chars(decimal.data(), end, value);
        if (decimal.empty() || error != std::errc() || stop != end || !(value >= lowest) ||
            !(value <= highest)) {
          return refusal(need, text);
        }
        text = decimal;
        return "";
      },
      "", "number");
}

void setUpApp(CLI::App& app, const std::string& version, const std::string& footer) {
  app.set_version_flag("--version", app.get_name() + " " + version, "show the version and exit");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.option_defaults()->always_capture_default();
  app.footer(footer);
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(22);
  app.formatter(formatter);
}

bool parseCommandLine(CLI::App& app, std::span<const std::string> args, Output& out) {
  // CLI11 takes the arguments from the back of the vector.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return false;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return false;
  } catch (const CLI::ParseError& error) {
    throw Failure{error.what(), kUsageStatus};
  }
  return true;
}

}  // namespace notepack::cli
