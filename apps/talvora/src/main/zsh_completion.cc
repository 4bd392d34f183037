/*
 * Builds the zsh completion script by filling a fixed _talvora function with two generated parts:
 * the list of subcommands with their descriptions, and one `case` arm per subcommand with its
 * _arguments call. option_line() makes each option's entry with the help of exclusions() and
 * action(). Generated text sits inside single-quoted shell words, so help texts and word lists
 * pass through quoted().
 */
#include "main/completion_scripts.h"

namespace talvora::console {
namespace {

// Inside a single-quoted word.
std::string quoted(std::string_view text) {
  std::string out;
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes it'\''s.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// Inside the brackets of an _arguments description.
std::string described(std::string_view text) {
  std::string out;
  for (char c : text) {
    // These characters would otherwise end the description or separate the fields of the entry.
    if (c == '[' || c == ']' || c == ':') out += '\\';
    out += c;
  }
  return quoted(out);
}

// Appending, not `"(" + text + ")"`: GCC 12 at -O3 warns falsely (-Wrestrict)
// about the inlined insert at the front of a temporary.
std::string parenthesised(std::string_view text) {
  std::string out = "(";
  out += text;
  out += ')';
  return out;
}

std::string action(ValueHint hint, const std::vector<std::string>& choices,
                   const CompletionWords& words) {
  if (hint == ValueHint::Files) return "_files";
  // To _arguments a lone space means that a value is expected but nothing can be offered for it.
  if (hint == ValueHint::None) return " ";
  return parenthesised(quoted(joined(hinted_words(hint, choices, words), " ")));
}

// "-n" and "-A" name the same filter, so each excludes the other.
std::string exclusions(const CommandSpec& spec, const OptionSpec& o) {
  std::vector<std::string> names;
  for (const OptionSpec& other : spec.options) {
    const bool same_filter =
        (o.long_flag == "--namespace" && other.long_flag == "--all-namespaces") ||
        (o.long_flag == "--all-namespaces" && other.long_flag == "--namespace");
    // An option also lists its own names, so it is not offered twice. The test compares addresses,
    // so `o` must be an element of spec.options and not a copy.
    if (&other != &o && !same_filter) continue;
    if (!other.short_flag.empty()) names.push_back(other.short_flag);
    names.push_back(other.long_flag);
  }
  return parenthesised(joined(names, " "));
}

std::string option_line(const CommandSpec& spec, const OptionSpec& o,
                        const CompletionWords& words) {
  const bool valued = !o.value_name.empty();
  std::string tail = "[";
  tail += described(o.help);
  tail += ']';
  // Adds the value's label and its action, as in "[help]:NAME:(a b)"; a plain switch ends at the
  // bracket.
  if (valued) tail += ":" + o.value_name + ":" + action(o.hint, o.choices, words);
  std::string line = "            '" + exclusions(spec, o) + "'";
  if (o.short_flag.empty()) {
    line += "'" + o.long_flag + (valued ? "=" : "") + tail + "'";
  } else {
    // The braces stay outside the quotes so that the shell expands them into two entries sharing
    // one description, as in {-n+,--namespace=}. The + and = let the value follow in the same word
    // or the next. A single long flag takes the branch above, since braces around one item do not
    // expand.
    line += "{" + o.short_flag + (valued ? "+" : "") + "," + o.long_flag + (valued ? "=" : "") +
            "}'" + tail + "'";
  }
  // The trailing backslash continues the _arguments command, so another line must follow; the help
  // entry closes the arm.
  return line + " \\\n";
}

}  // namespace

std::string zsh_completion(const CompletionWords& words) {
  std::string described_commands;
  for (const CommandSpec& spec : command_specs()) {
    described_commands += "    '" + quoted(spec.name) + ":" + quoted(spec.description) + "'\n";
  }
  described_commands += "    'help:" + quoted(kHelpCommandDescription) + "'\n";

  std::string arms;
  for (const CommandSpec& spec : command_specs()) {
    arms += "        (" + spec.name + ")\n          _arguments \\\n";
    for (const OptionSpec& o : spec.options) arms += option_line(spec, o, words);
    if (!spec.positional.empty()) {
      arms += "            '1:" + spec.positional + ":" +
              action(spec.positional_hint, spec.positional_choices, words) + "' \\\n";
    }
    // The (- *) group stops other options and arguments from being offered once help is given.
    arms += "            '(- *)'{-h,--help}'[Print help]'\n          ;;\n";
  }
  // The help arm is written apart from the loop and offers the subcommand names as its arguments.
  arms += "        (help)\n          _arguments '*:COMMAND:(" +
          quoted(joined(subcommand_words(), " ")) + ")'\n          ;;\n";

  // The first _arguments call picks the state: the first word completes a subcommand, and later
  // words go to the generated arms. The double colon in '*:: :->argument' narrows `words` to the
  // remaining arguments, which makes $words[1] the subcommand. The closing test runs the function
  // at once when zsh autoloads the file as _talvora, and registers it with compdef when the script
  // is sourced.
  return R"(#compdef talvora
# Written by `talvora completion zsh`. Pod names, namespaces and statuses are
# those of the cluster index built into the talvora that wrote it.

_talvora() {
  local curcontext="$curcontext" state line
  local -a subcommands
  subcommands=(
)" + described_commands +
         R"(  )
  _arguments -C \
    '(- *)'{-h,--help}'[Print help]' \
    '(- *)'{-V,--version}'[Print version]' \
    '1: :->command' \
    '*:: :->argument' && return 0
  case $state in
    (command)
      _describe -t commands 'talvora command' subcommands
      ;;
    (argument)
      curcontext="${curcontext%:*:*}:talvora-$words[1]:"
      case $words[1] in
)" + arms +
         R"(      esac
      ;;
  esac
}

if [ "$funcstack[1]" = "_talvora" ]; then
  _talvora "$@"
else
  compdef _talvora talvora
fi
)";
}

}  // namespace talvora::console
