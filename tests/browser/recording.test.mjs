// Recording and the view download in Chromium against the real station: a TCP board sends rows,
// the record files take exactly the rows that arrive while recording is on, and the downloaded
// view file holds the journals' rows, smoothed or not.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { existsSync, readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from './support/browser.mjs';
import { addDevice, nextCallInputs, openFresh, selection, sliderValue, stepSlider, until } from './support/page.mjs';
import { Station } from './support/station.mjs';

const RECORD_HEADER = 't_meas,t_pc,ts_ms,freq_hz,nh3_kal_ppb,nh3_deriv_ppb,r2_raw_ohm,r2_kalman_corr_ohm,r2_deriv_corr_ohm,' +
                      'kal_a0,kal_a1,t_c,rh_pct,p_hpa,vbat,soc,deviceId';
const VIEW_HEADER = 'deviceId,t_meas,t_pc,ts_ms,freq_hz,nh3_kal,nh3_der,r2_raw,r2_kal,r2_der,kal_a0,kal_a1,t_c,rh_pct,p_hpa,vbat,soc';

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, '0')}${String(d.getDate()).padStart(2, '0')}`;
};
const lines = (text) => text.split('\n').filter((l) => l !== '');
const readLines = (path) => (existsSync(path) ? lines(readFileSync(path, 'utf8')) : []);

// A board on the station's TCP port, one JSON object per line.
async function board(port) {
  const socket = connect(port, '127.0.0.1');
  await once(socket, 'connect');
  return {
    send: (records) => socket.write(records.map((r) => JSON.stringify(r) + '\n').join('')),
    close: () => socket.end(),
  };
}
const record = (deviceId, ts_ms) => ({ deviceId, ts_ms, freq_hz: 1000 + ts_ms / 1000, t_c: 20 + (ts_ms % 7) / 4, rh_pct: 45.5,
                                       nh3_kal_ppb: ts_ms / 3, r2_raw_ohm: 150000 + ts_ms, kal_a0: 0.1, kal_a1: 0.2 });

// The journal's rows as { device, t_meas, ts_ms, t_c, kal_a0 } (columns of the live journal).
function journalRows(station, device) {
  return readLines(station.journalPath(device)).slice(1).map((l) => {
    const f = l.split(',');
    return { device, t_meas: f[1], ts_ms: Number(f[2]), t_c: Number(f[11]), kal_a0: Number(f[7]) };
  });
}
// The counters a record file holds (its header checked).
function recordedCounters(path) {
  const all = readLines(path);
  if (all.length === 0) return [];
  assert.equal(all[0], RECORD_HEADER);
  return all.slice(1).map((l) => Number(l.split(',')[2]));
}
const journaled = async (station, device, counters) =>
  until(() => counters.every((c) => journalRows(station, device).some((r) => r.ts_ms === c)), true, { message: `${device} journaled` });

// Two calls of the tick's writer, so that at least one full tick has run after this point.
async function twoTicks(page) {
  await nextCallInputs(page, 'write_records', { timeout: 5000 });
  await nextCallInputs(page, 'write_records', { timeout: 5000 });
}

describe('recording and download', () => {
  let station;
  let browser;
  let folder;
  before(async () => {
    station = await Station.start({ A: [1, 2, 3], B: [4, 5, 6] });
    browser = await openBrowser();
    folder = join(station.folder, 'mes enregistrements');
  });
  after(async () => {
    await browser?.close();
    await station?.stop();
  });

  test('recording takes the rows that arrive while it is on, at the next ticks, once', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'B');
    await page.fill('#rec-dir', folder);
    await page.click('#btn-rec');
    const fileA = join(folder, 'A', `${today()}_A.csv`);
    const fileB = join(folder, 'B', `${today()}_B.csv`);
    await until(() => page.textContent('#rec-state'), `🟦 recording → ${folder}  (ex: ${fileA})`);

    const tcp = await board(station.ports.tcp);
    tcp.send([record('A', 10000), record('B', 20000), record('A', 10100), record('B', 20100)]);
    await until(() => recordedCounters(fileA), [10000, 10100], { message: 'A recorded' });
    await until(() => recordedCounters(fileB), [20000, 20100], { message: 'B recorded' });
    tcp.send([record('A', 10200)]);
    await until(() => recordedCounters(fileA), [10000, 10100, 10200]);
    await twoTicks(page);
    assert.deepEqual(recordedCounters(fileA), [10000, 10100, 10200], 'no row twice, none of the older rows');
    // A record row: the journal's measurement time first, the device last.
    const row = readLines(fileA)[1].split(',');
    assert.equal(row.length, 17);
    assert.equal(row[0], journalRows(station, 'A').find((r) => r.ts_ms === 10000).t_meas);
    assert.equal(row[16], 'A');

    await page.click('#btn-rec');
    await until(() => page.textContent('#rec-state'), '⏹️ idle');
    tcp.send([record('A', 10300)]);
    await journaled(station, 'A', [10300]);
    await twoTicks(page);
    assert.deepEqual(recordedCounters(fileA), [10000, 10100, 10200], 'nothing recorded once stopped');
    tcp.close();
  });

  test('a reload ends recording', async () => {
    const { page } = browser;
    await page.click('#btn-rec');
    await until(async () => (await page.textContent('#rec-state')).startsWith('🟦 recording → '), true);
    await page.reload();
    await page.waitForSelector('#devs .ts-control');
    assert.equal(await page.textContent('#rec-state'), '⏹️ idle');
    // write_records reads: selection, flag, cutoffs, folder, threshold.
    const inputs = await nextCallInputs(page, 'write_records', { timeout: 5000 });
    assert.deepEqual(inputs.slice(2, 4), [false, {}]);
    const tcp = await board(station.ports.tcp);
    tcp.send([record('A', 10400)]);
    await journaled(station, 'A', [10400]);
    await twoTicks(page);
    tcp.close();
    assert.deepEqual(recordedCounters(join(folder, 'A', `${today()}_A.csv`)), [10000, 10100, 10200]);
  });

  test('the download holds the journals\' rows of the view, smoothed or not', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'B');
    await until(() => selection(page), ['A', 'B']);
    const journals = [...journalRows(station, 'A'), ...journalRows(station, 'B')];
    const download = async () => {
      const saved = page.waitForEvent('download');
      await page.click('#btn-dl');
      const file = await saved;
      assert.match(file.suggestedFilename(), /^NH3_view_A-B_\d{8}_\d{6}\.csv$/);
      const all = lines(readFileSync(await file.path(), 'utf8'));
      assert.equal(all[0], VIEW_HEADER);
      return all.slice(1).map((l) => {
        const f = l.split(',');
        return { device: f[0], t_meas: f[1], ts_ms: Number(f[3]), t_c: Number(f[12]), kal_a0: Number(f[10]) };
      });
    };

    // Smoothing off: every row, interleaved by measurement time (ties: selection order).
    const plain = await download();
    const byTime = [...journals].sort((a, b) => (a.t_meas < b.t_meas ? -1 : a.t_meas > b.t_meas ? 1 : 0));
    assert.deepEqual(plain, byTime);

    // Smoothing 5: device by device from the earliest row, t_c the trailing mean, kal_a0 as journaled.
    await stepSlider(page, 'smooth', 4);
    assert.equal(await sliderValue(page, 'smooth'), 5);
    const smoothed = await download();
    const groups = ['A', 'B'].map((d) => byTime.filter((r) => r.device === d)).sort((x, y) => (x[0].t_meas < y[0].t_meas ? -1 : x[0].t_meas > y[0].t_meas ? 1 : 0));
    const expected = groups.flatMap((rows) => rows.map((r, i) => {
      const window = rows.slice(Math.max(0, i - 4), i + 1);
      return { ...r, t_c: window.reduce((s, w) => s + w.t_c, 0) / window.length };
    }));
    assert.equal(smoothed.length, expected.length);
    smoothed.forEach((row, i) => {
      const want = expected[i];
      assert.deepEqual([row.device, row.t_meas, row.ts_ms, row.kal_a0], [want.device, want.t_meas, want.ts_ms, want.kal_a0]);
      assert.ok(Math.abs(row.t_c - want.t_c) < 1e-9, `t_c of row ${i}: ${row.t_c} vs ${want.t_c}`);
    });
    assert.deepEqual(browser.messages.filter((m) => m.startsWith('pageerror')), []);
  });

  // A tick whose writer is slow: the page never has two of its runs at once, the run after an
  // answer starts from the cutoffs that answer brought, and an answer of a run started before
  // the click does not undo the click's cutoffs (so no row is appended twice, and nothing of what
  // came while recording was off is recorded).
  test('a slow writer is never run twice at once by one page', async () => {
    const { page } = browser;
    const file = join(folder, 'A', `${today()}_A.csv`);
    const before = recordedCounters(file);
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await page.fill('#rec-dir', folder);
    let inFlight = 0;
    let most = 0;
    const calls = [];
    const answers = [];
    await page.route('**/reactions/write_records', async (route) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      calls.push(JSON.parse(route.request().postData()));
      await new Promise((r) => setTimeout(r, 4000));  // longer than a tick
      await route.continue();
    });
    const onResponse = async (r) => {
      if (!r.url().endsWith('/reactions/write_records')) return;
      inFlight -= 1;  // the page sees the answer only after this event
      answers.push((await r.json())[0]);
    };
    page.on('response', onResponse);
    await page.click('#btn-rec');
    await until(async () => (await page.textContent('#rec-state')).startsWith('🟦 recording → '), true);
    const tcp = await board(station.ports.tcp);
    tcp.send([record('A', 5)]);  // far below A's earlier counters: a reboot, measured now
    await until(() => recordedCounters(file).includes(5), true, { timeout: 30000, message: 'the new row recorded' });
    const seen = answers.length;
    await until(() => answers.length >= seen + 2, true, { timeout: 20000, message: 'two more slow runs' });
    tcp.close();
    page.off('response', onResponse);
    await page.unroute('**/reactions/write_records');
    assert.equal(most, 1, 'one write_records call in flight at most');
    // Each run with recording on starts from the cutoffs the run before it answered.
    for (let k = 1; k < answers.length; k++)
      if (calls[k][2] === true && 'value' in answers[k - 1]) assert.deepEqual(calls[k][3], answers[k - 1].value, `call ${k}`);
    assert.deepEqual(recordedCounters(file), [...before, 5]);
  });
});
