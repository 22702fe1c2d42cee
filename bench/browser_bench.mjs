// Browser benchmark of the dashboard (tools/run-bench.sh runs it after the C++ benchmarks):
//   node bench/browser_bench.mjs path/to/nh3-station
// Headless Debian Chromium (software WebGL) against the real executable, one device of 4000 rows:
// 1. the page's scripts (its own, and the chart library it loads after the first content): bytes
//    as sent, before and after gzip; floor: the chart library's own file;
// 2. page load: navigation to the first answer drawn, best of 3 fresh browsers: a first visit
//    (the overview's cards) and a visit with a device tab remembered (eight WebGL charts);
//    floor: navigation to a bare page of the same server;
// 3. one tick's chart update of the device tab (a new row each tick) next to the first draw of
//    the same charts, from the page's "nh3-charts" performance measures, with the number of
//    charts re-created.
import { appendFileSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

import { openBrowser } from '../tests/browser/support/browser.mjs';
import { journalRow, Station } from '../tests/browser/support/station.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROWS = 4000;
const GL = ['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--ignore-gpu-blocklist'];

if (process.argv[2]) process.env.NH3_STATION_EXE = resolve(process.argv[2]);

function report(name, value, unit, floorName, floor, goal, met) {
  const ratio = floor > 0 ? (value / floor).toFixed(2) : '-';
  console.log(`${name.padEnd(44)} ${value.toFixed(1).padStart(10)} ${unit.padEnd(5)} | ${floorName.padEnd(26)} ` +
              `${floor.toFixed(1).padStart(10)} ${unit.padEnd(5)} | ${ratio.padStart(6)}x | goal ${goal.padEnd(24)} ${met ? 'ok' : 'MISSED'}`);
}

const station = await Station.start({ A: Array.from({ length: ROWS }, (_, i) => 1000 * (i + 1)) });
try {
  // 1. The scripts: the page's own, run at once, and the chart library it loads after the first
  //    content.
  const html = await (await fetch(station.url)).text();
  const fetchBytes = async (path) =>
    Buffer.from(await (await fetch(new URL(path, station.url), { headers: { 'Accept-Encoding': 'identity' } })).arrayBuffer());
  const app = await fetchBytes(html.match(/<script[^>]+src="([^"]+\.js)"/)[1]);
  const charts = await fetchBytes(html.match(/<meta name="nh3-chart-library" content="([^"]+)"/)[1]);
  const library = readFileSync(join(HERE, '../web/node_modules/plotly.js-gl2d-dist-min/plotly-gl2d.min.js'));
  const kb = (b) => b.length / 1024;
  console.log('== page scripts ==');
  report('page script, before gzip', kb(app), 'KB', 'chart library alone', kb(library), '<= 2048 KB', app.length <= 2 * 1024 * 1024);
  report('page script + chart library, before gzip', kb(app) + kb(charts), 'KB', 'chart library alone', kb(library), '<= 2048 KB',
         app.length + charts.length <= 2 * 1024 * 1024);
  report('page script + chart library, gzip\'d', kb(gzipSync(app, { level: 9 })) + kb(gzipSync(charts, { level: 9 })), 'KB',
         'chart library alone, gzip\'d', kb(gzipSync(library, { level: 9 })), '(what travels)', true);

  // 2. Page load: a first visit (the overview), and a visit with the device tab remembered.
  const loads = [];
  const firstVisits = [];
  const bare = [];
  for (let run = 0; run < 3; run++) {
    const browser = await openBrowser(GL);
    try {
      const { page } = browser;
      let started = Date.now();
      await page.goto(new URL('/bare', station.url).href);
      bare.push(Date.now() - started);
      started = Date.now();
      await page.goto(station.url);
      await page.waitForFunction(() => document.querySelector('#tab-content')?.innerText.includes('ppb'), null, { timeout: 60000, polling: 20 });
      firstVisits.push(Date.now() - started);
      await page.evaluate(() => {
        localStorage.setItem('nh3:devs.value', JSON.stringify(['A']));
        localStorage.setItem('nh3:tabs.value', JSON.stringify('A'));
      });
      await page.goto('about:blank');
      started = Date.now();
      await page.goto(station.url);
      await page.waitForFunction(() => performance.getEntriesByName('nh3-charts').some((m) => m.detail.charts === 8), null, { timeout: 60000, polling: 20 });
      loads.push(Date.now() - started);
    } finally {
      await browser.close();
    }
  }
  console.log('\n== page load: navigation to the first answer drawn (best of 3 fresh visits) ==');
  report('first visit, overview cards drawn', Math.min(...firstVisits), 'ms', 'bare page of the server', Math.min(...bare), '< 2000 ms',
         Math.min(...firstVisits) < 2000);
  report('device tab remembered, 8 charts drawn', Math.min(...loads), 'ms', 'bare page of the server', Math.min(...bare), '< 2000 ms',
         Math.min(...loads) < 2000);

  // 3. First draw and one tick's update of the same charts.
  const browser = await openBrowser(GL);
  try {
    const { page } = browser;
    await page.goto(station.url);
    await page.evaluate(() => {
      localStorage.setItem('nh3:devs.value', JSON.stringify(['A']));
      localStorage.setItem('nh3:tabs.value', JSON.stringify('A'));
    });
    await page.reload();
    const measures = () => page.evaluate(() => performance.getEntriesByName('nh3-charts').map((m) => ({ ms: m.duration, ...m.detail })));
    await page.waitForFunction(() => performance.getEntriesByName('nh3-charts').length > 0, null, { timeout: 60000 });
    const updates = [];
    for (let i = 0; i < 5; i++) {
      const seen = (await measures()).length;
      appendFileSync(station.journalPath('A'), journalRow('A', 1000 * (ROWS + i + 1), ROWS + i, new Date()) + '\n');
      await page.waitForFunction((n) => performance.getEntriesByName('nh3-charts').length > n, seen, { timeout: 60000 });
      updates.push((await measures()).at(-1));
    }
    const first = (await measures())[0];
    const update = updates.map((u) => u.ms).sort((a, b) => a - b)[2];
    console.log('\n== device tab in the browser: 8 WebGL charts ==');
    report('tick update of 8 charts (median of 5)', update, 'ms', 'first draw of the same charts', first.ms, 'no chart re-created',
           updates.every((u) => u.created === 0 && u.charts === 8));
    console.log(`  first draw created ${first.created} charts; updates re-created ${updates.map((u) => u.created).join(', ')}`);
  } finally {
    await browser.close();
  }
} finally {
  await station.stop();
}
