#include "cli_options.hpp"

#include <algorithm>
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
    const std::string usage = usage_.empty() ? make_usage(app, name) : "Usage: " + usage_ + "\n";
    return usage + "\n" + app->get_description() + "\n" + make_positionals(app) +
           make_groups(app, CLI::AppFormatMode::Normal) + "\n" + make_footer(app);
  }
  void setUsage(std::string usage) { usage_ = std::move(usage); }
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

 private:
  std::string usage_;  // in place of CLI11's, when the tool gives one
};

// Edits that turn `a` into `b`: letters put in, left out, changed or two
// neighbours swapped.
std::size_t editDistance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * width);
  const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
  for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

// The first argument that looks like an option and is none of `app`'s, as
// "unknown option --svgg; did you mean --svg?" (the closest known option,
// when one is within a slip of the keys); empty when there is none. CLI11
// would blame every argument it could not place, the song among them.
std::string unknownOption(const CLI::App& app, std::span<const std::string> args) {
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    for (const std::string& name : option->get_snames()) known.push_back("-" + name);
  }
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // A letter off is a slip, two in a long name; "-x" is too short to tell.
    std::string closest;
    std::size_t best = name.size() < 4 ? 0 : name.size() / 6 + 1;
    for (const std::string& candidate : known) {
      if (const std::size_t d = editDistance(name, candidate); d < best) {
        best = d;
        closest = candidate;
      }
    }
    return "unknown option " + name + (closest.empty() ? "" : "; did you mean " + closest + "?");
  }
  return "";
}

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

void setUpApp(CLI::App& app, const OptionChoice& choice, const std::string& version,
              const std::string& footer) {
  if (!choice.every()) return;
  app.set_version_flag("--version", app.get_name() + " " + version, "show the version and exit");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.option_defaults()->always_capture_default();
  app.footer(footer);
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(22);
  app.formatter(formatter);
}

void setUsage(CLI::App& app, std::string usage) {
  if (auto formatter = std::dynamic_pointer_cast<HelpFormatter>(app.get_formatter())) {
    formatter->setUsage(std::move(usage));
  }
}

OptionChoice::OptionChoice(std::span<const std::string> args) : every_(false) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    // "--name=value" and "-xVALUE" name the option before the value.
    std::string name = arg[1] == '-' ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
    // The help lists every option; a name that the tool may not have is
    // refused, or taken for a value, only by the whole set.
    if (name == "-h" || name == "--help") every_ = true;
    if (std::find(named_.begin(), named_.end(), name) == named_.end()) {
      named_.push_back(std::move(name));
    }
  }
  defined_.assign(named_.size(), false);
}

bool OptionChoice::operator()(std::string_view names) {
  if (!names.starts_with('-')) return true;
  bool named = false;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    for (std::size_t i = 0; i < named_.size(); ++i) {
      if (named_[i] == name) {
        defined_[i] = true;
        named = true;
      }
    }
    names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
  }
  return every_ || named;
}

bool OptionChoice::complete() const {
  return every_ ||
         (!lacking_ && std::find(defined_.begin(), defined_.end(), false) == defined_.end());
}

CLI::Option* OptionChoice::needs(CLI::Option* option, CLI::Option* target) {
  if (target == nullptr) {
    lacking_ = true;
    return option;
  }
  return option->needs(target);
}

CLI::Option* OptionChoice::excludes(CLI::Option* option, CLI::Option* target) {
  return target == nullptr ? option : option->excludes(target);
}

bool parseChosenOptions(std::span<const std::string> args, Output& out, const AppMaker& make) {
  OptionChoice named(args);
  const std::unique_ptr<CLI::App> chosen = make(named);
  if (named.complete()) {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
      chosen->parse(reversed);
      return true;
    } catch (const CLI::Error&) {
      // Worded below, by the whole set.
    }
  }
  OptionChoice every;
  const std::unique_ptr<CLI::App> all = make(every);
  return parseCommandLine(*all, args, out);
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
  } catch (const CLI::ExtrasError& error) {
    const std::string unknown = unknownOption(app, args);
    throw Failure{unknown.empty() ? error.what() : unknown, kUsageStatus};
  } catch (const CLI::ParseError& error) {
    throw Failure{error.what(), kUsageStatus};
  }
  return true;
}

}  // namespace notepack::cli
