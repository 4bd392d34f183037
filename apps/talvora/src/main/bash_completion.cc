/*
 * Generates the bash completion script from the same command specs the parser uses, so the two
 * agree on options. One loop over the specs builds two sets of case arms, one per subcommand and
 * one per option that takes a value. Both are then spliced into a fixed shell function that works
 * out the subcommand, the previous word and what may follow.
 */
#include "main/completion_scripts.h"

namespace talvora::console {
namespace {

// Both spellings of an option, as bash sees them in COMP_WORDS.
std::vector<std::string> spellings(const OptionSpec& o) {
  if (o.short_flag.empty()) return {o.long_flag};
  return {o.short_flag, o.long_flag};
}

}  // namespace

std::string bash_completion(const CompletionWords& words) {
  const std::string subcommands = joined(subcommand_words(), " ");
  std::string commands;  // one case arm per subcommand: its options and positional
  std::string values;    // one case arm per option that takes a value
  for (const CommandSpec& spec : command_specs()) {
    std::vector<std::string> options;
    std::vector<std::string> valued;
    for (const OptionSpec& o : spec.options) {
      std::vector<std::string> patterns;
      for (const std::string& s : spellings(o)) {
        options.push_back(s);
        // A flag without a value is offered as an option but gets no entry in valued. The script
        // uses that list both to complete a value and to skip values when it looks for a
        // positional already typed.
        if (o.value_name.empty()) continue;
        valued.push_back(s);
        // The subcommand is part of the pattern, so one flag can offer different values under
        // different subcommands. The quotes are needed because the pattern contains a space, as in
        // "pods -n"|"pods --namespace".
        patterns.push_back("\"" + spec.name + " " + s + "\"");
      }
      if (patterns.empty()) continue;
      values += "            " + joined(patterns, "|") + ") values=\"" +
                joined(hinted_words(o.hint, o.choices, words), " ") + "\" ;;\n";
    }
    // The specs do not carry the help flags, so they are added to each subcommand here.
    options.insert(options.end(), {"-h", "--help"});
    std::string positional;
    // This is a marker, not a word to offer: the script compares against it and completes file
    // names instead.
    if (spec.positional_hint == ValueHint::Files) {
      positional = "@files";
    } else if (!spec.positional.empty()) {
      positional = joined(hinted_words(spec.positional_hint, spec.positional_choices, words), " ");
    }
    commands += "        " + spec.name + ") options=\"" + joined(options, " ") + "\" valued=\"" +
                joined(valued, " ") + "\" positional=\"" + positional + "\" ;;\n";
  }

  // The raw literals end at the first closing parenthesis followed by a double quote, so the shell
  // text must not contain that pair. The breaks between them insert the subcommand names and the
  // generated arms. The help arm sets many, which lets it take more than one word.
  return R"(# bash completion for talvora                             -*- shell-script -*-
# Written by `talvora completion bash`. Pod names, namespaces and statuses are
# those of the cluster index built into the talvora that wrote it.

_talvora() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="" cmd="" cmd_at=0 i
    (( COMP_CWORD > 0 )) && prev="${COMP_WORDS[COMP_CWORD-1]}"
    # With "=" among the word breaks, "--output=js" arrives as "--output" "=" "js".
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && (( COMP_CWORD > 1 )); then
        prev="${COMP_WORDS[COMP_CWORD-2]}"
    fi
    for (( i = 1; i < COMP_CWORD; i++ )); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            cmd="${COMP_WORDS[i]}"
            cmd_at=$i
            break
        fi
    done

    local options="" valued="" positional="" many=""
    case "$cmd" in
        "") options="-h --help -V --version" positional=")" +
         subcommands + R"(" ;;
)" + commands +
         R"(        help) options="-h --help" positional=")" + subcommands + R"(" many=1 ;;
        *) return 0 ;;
    esac

    if [[ -n $cmd && " $valued " == *" $prev "* ]]; then
        local values=""
        case "$cmd $prev" in
)" + values +
         R"(        esac
        COMPREPLY=( $(compgen -W "$values" -- "$cur") )
        return 0
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=( $(compgen -W "$options" -- "$cur") )
        return 0
    fi
    # Past the one positional of a subcommand, nothing more is taken.
    if [[ -n $cmd && -z $many ]]; then
        local w skip=""
        for (( i = cmd_at + 1; i < COMP_CWORD; i++ )); do
            w="${COMP_WORDS[i]}"
            if [[ $w == "=" ]]; then skip=1; continue; fi
            if [[ -n $skip ]]; then skip=""; continue; fi
            if [[ " $valued " == *" $w "* ]]; then skip=1; continue; fi
            [[ $w == -* ]] && continue
            return 0
        done
    fi
    if [[ $positional == "@files" ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=( $(compgen -f -- "$cur") )
    else
        COMPREPLY=( $(compgen -W "$positional" -- "$cur") )
    fi
    return 0
}

complete -F _talvora talvora
)";
}

}  // namespace talvora::console
