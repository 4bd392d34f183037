// The dashboard in Debian's Chromium, driven by playwright-core.
// Usage: node hud_browser.mjs PATH_TO_TALVORA [--screenshot PATH]
// With --screenshot (or HUD_SCREENSHOT=PATH) the loaded dashboard is also
// saved as a PNG there.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const exe = process.argv[2];
if (!exe) throw new Error('usage: node hud_browser.mjs PATH_TO_TALVORA [--screenshot PATH]');
const screenshotFlag = process.argv.indexOf('--screenshot');
const screenshotPath =
  screenshotFlag > 0 ? process.argv[screenshotFlag + 1] : process.env.HUD_SCREENSHOT || '';

// Names that Chromium resolves to 127.0.0.1 for this test: a site of its own,
// and one that a rebinding attacker points at this machine.
const FOREIGN_HOST = 'foreign.test';
const REBIND_HOST = 'rebind.test';

const RED = 'rgb(244, 63, 94)';
const GREEN = 'rgb(16, 185, 129)';
const GREY = 'rgb(148, 163, 184)';
const CRASHING_POD = 'payment-webhook-66f8db7b7-j9k21';
const OOM_POD = 'analytics-batch-worker-491';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Starts the HUD and resolves once its banner is out; null when it exited
// first (the probed port was taken in the meantime).
function startHud(port) {
  return new Promise((resolve) => {
    const child = spawn(exe, ['ui', '-p', String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.split('\n').length > 2) resolve(child);
    });
    child.once('exit', () => resolve(null));
  });
}

let hud;
let port;
let base;
let browser;
// Serves the pages of other origins: another site and other local tools.
let otherSite;
let otherPort;
let fileDir;

before(async () => {
  for (let attempt = 0; attempt < 5 && !hud; attempt++) {
    port = await freePort();
    hud = await startHud(port);
    base = `http://127.0.0.1:${port}`;
  }
  assert.ok(hud, 'the HUD did not start');
  otherSite = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!DOCTYPE html><title>other</title>');
  });
  await new Promise((resolve) => otherSite.listen(0, '127.0.0.1', resolve));
  otherPort = otherSite.address().port;
  fileDir = await mkdtemp(join(tmpdir(), 'hud-browser-'));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check',
           `--host-resolver-rules=MAP ${FOREIGN_HOST} 127.0.0.1, MAP ${REBIND_HOST} 127.0.0.1`],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (hud) hud.kill('SIGTERM');
  if (otherSite) otherSite.close();
  if (fileDir) await rm(fileDir, { recursive: true, force: true });
});

// A page of a fresh context that can reach only the HUD, as on a machine
// offline: a request to any other host fails at once and is listed in
// page.elsewhere. Script errors are collected too.
async function openPage(setUp, origin = base, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  const elsewhere = [];
  await context.route(() => true, (route) => {
    const url = route.request().url();
    if (new URL(url).origin === origin) return route.continue();
    elsewhere.push(url);
    return route.abort();
  });
  if (setUp) await setUp(context);
  const page = await context.newPage();
  page.elsewhere = elsewhere;
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(origin + '/', { waitUntil: 'domcontentloaded' });
  return page;
}

const rowCount = (page) => page.locator('#pods-table-body tr').count();
const waitForRows = (page, n) =>
  page.waitForFunction((n) => document.querySelectorAll('#pods-table-body tr').length === n, n);
const colour = (locator) => locator.evaluate((e) => getComputedStyle(e).color);
const fetchJson = async (path) => (await fetch(base + path)).json();

async function modalText(page, loadingText) {
  await page.waitForFunction(
    (loading) => document.getElementById('modal-content').textContent !== loading, loadingText);
  return page.locator('#modal-content').textContent();
}

test('the dashboard shows the cluster and its pods', { timeout: 60000 }, async () => {
  const page = await openPage();
  await waitForRows(page, 8);
  await page.waitForFunction(() => document.readyState === 'complete');

  assert.equal(await page.title(), 'Talvora');
  assert.equal(await page.locator('#stat-health').textContent(), '70%');
  assert.equal(await colour(page.locator('#stat-health')), RED);
  assert.equal(await page.locator('#stat-pods').textContent(), '8');
  assert.equal(await page.locator('#stat-crashing').textContent(), '2');

  const status = await fetchJson('/api/status');
  assert.equal(await page.locator('header span[style*="#e5a93c"]').textContent(),
               status.node_id.slice(0, 16));

  const pods = await fetchJson('/api/pods');
  const rows = page.locator('#pods-table-body tr');
  for (let i = 0; i < pods.length; i++) {
    const cells = rows.nth(i).locator('td');
    assert.deepEqual(
      (await cells.allTextContents()).slice(0, 7),
      [pods[i].namespace, pods[i].name, pods[i].status, pods[i].ready_containers,
       String(pods[i].restarts), pods[i].age, pods[i].node]);
    assert.equal(await colour(cells.nth(4)), pods[i].restarts > 0 ? RED : GREY);
  }
  const pillClass = async (name) =>
    page.locator('#pods-table-body tr', { hasText: name }).locator('.status-pill').getAttribute('class');
  assert.equal(await pillClass(CRASHING_POD), 'status-pill status-crash');
  assert.equal(await pillClass(OOM_POD), 'status-pill status-oom');
  assert.equal(await pillClass('billing-sync-cron'), 'status-pill status-completed');
  assert.equal(await pillClass('postgres-primary-0'), 'status-pill status-running');
  assert.deepEqual(page.errors, []);
});

test('the page asks no other host and has its fonts', { timeout: 60000 }, async () => {
  const page = await openPage();
  await waitForRows(page, 8);
  await page.waitForFunction(() => document.readyState === 'complete');
  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    return ['400 1em "JetBrains Mono"', '700 1em "JetBrains Mono"', '700 1em "Plus Jakarta Sans"',
            '800 1em "Plus Jakarta Sans"'].map((font) => [font, document.fonts.check(font, 'Ab')]);
  });
  for (const [font, loaded] of fonts) assert.ok(loaded, font);
  assert.deepEqual(page.elsewhere, []);
  assert.deepEqual(page.errors, []);
});

test('the filter narrows the loaded list and Refresh shows all of it', { timeout: 60000 }, async () => {
  const page = await openPage();
  await waitForRows(page, 8);
  await page.fill('#pod-search', 'crash');
  assert.deepEqual(await page.locator('#pods-table-body tr td:nth-child(2)').allTextContents(),
                   [CRASHING_POD]);
  await page.fill('#pod-search', 'AI-Pipelines');
  assert.deepEqual(await page.locator('#pods-table-body tr td:nth-child(1)').allTextContents(),
                   ['ai-pipelines', 'ai-pipelines']);
  await page.fill('#pod-search', 'no-such-thing');
  assert.equal(await rowCount(page), 1);
  const empty = page.locator('#pods-table-body td');
  assert.equal(await empty.textContent(), 'No pods found matching filter.');
  assert.equal(await empty.getAttribute('colspan'), '8');

  await page.getByRole('button', { name: '↻ Refresh' }).click();
  await waitForRows(page, 8);
  assert.equal(await page.inputValue('#pod-search'), 'no-such-thing');
  assert.deepEqual(page.errors, []);
});

test('Logs and RCA open the modal, Close closes it', { timeout: 60000 }, async () => {
  const page = await openPage();
  await waitForRows(page, 8);
  const modal = page.locator('#lens-modal');

  await page.locator('#pods-table-body tr', { hasText: CRASHING_POD })
    .getByRole('button', { name: 'Logs' }).click();
  assert.match(await modal.getAttribute('class'), /\bopen\b/);
  assert.equal(await page.locator('#modal-title').textContent(),
               'Live Container Logs: ' + CRASHING_POD);
  const logs = await modalText(page, 'Fetching logs from container socket...');
  const entries = await fetchJson(`/api/pods/${CRASHING_POD}/logs`);
  const lines = logs.split('\n');
  assert.equal(lines.pop(), '');
  assert.equal(lines.length, entries.length);
  lines.forEach((line, i) => {
    assert.match(line, /^\[\d{4}-\d\d-\d\dT[^\]]*\+00:00\] /);
    assert.ok(line.endsWith(`] [${entries[i].level}] ${entries[i].message}`), line);
  });
  await page.getByRole('button', { name: '✕ Close' }).click();
  assert.doesNotMatch(await modal.getAttribute('class'), /\bopen\b/);
  assert.equal(await modal.isVisible(), false);

  await page.locator('#pods-table-body tr', { hasText: OOM_POD })
    .getByRole('button', { name: 'RCA' }).click();
  assert.equal(await modal.isVisible(), true);
  assert.equal(await page.locator('#modal-title').textContent(),
               'Root Cause Analysis (RCA): ' + OOM_POD);
  const report = await modalText(page, 'Analyzing container exit codes & events...');
  assert.equal(report, (await fetchJson(`/api/pods/${OOM_POD}/diagnose`)).report);
  await page.getByRole('button', { name: '✕ Close' }).click();
  assert.equal(await modal.isVisible(), false);
  assert.deepEqual(page.errors, []);
});

// Whether any cell of the pod rows takes more than one line: a text that
// breaks, or buttons and pills stacked.
const cellsWrap = (page) => page.evaluate(() => {
  for (const cell of document.querySelectorAll('#pods-table-body td')) {
    const tops = [];
    for (const node of cell.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const lines = range.getClientRects();
        if (lines.length > 1) return true;
        tops.push(lines[0].top + lines[0].height / 2);
      } else {
        const box = node.getBoundingClientRect();
        tops.push(box.top + box.height / 2);
      }
    }
    if (Math.max(...tops) - Math.min(...tops) > 2) return true;
  }
  return false;
});

// The part of `locator`'s box outside the viewport, 0 when it is wholly in.
const outside = (locator) => locator.evaluate((element) => {
  const box = element.getBoundingClientRect();
  return Math.max(0, -box.left, -box.top, box.right - window.innerWidth,
                  box.bottom - window.innerHeight);
});

for (const viewport of [{ width: 390, height: 844 }, { width: 1280, height: 900 }]) {
  test(`at ${viewport.width}×${viewport.height} everything is in reach`, { timeout: 60000 },
       async () => {
    const page = await openPage(null, base, { viewport });
    await waitForRows(page, 8);
    await page.evaluate(() => document.fonts.ready);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= viewport.width);
    const refresh = page.getByRole('button', { name: '↻ Refresh' });
    assert.equal(await outside(refresh), 0);
    if (viewport.width >= 1280) {
      assert.equal(await cellsWrap(page), false);
      assert.equal(await outside(page.locator('#pods-table-body tr').last()), 0);
    }

    // The RCA with the longest title; Close gets the focus and hands it back.
    const opener = page.locator('#pods-table-body tr', { hasText: OOM_POD })
      .getByRole('button', { name: 'RCA' });
    await opener.click();
    const dialog =
      page.getByRole('dialog', { name: 'Root Cause Analysis (RCA): ' + OOM_POD, exact: true });
    await modalText(page, 'Analyzing container exit codes & events...');
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    const close = dialog.getByRole('button', { name: '✕ Close' });
    assert.equal(await outside(close), 0);
    assert.equal(await outside(dialog), 0);
    assert.ok(await close.evaluate((button) => button === document.activeElement));
    const body = page.locator('#modal-content');
    assert.ok(await body.evaluate((e) => e.scrollWidth <= e.clientWidth), 'report cut at the right');
    await close.click();
    assert.equal(await dialog.isVisible(), false);
    assert.ok(await opener.evaluate((button) => button === document.activeElement));
    assert.deepEqual(page.elsewhere, []);
    assert.deepEqual(page.errors, []);
  });
}

test('the filter box is labelled with its placeholder\'s words', { timeout: 60000 }, async () => {
  const page = await openPage();
  const filter = page.getByRole('textbox', { name: 'Filter pods or namespace', exact: true });
  assert.equal(await filter.getAttribute('placeholder'), 'Filter pods or namespace...');
});

test('answers go into the page as text, never as markup', { timeout: 60000 }, async () => {
  const page = await openPage();
  await waitForRows(page, 8);
  const hostile = '<img src=x onerror="window.injected=1">';

  await page.evaluate((name) => viewDiagnose(name), hostile);
  assert.equal(await page.locator('#modal-title').textContent(),
               'Root Cause Analysis (RCA): ' + hostile);
  assert.equal(await modalText(page, 'Analyzing container exit codes & events...'),
               'No RCA available.');
  await page.evaluate((name) => viewLogs(name), hostile);
  assert.match(await modalText(page, 'Fetching logs from container socket...'), /^Error: /);
  assert.equal(await page.locator('#lens-modal img').count(), 0);

  await page.evaluate((name) => renderTable([{
    namespace: '<b>ns</b>', name, status: '<i>Running</i>', ready_containers: '<u>1/1</u>',
    restarts: 0, age: '<s>1m</s>', node: '<em>n</em>',
  }]), hostile);
  assert.deepEqual((await page.locator('#pods-table-body td').allTextContents()).slice(0, 7),
                   ['<b>ns</b>', hostile, '<i>Running</i>', '<u>1/1</u>', '0', '<s>1m</s>',
                    '<em>n</em>']);
  assert.equal(await page.locator('#pods-table-body :is(b, i, u, s, em, img)').count(), 0);
  assert.equal(await page.evaluate(() => window.injected), undefined);
});

test('threshold colours, other statuses and empty logs', { timeout: 60000 }, async () => {
  const pod = (name, status, restarts) => ({
    name, namespace: 'default', status, ready_containers: '0/1', restarts, age: '1m',
    cpu_millicores: 0, memory_mb: 0, node: 'n', ip: '10.0.0.1', exit_code: null,
    last_event: 'e', diagnostic_recommendation: null,
  });
  const page = await openPage(async (context) => {
    await context.route(base + '/api/status', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({ metrics: { health_score: 80, total_pods: 2, crashing_pods: 0 } }),
    }));
    await context.route(base + '/api/pods', (route) => route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify([pod('waiting', 'Pending', 0), pod('broken', 'Error', 1)]),
    }));
    await context.route(base + '/api/pods/quiet/logs', (route) => route.fulfill({
      contentType: 'application/json', body: '[]',
    }));
  });
  await waitForRows(page, 2);
  assert.equal(await page.locator('#stat-health').textContent(), '80%');
  assert.equal(await colour(page.locator('#stat-health')), GREEN);
  assert.equal(await page.locator('.status-running').count(), 2);
  await page.evaluate(() => viewLogs('quiet'));
  assert.equal(await modalText(page, 'Fetching logs from container socket...'), 'No logs recorded.');
});

test('the dashboard works from localhost as from 127.0.0.1', { timeout: 60000 }, async () => {
  const page = await openPage(null, `http://localhost:${port}`);
  await waitForRows(page, 8);
  assert.equal(await page.locator('#stat-health').textContent(), '70%');
  await page.locator('#pods-table-body tr', { hasText: OOM_POD })
    .getByRole('button', { name: 'RCA' }).click();
  const report = await modalText(page, 'Analyzing container exit codes & events...');
  assert.equal(report, (await fetchJson(`/api/pods/${OOM_POD}/diagnose`)).report);
  assert.deepEqual(page.errors, []);
});

// What a page at `pageUrl` gets when its script reads `apiUrl`, and the
// statuses that reached the browser for it: the network layer sees the
// server's answer even when CORS keeps it from the script.
async function readFromPage(pageUrl, apiUrl) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const devtools = await context.newCDPSession(page);
  // DevTools sends these two events in either order.
  const toApi = new Set();
  const statusOf = new Map();
  devtools.on('Network.requestWillBeSent', ({ requestId, request }) => {
    if (request.url === apiUrl) toApi.add(requestId);
  });
  devtools.on('Network.responseReceivedExtraInfo', ({ requestId, statusCode }) => {
    statusOf.set(requestId, statusCode);
  });
  const apiStatuses = () => [...toApi].filter((id) => statusOf.has(id)).map((id) => statusOf.get(id));
  await devtools.send('Network.enable');
  await page.goto(pageUrl);
  const read = await page.evaluate(async (url) => {
    try {
      const response = await fetch(url);
      return { status: response.status, body: await response.text() };
    } catch (error) {
      return { error: String(error) };
    }
  }, apiUrl);
  // DevTools may report the response after the page saw the fetch fail,
  // later still in a slow (sanitizer) build.
  const deadline = Date.now() + 5000;
  while (apiStatuses().length === 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const statuses = apiStatuses();
  await context.close();
  return { read, statuses };
}

test('pages of other loopback origins keep reading the API', { timeout: 60000 }, async () => {
  for (const host of ['127.0.0.1', 'localhost']) {
    const { read } = await readFromPage(`http://${host}:${otherPort}/`, `${base}/api/status`);
    assert.equal(read.status, 200, host);
    assert.equal(JSON.parse(read.body).status, 'online', host);
  }
});

test('a page of another site cannot read the API', { timeout: 60000 }, async () => {
  const pageUrl = `http://${FOREIGN_HOST}:${otherPort}/`;
  for (const apiUrl of [`${base}/api/status`, `http://localhost:${port}/api/pods`]) {
    const { read, statuses } = await readFromPage(pageUrl, apiUrl);
    assert.match(read.error ?? '', /TypeError/, apiUrl);
    assert.deepEqual(statuses, [403], apiUrl);
  }
});

test('a name rebound to this machine reads nothing', { timeout: 60000 }, async () => {
  // The attacker's page comes from the attacker's server under that name;
  // then the name leads to a HUD on the same port, and the page's script
  // reads what is now its own origin.
  const attacker = http.createServer((request, response) => {
    response.setHeader('Content-Type', 'text/html');
    response.end('<!DOCTYPE html><title>rebound</title>');
  });
  await new Promise((resolve) => attacker.listen(0, '127.0.0.1', resolve));
  const reboundPort = attacker.address().port;
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`http://${REBIND_HOST}:${reboundPort}/`);
  attacker.closeAllConnections();
  await new Promise((resolve) => attacker.close(resolve));
  const rebound = await startHud(reboundPort);
  assert.ok(rebound, 'the second HUD did not start');
  try {
    const read = await page.evaluate(async () => {
      const response = await fetch('/api/status');
      return { status: response.status, body: await response.text() };
    });
    assert.deepEqual(read, { status: 403, body: '' });
  } finally {
    rebound.kill('SIGTERM');
    await context.close();
  }
});

test('a file page cannot read the API', { timeout: 60000 }, async () => {
  const file = join(fileDir, 'page.html');
  await writeFile(file, '<!DOCTYPE html><title>file</title>');
  const apiUrl = `${base}/api/status`;
  const { read, statuses } = await readFromPage(pathToFileURL(file).href, apiUrl);
  assert.match(read.error ?? '', /TypeError/);
  assert.deepEqual(statuses, [403]);
});

test('a screenshot of the dashboard, when asked for', { skip: !screenshotPath, timeout: 60000 },
     async () => {
  const page = await openPage(null, base, { viewport: { width: 1440, height: 840 } });
  await waitForRows(page, 8);
  await page.waitForFunction(() => document.readyState === 'complete');
  // The picture may be published: it shows a sample node id, not this machine's.
  await page.locator('header span[style*="#e5a93c"]').evaluate((span) => {
    span.textContent = '5f0c2a9e71d4b836';
  });
  await page.screenshot({ path: screenshotPath });
});
