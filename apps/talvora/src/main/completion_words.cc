/*
 * Collects the words that shell completion offers and picks the script writer for the shell asked
 * for. Names from the cluster are read from the engine when the script is made, so a script holds
 * what existed at that moment. Subcommands come from the command table instead.
 */
#include <algorithm>

#include "main/completion_scripts.h"

namespace talvora::console {
namespace {

// The linear search keeps the words in the order they were first seen, which sorting or a set
// would lose.
void add_once(std::vector<std::string>& list, const std::string& word) {
  if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
}

}  // namespace

CompletionWords completion_words(const engine::ClusterEngine& engine) {
  CompletionWords words;
  for (const engine::PodInfo& pod : engine.list_pods(std::nullopt, std::nullopt)) {
    words.pods.push_back(pod.name);
    add_once(words.namespaces, pod.namespace_);
  }
  for (const engine::DeploymentInfo& d : engine.list_deployments(std::nullopt)) {
    add_once(words.namespaces, d.namespace_);
  }
  // Deployments and services are read too, so a namespace that holds no pods is still offered.
  for (const engine::ServiceInfo& s : engine.list_services(std::nullopt))
    add_once(words.namespaces, s.namespace_);
  // The word that selects every namespace comes last, after the real ones.
  words.namespaces.push_back("all");
  // The statuses are written out by hand, so one added to the enum is not offered until it is
  // added here.
  for (engine::PodStatus status :
       {engine::PodStatus::Running, engine::PodStatus::CrashLoopBackOff, engine::PodStatus::Pending,
        engine::PodStatus::Completed, engine::PodStatus::OOMKilled, engine::PodStatus::Error}) {
    words.statuses.emplace_back(engine::pod_status_name(status));
  }
  return words;
}

std::vector<std::string> subcommand_words() {
  std::vector<std::string> words;
  for (const CommandSpec& spec : command_specs()) words.push_back(spec.name);
  words.push_back("help");
  return words;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += separator;
    out += words[i];
  }
  return out;
}

std::vector<std::string> hinted_words(ValueHint hint, const std::vector<std::string>& choices,
                                      const CompletionWords& words) {
  switch (hint) {
    case ValueHint::Choices:
      return choices;
    case ValueHint::Pods:
      return words.pods;
    case ValueHint::Namespaces:
      return words.namespaces;
    case ValueHint::Statuses:
      return words.statuses;
    case ValueHint::Subcommands:
      return subcommand_words();
    // Paths are not among the collected words, so Files gives an empty list just as None does.
    case ValueHint::None:
    case ValueHint::Files:
      break;
  }
  return {};
}

// The engine is queried only after a shell name has matched.
std::string completion_script(std::string_view shell, const engine::ClusterEngine& engine) {
  if (shell == "bash") return bash_completion(completion_words(engine));
  if (shell == "zsh") return zsh_completion(completion_words(engine));
  if (shell == "fish") return fish_completion(completion_words(engine));
  return "";
}

}  // namespace talvora::console
