// The overview cards and the device charts in Chromium against the real station: value texts,
// eight WebGL charts that draw, a zoom that survives ticks but not a reload, tabs switched back
// and forth without running out of WebGL contexts, and a heap that does not grow with ticks.
// The page's clock is Playwright's: each tick is fired at once instead of after 3 s.
import assert from 'node:assert/strict';
import { appendFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from './support/browser.mjs';
import { addDevice, openFresh, until } from './support/page.mjs';
import { countColour, decodePng } from './support/png.mjs';
import { journalRow, Station } from './support/station.mjs';

const TITLES = ['NH₃ (corr. humidité) (ppb)', 'NH₃ (corr. dérive) (ppb)', 'Rcap brut (Ω)', 'Rcap corr. humidité (Ω)',
                'Rcap corr. dérive (Ω)', 'Fréquence oscillateur (Hz)', 'Température (°C)', 'Humidité relative (%RH)'];
const LINE_RGB = [0x4c, 0xc9, 0xf0];  // the first colour of the sequence
const ROWS = { A: 3000, B: 2000 };

const counters = (n) => Array.from({ length: n }, (_, i) => 1000 * (i + 1));

describe('overview and device charts', () => {
  let station;
  let browser;
  let page;
  const next = { A: ROWS.A, B: ROWS.B };

  // A new row for the device, measured now: the next answer differs from the last one.
  const appendRow = (device) => {
    const i = next[device]++;
    appendFileSync(station.journalPath(device), journalRow(device, 1000 * (i + 1), i, new Date()) + '\n');
  };

  // Fires the tick now and waits until the page has its content answer.
  const tick = async () => {
    const answered = page.waitForResponse((r) => r.url().endsWith('/reactions/render_tab'));
    await page.clock.fastForward(3000);
    await (await answered).finished();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  };

  const showTab = async (name) => {
    await page.getByRole('tab', { name, exact: true }).click();
    await tick();
  };

  const chartTitles = () => page.$$eval('#tab-content .nh3-chart', (ds) => ds.map((d) => d.querySelector('.gtitle')?.textContent));

  // Line pixels in each chart of the content.
  const linePixels = async () => {
    const out = [];
    for (const chart of await page.$$('#tab-content .nh3-chart')) out.push(countColour(decodePng(await chart.screenshot()), LINE_RGB));
    return out;
  };

  const webglErrors = () => browser.messages.filter((m) => /too many active webgl contexts|context lost/i.test(m));

  before(async () => {
    station = await Station.start({ A: counters(ROWS.A), B: counters(ROWS.B) });
    browser = await openBrowser(['--enable-unsafe-swiftshader', '--use-angle=swiftshader', '--ignore-gpu-blocklist']);
    page = browser.page;
    await page.clock.install();
    await openFresh(page, station.url);
    await addDevice(page, 'B');
  });
  after(async () => {
    await browser?.close();
    await station?.stop();
  });

  test('the overview shows one card per device with its value texts', async () => {
    await showTab("Vue d'ensemble");
    const cards = await until(async () => {
      const found = await page.$$eval('#tab-content > div > div', (els) => els.map((e) => e.innerText.split('\n')));
      return found.length === 2 && found;
    }, undefined, { message: 'two cards' });
    const [a, b] = cards;
    assert.equal(a[1], 'A');
    assert.equal(b[1], 'B');
    // The last rows: i = 2999 and 1999.
    for (const text of ['3 011.5 ppb', '150200.00 Ω', '150000.00 Ω', '21.4 °C', '13.5 ppb', '150100.00 Ω', '3 999.00 Hz', '45.3 %RH'])
      assert.ok(a.includes(text), `${text} in ${a}`);
    assert.ok(b.includes('2 011.5 ppb') && b.includes('2 999.00 Hz'), b.join('|'));
  });

  test('a device tab draws eight charts with their titles', async () => {
    await showTab('A');
    await until(chartTitles, TITLES, { message: 'chart titles' });
    await until(async () => (await linePixels()).every((n) => n > 50), true, { message: 'every chart draws its line' });
    assert.deepEqual(webglErrors(), []);
  });

  test('a zoom survives three ticks and is gone after a reload', async () => {
    await showTab('A');
    const box = await page.locator('#tab-content .nh3-chart').first().locator('.nsewdrag').boundingBox();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5, { steps: 5 });
    await page.mouse.up();
    const range = () => page.$eval('#tab-content .nh3-chart', (d) => [d._fullLayout.xaxis.autorange, d._fullLayout.xaxis.range]);
    const zoomed = await until(async () => { const r = await range(); return r[0] === false && r; }, undefined, { message: 'zoomed' });
    const lastX = () => page.$eval('#tab-content .nh3-chart', (d) => d.data[0].x.at(-1));
    for (let i = 0; i < 3; i++) {
      const before = await lastX();
      appendRow('A');
      await tick();
      await until(async () => (await lastX()) > before, true, { message: 'the new row is drawn' });
      assert.deepEqual(await range(), zoomed);
    }
    await page.reload();
    await page.waitForSelector('#devs .ts-control');
    await tick();
    await until(async () => (await page.$$('#tab-content .nh3-chart')).length, 8);
    assert.equal((await range())[0], true, 'full view after a reload');
  });

  test('switching tabs twenty times leaves every chart drawing', async () => {
    for (let round = 0; round < 20; round++) {
      const tab = ['A', 'B', "Vue d'ensemble"][round % 3];
      await showTab(tab);
      if (tab !== "Vue d'ensemble") await until(chartTitles, TITLES, { message: `charts of ${tab}` });
    }
    await showTab('B');
    await until(chartTitles, TITLES);
    await until(async () => (await linePixels()).every((n) => n > 50), true, { message: 'every chart still draws' });
    assert.deepEqual(webglErrors(), []);
  });

  test('the JS heap after 100 ticks is within a few MB of its value after 10', async () => {
    await showTab('A');
    const cdp = await browser.context.newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1e6;
    };
    const run = async (n) => {
      for (let i = 0; i < n; i++) {
        appendRow('A');
        await tick();
      }
    };
    await run(10);
    const after10 = await heap();
    await run(90);
    const after100 = await heap();
    assert.ok(after100 - after10 < 4, `heap ${after10.toFixed(1)} MB after 10 ticks, ${after100.toFixed(1)} MB after 100`);
    assert.deepEqual(webglErrors(), []);
  });
});
