/*
 * Builds the dashboard page from three fixed pieces of HTML, with the font rules after the first
 * and a shortened node identifier between the other two. The pod data is not part of it: once
 * loaded, the script fetches /api/status, then /api/pods, and keeps the pod list so that the
 * search box can filter it without another request. The buttons of a row open one shared modal and
 * fill it from that pod's logs or diagnosis endpoint. Markup, style sheet and script are tied
 * together by element ids and class names, so these must be changed in step.
 */
#include "ui/dashboard_page.h"

#include "ui/font_files.h"

namespace talvora::ui {
namespace {

// The head up to the style sheet, whose @font-face rules come next.
constexpr std::string_view kBeforeFontFaces = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Talvora</title>
<style>
)page";

// The rest of the style sheet and the page up to the node identifier.
constexpr std::string_view kBeforeNodeId =
    R"page(* { box-sizing: border-box; margin: 0; padding: 0; }
body { background: #06090e; color: #f1f5f9; font-family: 'Plus Jakarta Sans', sans-serif; min-height: 100vh; display: flex; flex-direction: column; }
header { background: rgba(13, 17, 27, 0.85); backdrop-filter: blur(12px); border-bottom: 1px solid rgba(255,255,255,0.08); padding: 1rem 2rem; display: flex; align-items: center; justify-content: space-between; position: sticky; top: 0; z-index: 50; }
.brand { display: flex; align-items: center; gap: 0.75rem; font-weight: 800; font-size: 1.15rem; color: #fff; }
.badge { background: rgba(6, 182, 212, 0.15); border: 1px solid rgba(6, 182, 212, 0.3); color: #06b6d4; font-family: 'JetBrains Mono', monospace; font-size: 0.75rem; font-weight: 700; padding: 0.25rem 0.6rem; border-radius: 6px; }
.stats-bar { display: grid; grid-template-columns: repeat(4, 1fr); gap: 1rem; margin-bottom: 1.5rem; }
@media (max-width: 900px) { .stats-bar { grid-template-columns: repeat(2, 1fr); } }
.stat-card { background: rgba(13, 17, 27, 0.75); border: 1px solid rgba(255,255,255,0.08); border-radius: 12px; padding: 1.25rem; }
.stat-label { font-size: 0.75rem; font-weight: 700; text-transform: uppercase; color: #94a3b8; letter-spacing: 0.05em; margin-bottom: 0.35rem; }
.stat-val { font-size: 1.6rem; font-weight: 800; font-family: 'JetBrains Mono', monospace; color: #fff; }
main { flex: 1; padding: 2rem; max-width: 1400px; margin: 0 auto; width: 100%; }
.panel { background: rgba(13, 17, 27, 0.75); border: 1px solid rgba(255,255,255,0.08); border-radius: 16px; padding: 1.5rem; margin-bottom: 1.5rem; }
.panel-header { font-size: 1rem; font-weight: 700; margin-bottom: 1rem; display: flex; justify-content: space-between; align-items: center; color: #f8fafc; }
table { width: 100%; border-collapse: collapse; font-size: 0.85rem; font-family: 'JetBrains Mono', monospace; }
th, td { padding: 0.85rem 1rem; text-align: left; border-bottom: 1px solid rgba(255,255,255,0.06); }
th { color: #94a3b8; font-weight: 700; text-transform: uppercase; font-size: 0.75rem; background: rgba(255,255,255,0.02); }
.status-pill { display: inline-flex; align-items: center; gap: 0.35rem; padding: 0.2rem 0.6rem; border-radius: 4px; font-weight: 700; font-size: 0.75rem; }
.status-running { background: rgba(16, 185, 129, 0.15); color: #10b981; border: 1px solid rgba(16, 185, 129, 0.3); }
.status-crash { background: rgba(244, 63, 94, 0.15); color: #f43f5e; border: 1px solid rgba(244, 63, 94, 0.3); }
.status-oom { background: rgba(225, 29, 72, 0.2); color: #fb7185; border: 1px solid rgba(225, 29, 72, 0.4); }
.status-completed { background: rgba(148, 163, 184, 0.15); color: #cbd5e1; border: 1px solid rgba(148, 163, 184, 0.3); }
.btn-action { background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.12); color: #cbd5e1; padding: 0.3rem 0.6rem; border-radius: 6px; cursor: pointer; font-size: 0.75rem; transition: all 0.2s; }
.btn-action:hover { background: rgba(6, 182, 212, 0.2); color: #06b6d4; border-color: #06b6d4; }
.modal-backdrop { display: none; position: fixed; top: 0; left: 0; width: 100%; height: 100%; background: rgba(0,0,0,0.8); backdrop-filter: blur(8px); z-index: 100; align-items: center; justify-content: center; padding: 2rem; }
.modal-backdrop.open { display: flex; }
.modal-box { background: #050609; border: 1px solid rgba(255,255,255,0.15); border-radius: 16px; width: 100%; max-width: 900px; max-height: 80vh; display: flex; flex-direction: column; overflow: hidden; }
.modal-head { padding: 1rem 1.5rem; border-bottom: 1px solid rgba(255,255,255,0.08); display: flex; justify-content: space-between; align-items: center; }
.modal-body { padding: 1.5rem; overflow-y: auto; font-family: 'JetBrains Mono', monospace; font-size: 0.8rem; line-height: 1.5; color: #e2e8f0; white-space: pre-wrap; }
th, td { white-space: nowrap; }
@media (max-width: 640px) {
  header { flex-wrap: wrap; gap: 0.5rem 1rem; padding: 0.75rem 1rem; }
  main { padding: 1rem; }
  .stat-card { padding: 1rem; min-width: 0; }
  .stat-val { font-size: 1.3rem; }
  .panel { padding: 1rem; }
  .panel-header { flex-wrap: wrap; gap: 0.75rem; }
  .panel-header > div { flex: 1 1 100%; }
  #pod-search { flex: 1; min-width: 0; }
  .modal-backdrop { padding: 0.75rem; }
  .modal-box { min-width: 0; max-height: calc(100vh - 1.5rem); }
  .modal-head { gap: 0.75rem; padding: 0.75rem 1rem; }
  #modal-title { min-width: 0; overflow-wrap: anywhere; }
  .modal-head .btn-action { flex-shrink: 0; }
  .modal-body { padding: 1rem; overflow-wrap: anywhere; }
}
</style>
</head>
<body>
<header>
  <div class="brand"><span>☸️ Talvora</span><span class="badge">BRIGHTPANE KILLER</span></div>
  <div style="font-family: 'JetBrains Mono', monospace; font-size: 0.8rem; color: #94a3b8;">Cluster: <span style="color: #06b6d4; font-weight: bold;">ondrel-talvora-edge-01</span> | Node: <span style="color: #e5a93c;">)page";

// Everything after it.
constexpr std::string_view kAfterNodeId = R"page(</span></div>
</header>
<main>
  <div class="stats-bar">
    <div class="stat-card"><div class="stat-label">Cluster Health Score</div><div class="stat-val" id="stat-health" style="color: #10b981;">--</div></div>
    <div class="stat-card"><div class="stat-label">Total Pods Active</div><div class="stat-val" id="stat-pods" style="color: #06b6d4;">--</div></div>
    <div class="stat-card"><div class="stat-label">Crashing / Failing Pods</div><div class="stat-val" id="stat-crashing" style="color: #f43f5e;">--</div></div>
    <div class="stat-card"><div class="stat-label">Cloud Billing Overhead</div><div class="stat-val" style="color: #10b981;">$0.00 / mo</div></div>
  </div>
  <div class="panel">
    <div class="panel-header">
      <span>⚡ Workloads: Pods &amp; Microservices</span>
      <div style="display: flex; gap: 0.5rem;">
        <input type="text" id="pod-search" placeholder="Filter pods or namespace..." aria-label="Filter pods or namespace" oninput="filterTable()" style="background: #050609; border: 1px solid rgba(255,255,255,0.1); border-radius: 6px; padding: 0.4rem 0.8rem; color: #fff; font-family: 'JetBrains Mono', monospace; font-size: 0.75rem;">
        <button class="btn-action" onclick="fetchData()">↻ Refresh</button>
      </div>
    </div>
    <div style="overflow-x: auto;">
      <table>
        <thead>
          <tr><th>Namespace</th><th>Pod Name</th><th>Status</th><th>Ready</th><th>Restarts</th><th>Age</th><th>Node</th><th>Actions</th></tr>
        </thead>
        <tbody id="pods-table-body">
          <tr><td colspan="8" style="text-align: center;">Loading talvora cluster telemetry...</td></tr>
        </tbody>
      </table>
    </div>
  </div>
</main>
<div id="lens-modal" class="modal-backdrop">
  <div class="modal-box" role="dialog" aria-modal="true" aria-labelledby="modal-title">
    <div class="modal-head">
      <span id="modal-title" style="font-weight: bold; font-family: 'JetBrains Mono', monospace; color: #06b6d4;">Pod Telemetry</span>
      <button class="btn-action" id="modal-close" onclick="closeModal()">✕ Close</button>
    </div>
    <div id="modal-content" class="modal-body"></div>
  </div>
</div>
<script>
// Values from the server always go into the page as text, never as markup.
let allPods = [];
// What had the focus before the modal opened; it gets it back on close.
let focusBeforeModal = null;

async function fetchData() {
  try {
    const statusAnswer = await fetch('/api/status');
    const status = await statusAnswer.json();
    const metrics = status.metrics;
    const health = document.getElementById('stat-health');
    health.textContent = metrics.health_score + '%';
    health.style.color = metrics.health_score < 80 ? '#f43f5e' : '#10b981';
    document.getElementById('stat-pods').textContent = metrics.total_pods;
    document.getElementById('stat-crashing').textContent = metrics.crashing_pods;
    const podsAnswer = await fetch('/api/pods');
    allPods = await podsAnswer.json();
    renderTable(allPods);
  } catch (err) {
    console.error('Failed to load cluster telemetry:', err);
  }
}

function textCell(text, style) {
  const cell = document.createElement('td');
  cell.textContent = text;
  if (style) cell.style.cssText = style;
  return cell;
}

function statusClass(status) {
  if (status === 'CrashLoopBackOff') return 'status-crash';
  if (status === 'OOMKilled') return 'status-oom';
  if (status === 'Completed') return 'status-completed';
  return 'status-running';
}

function actionButton(label, action) {
  const button = document.createElement('button');
  button.className = 'btn-action';
  button.textContent = label;
  button.addEventListener('click', action);
  return button;
}

function renderTable(pods) {
  const rows = [];
  if (pods.length === 0) {
    const row = document.createElement('tr');
    const cell = textCell('No pods found matching filter.', 'text-align: center;');
    cell.colSpan = 8;
    row.appendChild(cell);
    rows.push(row);
  }
  for (const pod of pods) {
    const row = document.createElement('tr');
    row.appendChild(textCell(pod.namespace, 'color: #06b6d4;'));
    row.appendChild(textCell(pod.name, 'font-weight: bold; color: #fff;'));
    const pill = document.createElement('span');
    pill.className = 'status-pill ' + statusClass(pod.status);
    pill.textContent = pod.status;
    const statusCell = document.createElement('td');
    statusCell.appendChild(pill);
    row.appendChild(statusCell);
    row.appendChild(textCell(pod.ready_containers));
    row.appendChild(textCell(pod.restarts, pod.restarts > 0 ? 'color: #f43f5e;' : 'color: #94a3b8;'));
    row.appendChild(textCell(pod.age, 'color: #94a3b8;'));
    row.appendChild(textCell(pod.node, 'color: #e5a93c;'));
    const actions = document.createElement('td');
    actions.appendChild(actionButton('Logs', () => viewLogs(pod.name)));
    actions.appendChild(document.createTextNode(' '));
    actions.appendChild(actionButton('RCA', () => viewDiagnose(pod.name)));
    row.appendChild(actions);
    rows.push(row);
  }
  document.getElementById('pods-table-body').replaceChildren(...rows);
}

function filterTable() {
  const needle = document.getElementById('pod-search').value.toLowerCase();
  renderTable(allPods.filter((pod) =>
    pod.name.toLowerCase().includes(needle) ||
    pod.namespace.toLowerCase().includes(needle) ||
    pod.status.toLowerCase().includes(needle)));
}

function openModal(title, loadingText) {
  document.getElementById('modal-title').textContent = title;
  document.getElementById('modal-content').textContent = loadingText;
  const modal = document.getElementById('lens-modal');
  if (!modal.classList.contains('open')) focusBeforeModal = document.activeElement;
  modal.classList.add('open');
  document.getElementById('modal-close').focus();
}

async function viewLogs(podName) {
  openModal('Live Container Logs: ' + podName, 'Fetching logs from container socket...');
  const content = document.getElementById('modal-content');
  try {
    const answer = await fetch('/api/pods/' + podName + '/logs');
    const entries = await answer.json();
    let text = '';
    for (const entry of entries) {
      text += '[' + entry.timestamp + '] [' + entry.level + '] ' + entry.message + '\n';
    }
    content.textContent = text || 'No logs recorded.';
  } catch (err) {
    content.textContent = 'Error: ' + err.message;
  }
}

async function viewDiagnose(podName) {
  openModal('Root Cause Analysis (RCA): ' + podName, 'Analyzing container exit codes & events...');
  const content = document.getElementById('modal-content');
  try {
    const answer = await fetch('/api/pods/' + podName + '/diagnose');
    const result = await answer.json();
    content.textContent = result.report || 'No RCA available.';
  } catch (err) {
    content.textContent = 'Error: ' + err.message;
  }
}

function closeModal() {
  document.getElementById('lens-modal').classList.remove('open');
  // The button that opened the modal may have been redrawn meanwhile.
  if (focusBeforeModal && focusBeforeModal.isConnected) focusBeforeModal.focus();
  focusBeforeModal = null;
}

window.addEventListener('load', fetchData);
</script>
</body>
</html>
)page";

// Counted in characters, not bytes: 16 characters of UTF-8 take between 16 and 64 bytes. A longer
// identifier is cut without any mark, so a 36-character one appears as its first 16 characters,
// and two nodes that share those look the same in the header.
constexpr std::size_t kShownNodeIdCharacters = 16;

// The first `count` characters of UTF-8 text; a character starts at every
// byte that is not a continuation byte.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // Counts the characters whose first byte has been met so far. It is a count of starts, not of
  // finished characters, which is why the cut can only be made when the start after the last
  // wanted character turns up.
  std::size_t seen = 0;
  // Walks byte by byte because the width of a character varies from one to four bytes, so the
  // position of the cut cannot be computed from `count`. The walk ends at the first character too
  // many, so a very long text costs no more than a short one once the limit is passed.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The mask keeps the top two bits, which are 10 in a continuation byte. The order of the two
    // tests matters: `seen` is raised only when the first holds, so continuation bytes are not
    // counted. The old value is compared, so the test succeeds at character number count + 1. With
    // "héllo" and a count of 2, h at byte 0 and é at byte 1 raise `seen` to 2, byte 2 is passed
    // over, and the first l at byte 3 matches.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count) {
      // Byte `i` starts the first unwanted character, so the prefix ends just before it and a
      // multi-byte character is not split: in the example above it is the 3 bytes of "hé". With a
      // count of 0 the first character already matches and the result is empty. The result is a
      // view into the caller's text, not a copy.
      return text.substr(0, i);
    }
  }
  // Reached when no further character starts after the first `count`, so the text is returned
  // whole. That covers an empty text, a shorter one and one of exactly `count` characters: 16
  // characters with a limit of 16 never meet a seventeenth start.
  return text;
}

}  // namespace

// The shared head is built on the first call and kept until the process ends; the language makes
// concurrent first callers wait for that one initialization, so no lock is needed here. The font
// rules are therefore read once, and a later change in what font_face_rules returns would not
// show. The pieces fit in this order only: the first leaves the style element open for the font
// rules, the second closes it and ends inside an open span, and the third begins by closing that
// span.
std::string render_dashboard_page(std::string_view node_id) {
  // Everything before the node identifier is the same for every request.
  static const std::string head =
      std::string(kBeforeFontFaces) + font_face_rules() + std::string(kBeforeNodeId);
  // Shortened before the sizes are added up, so the reservation below counts the bytes really
  // shown and not the full identifier. The view borrows from `node_id`, which has to stay alive
  // until the append has copied it.
  const std::string_view shown = first_characters(node_id, kShownNodeIdCharacters);
  // A new string for each call, because `head` is shared by all callers and must stay as it is;
  // appending to it would leave one node's identifier in the next page.
  std::string page;
  // The sum is the exact length of the finished page, so the three appends need no further
  // allocation. Without it the string would have to grow and copy the long head again on the way.
  // A piece added to the page should be added to this sum too; forgetting it costs time, not
  // correctness.
  page.reserve(head.size() + shown.size() + kAfterNodeId.size());
  // From here on the page owns all its bytes and no longer depends on `node_id` or `head`. The
  // identifier lands in the header line of the page, right after the "Node:" label that ends the
  // second piece.
  page.append(head).append(shown).append(kAfterNodeId);
  return page;
}

}  // namespace talvora::ui
