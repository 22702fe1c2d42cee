// The renderer in Chromium: charts drawn with WebGL are updated in place on a tick (the user's
// zoom kept), reused when the structure changes, and release their WebGL contexts when they
// leave the page; a download answer saves a file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { openBrowser } from './support/browser.mjs';
import { until } from './support/page.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const esbuild = createRequire(import.meta.url)(join(HERE, '../../web/node_modules/esbuild'));
const ORIGIN = 'http://harness.test';

// A device tab's worth of content: eight WebGL line charts in a grid, optionally behind a card.
function deviceTree(seed, { withCard = false } = {}) {
  const x = Array.from({ length: 200 }, (_, i) => i);
  const charts = Array.from({ length: 8 }, (_, c) => ({
    tag: 'chart',
    style: { minHeight: '200px' },
    props: {
      data: [{ type: 'scattergl', mode: 'lines', x, y: x.map((i) => Math.sin((i + seed * 10) / 10) * (c + 1)), showlegend: false }],
      layout: { height: 200, uirevision: true, title: { text: `chart ${c}` }, margin: { l: 30, r: 10, t: 30, b: 20 } },
      config: { displaylogo: false, modeBarButtonsToRemove: ['select2d', 'lasso2d'] },
    },
  }));
  const grid = { tag: 'div', style: { display: 'grid', gridTemplateColumns: 'repeat(2, 1fr)', gap: '12px' }, children: charts };
  return withCard ? { tag: 'div', children: [{ tag: 'div', text: 'note' }, grid] } : grid;
}
const overview = { tag: 'div', text: 'Aucun device / aucune donnée' };

let browser;
before(async () => {
  const bundle = await esbuild.build({ entryPoints: [join(HERE, 'harness/harness.ts')], bundle: true, write: false, format: 'iife', logLevel: 'warning',
                                        nodePaths: [join(HERE, '../../web/node_modules')] });
  browser = await openBrowser(['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--ignore-gpu-blocklist']);
  await browser.context.route(`${ORIGIN}/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/harness.js') return route.fulfill({ contentType: 'text/javascript', body: bundle.outputFiles[0].text });
    return route.fulfill({ contentType: 'text/html', body: '<!DOCTYPE html><html><body><div id="content"></div><script src="/harness.js"></script></body></html>' });
  });
  await browser.page.goto(`${ORIGIN}/`);
  await browser.page.waitForFunction(() => window.harness);
});
after(async () => {
  await browser?.close();
});

// Every GL canvas in the page, with whether its context is lost; kept on window for later looks.
const glCanvases = (page) => page.evaluate(() => {
  const found = [...document.querySelectorAll('canvas')].filter((c) => /gl-canvas/.test(c.className));
  window.seen = [...new Set([...(window.seen ?? []), ...found])];
  return found.length;
});
// Whether each context of the canvases seen so far is lost (canvases that never had one left out).
const lostOfSeen = (page, { connected = false } = {}) => page.evaluate((connected) =>
  window.seen.filter((c) => window.harness.glContextOf(c) && (!connected || c.isConnected))
    .map((c) => window.harness.glContextOf(c).isContextLost()), connected);

test('charts are updated in place on a tick, keep the zoom, and are reused across structures', async () => {
  const { page } = browser;
  await page.evaluate((tree) => window.harness.render(tree), deviceTree(1));
  await until(() => glCanvases(page), 8 * 3, { message: 'three GL canvases per WebGL chart' });
  await page.evaluate(() => document.querySelectorAll('.nh3-chart').forEach((d, i) => { d.dataset.mark = String(i); }));
  await page.evaluate(() => window.harness.Plotly.relayout(document.querySelector('.nh3-chart'), { 'xaxis.range': [20, 40] }));

  await page.evaluate((tree) => window.harness.render(tree), deviceTree(2));  // the next tick
  await until(() => page.evaluate(() => document.querySelector('.nh3-chart').data[0].y[0]), Math.sin(2));
  assert.deepEqual(await page.evaluate(() => document.querySelector('.nh3-chart')._fullLayout.xaxis.range), [20, 40]);
  assert.deepEqual(await page.$$eval('.nh3-chart', (ds) => ds.map((d) => d.dataset.mark)), ['0', '1', '2', '3', '4', '5', '6', '7']);

  await page.evaluate((tree) => window.harness.render(tree), deviceTree(3, { withCard: true }));  // other structure
  assert.deepEqual(await page.$$eval('.nh3-chart', (ds) => ds.map((d) => d.dataset.mark)), ['0', '1', '2', '3', '4', '5', '6', '7']);
  assert.equal(await page.evaluate(() => window.harness.charts()), 8);
  assert.equal(await glCanvases(page), 24);
});

test('charts leaving the page release their WebGL contexts, so device tabs can alternate for ever', async () => {
  const { page } = browser;
  await page.evaluate((tree) => window.harness.render(tree), overview);
  assert.equal(await page.evaluate(() => window.harness.charts()), 0);
  assert.equal(await page.$$eval('.nh3-chart', (ds) => ds.length), 0);
  assert.ok((await lostOfSeen(page)).every(Boolean), 'every context of the charts that left is lost');
  for (let round = 0; round < 2; round++) {
    await page.evaluate((tree) => window.harness.render(tree), deviceTree(round));
    await until(() => glCanvases(page), 24);
    await page.evaluate((tree) => window.harness.render(tree), overview);
  }
  await page.evaluate((tree) => window.harness.render(tree), deviceTree(9));
  await until(() => glCanvases(page), 24);
  const live = await lostOfSeen(page, { connected: true });
  assert.deepEqual(live, Array(16).fill(false), 'the charts on the page hold 16 live contexts');
  assert.deepEqual(browser.messages.filter((m) => /too many active webgl contexts|context lost/i.test(m) && !/loseContext/.test(m)), []);
});

test('a download answer saves its file', async () => {
  const { page } = browser;
  const saved = page.waitForEvent('download');
  await page.evaluate(() => window.harness.download({ filename: 'NH3_view_A_20240517_140307.csv', content: 'deviceId,t_meas\nA,x\n' }));
  const download = await saved;
  assert.equal(download.suggestedFilename(), 'NH3_view_A_20240517_140307.csv');
  assert.equal(readFileSync(await download.path(), 'utf8'), 'deviceId,t_meas\nA,x\n');
});

test('a tree from the server makes only the page\'s tags: script, style, iframe and the like become plain boxes', async () => {
  const { page } = browser;
  const foreign = [
    { tag: 'script', text: 'window.ran = "script";' },
    { tag: 'style', text: 'body { display: none; }' },
    { tag: 'iframe', props: { src: 'http://harness.test/framed' } },
    { tag: 'img', text: 'image' },
    { tag: 'a', text: 'link' },
    { tag: 'svg', text: 'drawing' },
    { tag: 'object', text: 'object' },
    { tag: 'SCRIPT', text: 'window.ran = "upper";' },
  ];
  const own = ['div', 'span', 'p', 'h2', 'h3', 'h4', 'b', 'strong', 'small', 'code'].map((tag) => ({ tag, text: tag }));
  // Mounted fresh, then patched over an answer of other tags at the same places.
  await page.evaluate((tree) => window.harness.render(tree), { tag: 'div', children: [...foreign, ...own] });
  await page.evaluate((tree) => window.harness.render(tree), { tag: 'div', children: [...own, ...foreign] });
  const seen = await page.evaluate(() => ({
    tags: [...document.querySelectorAll('#content > div > *')].map((el) => el.tagName.toLowerCase()),
    texts: [...document.querySelectorAll('#content > div > *')].map((el) => el.textContent),
    ran: window.ran ?? null,
    display: getComputedStyle(document.body).display,
  }));
  assert.deepEqual(seen.tags, [...own.map((e) => e.tag), ...foreign.map(() => 'div')]);
  assert.deepEqual(seen.texts, [...own.map((e) => e.text), ...foreign.map((e) => e.text ?? '')]);
  assert.equal(seen.ran, null);
  assert.equal(seen.display, 'block');
});
