/*
 * Writes the console views: the status banner, the pod list and the deployment list. Each view
 * reads its data from the engine and sends styled text to the Console. Pods use fixed column
 * widths by default, while deployments get one descriptive line each. In the wide layout both
 * become tables of cells that go through print_wide, which measures the columns before it writes a
 * row. With headers off, the lists leave out titles, headings, rules and totals, so that scripts
 * see rows alone.
 */
#include "main/console_views.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ui/hud_options.h"

namespace talvora::console {
namespace {

// The dashed rule near the end of the banner has the same length, 58, so change both together.
const std::string kEquals(58, '=');

// Compares the status by its printed name, so a renamed status silently falls back to bright
// white, as do those not listed here.
Style status_style(std::string_view status) {
  if (status == "Running") return kBrightGreen;
  if (status == "CrashLoopBackOff") return kBrightRedBold;
  if (status == "OOMKilled") return kRedBold;
  return kBrightWhite;
}

// The heading is a view and does not own its text, so it must point at something that outlives the
// column, such as the literals used here. A width of 0 is a placeholder until fit_columns sets it.
struct Column {
  std::string_view heading;
  std::size_t width;
};

// The style is kept beside the text instead of inside it, so measuring the text counts no colour
// sequences.
struct Cell {
  std::string text;
  Style style;
};

// Two spaces, then every cell filled to its column's width, one space apart.
void write_row(Console& c, const std::vector<Column>& columns, const std::vector<Cell>& cells) {
  c.plain("  ");
  // The loop runs over the cells but also indexes the columns, so a row must not have more cells
  // than there are columns.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) c.plain(" ");
    c.styled(cells[i].text, cells[i].style, columns[i].width);
  }
  c.plain("\n");
}

// Headings go out through write_row like any other row, which is what lines them up with the
// values below.
void write_headings(Console& c, const std::vector<Column>& columns) {
  std::vector<Cell> cells;
  for (const Column& column : columns) cells.push_back({std::string(column.heading), kWhiteBold});
  write_row(c, columns, cells);
}

// Spaces inside a value ("4d 18h") would split it for awk and cut.
std::string one_word(std::string text) {
  // Spaces are removed, not replaced: "4d 18h" becomes "4d18h".
  std::erase(text, ' ');
  return text;
}

// The wide tables size each column to its longest cell or heading, three
// spaces apart (two of fill, one separator); the last column needs no gap.
void fit_columns(std::vector<Column>& columns, const std::vector<std::vector<Cell>>& rows) {
  // Here the loop runs over the columns and indexes every row, so a row must not have fewer cells
  // either. Together with write_row this means exactly one cell per column.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::size_t width = code_points(columns[i].heading);
    for (const std::vector<Cell>& row : rows) width = std::max(width, code_points(row[i].text));
    // For example, under "READY" (5) with "12/12" as the longest value, the width is 5 + 2 = 7.
    // The separator from write_row then makes the gap three spaces. Widths count code points, not
    // bytes, so non-ASCII names are not given extra room.
    columns[i].width = i + 1 < columns.size() ? width + 2 : width;
  }
}

// Adds one separator between neighbouring columns to the sum of the widths: columns of 7, 12 and 4
// give 2 + 23 = 25. The two-space indent is not included, since the caller writes it first. There
// must be at least one column, because the unsigned subtraction would wrap on an empty list.
std::size_t rule_length(const std::vector<Column>& columns) {
  std::size_t rule = columns.size() - 1;
  for (const Column& column : columns) rule += column.width;
  return rule;
}

// Takes columns and rows by value because it rewrites both: the cell texts lose their spaces and
// the columns get their widths.
void print_wide(Console& c, std::vector<Column> columns, std::vector<std::vector<Cell>> rows,
                bool headers) {
  // This has to come before fit_columns, or the widths would be measured on texts longer than
  // those printed. Headings are not touched, so "DEPLOYMENT NAME" keeps its space.
  for (std::vector<Cell>& row : rows) {
    for (Cell& cell : row) cell.text = one_word(std::move(cell.text));
  }
  fit_columns(columns, rows);
  if (headers) {
    write_headings(c, columns);
    c.plain("  ").styled(std::string(rule_length(columns), '-'), kBrightBlack).plain("\n");
  }
  for (const std::vector<Cell>& row : rows) write_row(c, columns, row);
}

void print_deployments_wide(Console& c, const std::vector<engine::DeploymentInfo>& deployments,
                            bool headers) {
  std::vector<std::vector<Cell>> rows;
  for (const engine::DeploymentInfo& d : deployments) {
    // The cells must stay in the order of the headings passed to print_wide below, since they are
    // matched by position alone.
    rows.push_back({{d.name, kBrightWhiteBold},
                    {d.namespace_, kBrightCyan},
                    {std::to_string(d.replicas_ready) + "/" + std::to_string(d.replicas_desired),
                     kBrightGreen},
                    {std::to_string(d.replicas_available), kBrightYellow},
                    {d.age, kBrightBlack},
                    {d.strategy, kPlain}});
  }
  print_wide(c,
             {{"DEPLOYMENT NAME", 0},
              {"NAMESPACE", 0},
              {"READY", 0},
              {"AVAILABLE", 0},
              {"AGE", 0},
              {"STRATEGY", 0}},
             std::move(rows), headers);
  if (headers) {
    c.plain("  ")
        .styled("Total: " + std::to_string(deployments.size()) + " deployments indexed",
                kBrightBlack)
        .plain("\n\n");
  }
}

}  // namespace

void print_status_banner(Console& c, const engine::ClusterEngine& engine,
                         const std::string& node_id) {
  // One call supplies all the cluster figures in the banner, so they come from the same reading.
  const engine::ClusterMetrics m = engine.get_metrics();
  c.plain("\n").styled(kEquals, kBrightCyan).plain("\n");
  c.styled("   \u2638\ufe0f  ONDREL TALVORA", kBrightYellowBold).plain("\n");
  c.styled("   Brightpane & q7c Killer (Sub-ms Zero-Cloud Observability)", kBrightGreen)
      .plain("\n");
  c.styled(kEquals, kBrightCyan).plain("\n");
  c.plain("  Node ID         : ").styled(node_id, kBrightYellow).plain("\n");
  c.plain("  Cluster Name    : ").styled(m.cluster_name, kBrightWhite).plain("\n");
  c.plain("  Active Context  : ").styled(m.current_context, kBrightCyan).plain("\n");
  c.plain("  Health Score    : ")
      .styled(std::to_string(m.health_score) + "%", kBrightGreenBold)
      .plain("\n");
  c.plain("  Total Pods      : " + std::to_string(m.total_pods) + " (Running: ")
      .styled(std::to_string(m.running_pods), kBrightGreen)
      .plain(", Crashing: ")
      .styled(std::to_string(m.crashing_pods), kBrightRed)
      .plain(")\n");
  c.plain("  Total Nodes     : " + std::to_string(m.ready_nodes) + "/" +
          std::to_string(m.total_nodes) + " Ready\n");
  c.plain("  Total Load      : " + std::to_string(m.total_cpu_millicores) + "m CPU | " +
          std::to_string(m.total_memory_mb) + " MB RAM\n");
  c.plain("  Cloud Cost      : ")
      .styled("$0.00 / month (Zero Skorvane/Cloud Bills)", kBrightGreen)
      .plain("\n");
  c.plain("  Default HUD     : ")
      .styled("http://127.0.0.1:" + std::to_string(ui::kDefaultHudPort), kBrightCyan)
      .plain("\n");
  c.styled(std::string(58, '-'), kBrightBlack).plain("\n");
  c.plain(
      "  Launch Web HUD  : talvora ui\n"
      "  List Pods       : talvora pods [-n <namespace>]\n"
      "  Pod Logs        : talvora logs <pod-name>\n"
      "  Diagnose RCA    : talvora diagnose <pod-name>\n"
      "  AI MCP Server   : talvora mcp\n");
  c.styled(kEquals + "\n", kBrightCyan).plain("\n");
}

void print_pods_table(Console& c, const engine::ClusterEngine& engine,
                      const std::optional<std::string>& namespace_filter,
                      const std::optional<std::string>& status_filter, ListLayout layout) {
  const std::vector<Column> columns = {{"POD NAME", 35}, {"NAMESPACE", 15}, {"STATUS", 18},
                                       {"READY", 8},     {"RESTARTS", 10},  {"NODE", 15}};
  if (layout.headers) {
    c.plain("\n").styled("=== TALVORA CLUSTER WORKLOADS (PODS) ===", kBrightCyanBold).plain("\n");
  }
  // The engine applies both filters, so the total at the end counts the matching pods, not the
  // whole cluster.
  const std::vector<engine::PodInfo> pods = engine.list_pods(namespace_filter, status_filter);
  std::vector<std::vector<Cell>> rows;
  for (const engine::PodInfo& pod : pods) {
    const std::string_view status = engine::pod_status_name(pod.status);
    std::vector<Cell> cells = {
        {pod.name, kBrightWhite},
        {pod.namespace_, kBrightCyan},
        {std::string(status), status_style(status)},
        {pod.ready_containers, kPlain},
        {std::to_string(pod.restarts), pod.restarts > 0 ? kBrightRed : kBrightBlack},
        {pod.node, kBrightYellow}};
    // These four cells pair with the four columns added further down. Adding or moving one means
    // changing both places.
    if (layout.wide) {
      cells.insert(cells.end(), {{std::to_string(pod.cpu_millicores) + "m", kPlain},
                                 {std::to_string(pod.memory_mb) + "MB", kPlain},
                                 {pod.ip, kBrightBlack},
                                 {pod.age, kBrightBlack}});
    }
    rows.push_back(std::move(cells));
  }
  if (layout.wide) {
    // Works on a copy because `columns` is const. The fixed widths copied along with it have no
    // effect, as print_wide measures every column again.
    std::vector<Column> wide = columns;
    wide.insert(wide.end(), {{"CPU", 0}, {"MEMORY", 0}, {"IP", 0}, {"AGE", 0}});
    print_wide(c, std::move(wide), std::move(rows), layout.headers);
  } else {
    if (layout.headers) {
      write_headings(c, columns);
      c.plain("  ").styled(std::string(102, '-'), kBrightBlack).plain("\n");
    }
    for (const std::vector<Cell>& row : rows) write_row(c, columns, row);
  }
  if (layout.headers) {
    // Counts `pods` and not `rows`, which has been moved from in the wide layout.
    c.plain("  ")
        .styled("Total: " + std::to_string(pods.size()) + " pods indexed", kBrightBlack)
        .plain("\n\n");
  }
}

void print_deployments(Console& c, const engine::ClusterEngine& engine,
                       const std::optional<std::string>& namespace_filter, ListLayout layout) {
  if (layout.headers) {
    c.plain("\n").styled("=== CLUSTER DEPLOYMENTS & REPLICAS ===", kBrightCyanBold).plain("\n");
  }
  const std::vector<engine::DeploymentInfo> deployments = engine.list_deployments(namespace_filter);
  // Returns early because the wide printer writes its own total and closing blank line; going on
  // would list the deployments a second time.
  if (layout.wide) {
    print_deployments_wide(c, deployments, layout.headers);
    return;
  }
  for (const engine::DeploymentInfo& d : deployments) {
    c.plain("  ")
        .styled(d.name, kBrightWhiteBold)
        .plain(" (ns: ")
        .styled(d.namespace_, kBrightCyan)
        .plain(") -> Ready: ")
        .styled(std::to_string(d.replicas_ready), kBrightGreen)
        .plain("/")
        .plain(std::to_string(d.replicas_desired))
        .plain(" | Available: ")
        .styled(std::to_string(d.replicas_available), kBrightYellow)
        .plain(" | Age: ")
        .styled(d.age, kBrightBlack)
        .plain("\n");
  }
  if (layout.headers) c.plain("\n");
}

}  // namespace talvora::console
