#include "cli_options.hpp"

#include <memory>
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

}  // namespace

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
