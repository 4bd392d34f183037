// The dashboard in Debian's Chromium, driven by playwright-core.
// Usage: node hud_browser.mjs PATH_TO_TALVORA

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

const exe = process.argv[2];
if (!exe) throw new Error('usage: node hud_browser.mjs PATH_TO_TALVORA');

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
let base;
let browser;

before(async () => {
  for (let attempt = 0; attempt < 5 && !hud; attempt++) {
    const port = await freePort();
    hud = await startHud(port);
    base = `http://127.0.0.1:${port}`;
  }
  assert.ok(hud, 'the HUD did not start');
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (hud) hud.kill('SIGTERM');
});

// A page of a fresh context whose web-font requests fail at once, as they do
// offline; script errors are collected.
async function openPage(setUp) {
  const context = await browser.newContext();
  await context.route(/^https:\/\/fonts\.(googleapis|gstatic)\.com\//, (route) => route.abort());
  if (setUp) await setUp(context);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(error.message));
  await page.goto(base + '/', { waitUntil: 'domcontentloaded' });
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
