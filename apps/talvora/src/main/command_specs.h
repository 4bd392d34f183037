#pragma once

// The command-line surface as data: the parser, its help pages and the
// completion scripts all read it, so they cannot drift apart.

#include <string>
#include <vector>

namespace talvora::console {

// What a value or positional completes to.
enum class ValueHint { None, Choices, Pods, Namespaces, Statuses, Files, Subcommands };

struct OptionSpec {
  std::string short_flag{};  // "-p", or empty for a long-only option
  std::string long_flag{};   // "--port"
  std::string value_name{};  // "PORT", or empty for a flag
  std::string help{};
  std::string default_value{};  // empty: none
  ValueHint hint = ValueHint::None;
  std::vector<std::string> choices{};  // the accepted values when the set is fixed
};

struct CommandSpec {
  std::string name{};
  std::string description{};
  std::vector<OptionSpec> options{};
  std::string positional{};  // value name of the one required positional, or empty
  std::string positional_help{};
  ValueHint positional_hint = ValueHint::None;
  std::vector<std::string> positional_choices{};
};

// Every subcommand in help-listing order ("help" itself excluded).
const std::vector<CommandSpec>& command_specs();
const CommandSpec* find_spec(const std::string& name);

// The parser's own entries.
inline constexpr const char* kHelpCommandDescription =
    "Print this message or the help of the given subcommand(s)";

}  // namespace talvora::console
