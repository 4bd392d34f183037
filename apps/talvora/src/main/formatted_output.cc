/*
 * Sends each listing command to the output its format selects. JSON and names are built from the
 * engine's records and written straight to the stream, past the console's styling, while the table
 * views are handed the engine and the filters instead. The switches return from every case they
 * list.
 */
#include "main/formatted_output.h"

#include "engine/json_forms.h"
#include "main/console_views.h"
#include "ui/json_routes.h"

namespace talvora::console {
namespace {

// Writes one line per record, such as "pod/web-1", and nothing for an empty list. Any record type
// with a printable `name` fits, so pods and deployments share it.
template <typename Record>
void print_names(std::ostream& out, std::string_view kind, const std::vector<Record>& records) {
  for (const Record& record : records) out << kind << '/' << record.name << '\n';
}

// Table and Wide use the same view and differ only in this flag.
ListLayout layout_for(OutputFormat format, bool headers) {
  return ListLayout{format == OutputFormat::Wide, headers};
}

}  // namespace

void show_pods(Console& c, const engine::ClusterEngine& engine, const commands::Pods& command) {
  switch (command.output) {
    case OutputFormat::Json:
      c.stream() << engine::list_json_text(engine.list_pods(command.namespace_, command.status))
                 << '\n';
      return;
    case OutputFormat::Name:
      print_names(c.stream(), "pod", engine.list_pods(command.namespace_, command.status));
      return;
    case OutputFormat::Table:
    case OutputFormat::Wide:
      // The headers setting counts only on this path; JSON and names ignore it.
      print_pods_table(c, engine, command.namespace_, command.status,
                       layout_for(command.output, command.headers));
      return;
  }
}

void show_deployments(Console& c, const engine::ClusterEngine& engine,
                      const commands::Deployments& command) {
  switch (command.output) {
    case OutputFormat::Json:
      c.stream() << engine::list_json_text(engine.list_deployments(command.namespace_)) << '\n';
      return;
    case OutputFormat::Name:
      print_names(c.stream(), "deployment", engine.list_deployments(command.namespace_));
      return;
    case OutputFormat::Table:
    case OutputFormat::Wide:
      print_deployments(c, engine, command.namespace_, layout_for(command.output, command.headers));
      return;
  }
}

void show_status(Console& c, const engine::ClusterEngine& engine, const std::string& node_id,
                 const commands::Status& command) {
  // Only Json is singled out: every other format gets the banner.
  if (command.output == OutputFormat::Json) {
    // The metrics, and with them the latency, are measured anew for each call.
    c.stream() << ui::status_json_text(engine.get_metrics(), node_id) << '\n';
    return;
  }
  print_status_banner(c, engine, node_id);
}

}  // namespace talvora::console
