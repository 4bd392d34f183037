/*
 * Builds the fish completion script as one string of `complete` commands. Lines that start with
 * `before` apply while no subcommand has been typed and offer the subcommand names; lines that
 * start with `in` apply once a given subcommand is there and offer its options, their values and
 * its positional words.
 */
#include "main/completion_scripts.h"

namespace talvora::console {
namespace {

// A single-quoted fish word.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Fish takes the names without dashes: "-n" and "--namespace" become " -s n -l namespace". A long
// flag must begin with two dashes, while the short one may be empty.
std::string flags_of(const OptionSpec& o) {
  std::string out;
  if (!o.short_flag.empty()) out += " -s " + o.short_flag.substr(1);
  return out + " -l " + o.long_flag.substr(2);
}

}  // namespace

std::string fish_completion(const CompletionWords& words) {
  const std::string all = joined(subcommand_words(), " ");
  const std::string before =
      "complete -c talvora -n \"not __fish_seen_subcommand_from " + all + "\"";
  std::string out = R"(# fish completion for talvora
# Written by `talvora completion fish`. Pod names, namespaces and statuses are
# those of the cluster index built into the talvora that wrote it.

complete -c talvora -f
)";
  out += before + " -s h -l help -d 'Print help'\n";
  out += before + " -s V -l version -d 'Print version'\n";
  for (const CommandSpec& spec : command_specs()) {
    out += before + " -a " + spec.name + " -d " + quoted(spec.description) + "\n";
  }
  out += before + " -a help -d " + quoted(kHelpCommandDescription) + "\n";

  for (const CommandSpec& spec : command_specs()) {
    const std::string in =
        "complete -c talvora -n \"__fish_seen_subcommand_from " + spec.name + "\"";
    for (const OptionSpec& o : spec.options) {
      out += in + flags_of(o);
      if (!o.value_name.empty()) {
        // Makes the value required and keeps file names out of the offers, even when there are no
        // words to suggest.
        out += " -x";
        const auto values = hinted_words(o.hint, o.choices, words);
        if (!values.empty()) out += " -a " + quoted(joined(values, " "));
      }
      out += " -d " + quoted(o.help) + "\n";
    }
    // Repeated for each subcommand, because the `before` condition no longer holds here.
    out += in + " -s h -l help -d 'Print help'\n";
    if (spec.positional_hint == ValueHint::Files) {
      // Brings file names back for this subcommand, against the general -f at the top of the
      // script.
      out += in + " -F\n";
    } else if (!spec.positional.empty()) {
      out +=
          in + " -a " +
          quoted(joined(hinted_words(spec.positional_hint, spec.positional_choices, words), " ")) +
          " -d " + quoted(spec.positional_help) + "\n";
    }
  }
  out += "complete -c talvora -n \"__fish_seen_subcommand_from help\" -a " + quoted(all) + "\n";
  return out;
}

}  // namespace talvora::console
