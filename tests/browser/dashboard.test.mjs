// The dashboard page in Chromium against the real station: layout and theme, the device list
// and the tabs, the clear threshold, the broker card, and what survives a reload.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openBrowser } from './support/browser.mjs';
import { addDevice, deviceOptions, nextCallInputs, offeredInOrder, openFresh, removeDevice, selection, sliderValue, stepSlider, tabs, until } from './support/page.mjs';
import { ARTIFACTS, Station } from './support/station.mjs';

const RGB = { BG: 'rgb(10, 15, 26)', PANEL: 'rgb(14, 22, 36)', BORDER: 'rgb(30, 42, 61)', TEXT: 'rgb(232, 237, 244)',
              MUTED: 'rgb(152, 166, 189)', ACCENT: 'rgb(76, 201, 240)' };

describe('dashboard page', () => {
  let station;
  let browser;
  before(async () => {
    station = await Station.start({ B: [100, 200], A: [1000, 2500], a: [5] });
    browser = await openBrowser();
  });
  after(async () => {
    await browser?.close();
    await station?.stop();
  });

  test('elements in order with their ids, texts and styles', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    assert.equal(await page.title(), 'Ulmara NH₃ — Dashboard');
    // Before the first tick the broker card shows the text of the start.
    assert.equal(await page.textContent('#broker-state'), 'Broker: WS=0 clients, TCP=0 clients, aucune donnée réseau');

    const ids = await page.$$eval('[id]', (els) => els.map((e) => e.id));
    const visible = ['devs', 'rec-dir', 'btn-rec', 'rec-state', 'broker-state', 'btn-refresh', 'btn-clear', 'btn-reset',
                     'btn-dl', 'win_min', 'smooth', 'tabs', 'tab-content'];
    assert.deepEqual(ids.filter((id) => visible.includes(id)), visible);

    const text = (sel) => page.$eval(sel, (e) => e.textContent);
    assert.equal(await text('h2'), 'Ulmara NH₃ — Dashboard');
    assert.equal(await text('code'), station.dataDir);
    assert.equal(await text('#btn-rec'), '▶ / ⏹');
    assert.equal(await text('#rec-state'), '⏹️ idle');
    assert.equal(await text('#btn-refresh'), 'Rafraîchir devices');
    assert.equal(await text('#btn-clear'), 'Vider la vue');
    assert.equal(await text('#btn-reset'), 'Reset vue');
    assert.equal(await text('#btn-dl'), 'Télécharger CSV (vue)');
    assert.equal(await page.inputValue('#rec-dir'), join(station.folder, 'records'));
    const page_text = await page.$eval('#root', (e) => e.innerText);
    for (const caption of ['Périphériques', 'Recording (par device / par jour)', 'Réseau (broker intégré)', 'Live & Vue',
                           'Téléchargement', 'Fenêtre live (minutes)', 'Lissage (points)', 'DATA_DIR:'])
      assert.ok(page_text.includes(caption), caption);
    const ports = `WS_PORT=${station.ports.ws}  TCP_PORT=${station.ports.tcp}  DISC_PORT=${station.ports.disc}`;
    assert.ok(await page.$$eval('div', (els, p) => els.some((e) => e.textContent === p), ports), ports);
    assert.deepEqual(await page.$$eval('#win_min .noUi-value', (els) => els.map((e) => e.textContent)), ['5', '30', '60', '120', '240']);
    assert.deepEqual(await page.$$eval('#smooth .noUi-value', (els) => els.map((e) => e.textContent)), ['off', '5', '10', '15', '20']);
    assert.equal(await sliderValue(page, 'win_min'), 30);
    assert.equal(await sliderValue(page, 'smooth'), 1);
    await page.getByPlaceholder('Sélectionner une ou plusieurs cartes').count();

    const style = (sel, props) =>
      page.$eval(sel, (e, props) => Object.fromEntries(props.map((p) => [p, getComputedStyle(e)[p]])), props);
    assert.deepEqual(await style('#root > div', ['backgroundColor', 'color', 'minHeight', 'padding', 'fontFamily']),
                     { backgroundColor: RGB.BG, color: RGB.TEXT, minHeight: '900px', padding: '16px',
                       fontFamily: 'Inter, system-ui, "Segoe UI", Roboto, Helvetica, Arial' });
    for (const control of ['#btn-rec', '#btn-dl', '#rec-dir', '#root code'])  // form controls and code too
      assert.equal((await style(control, ['fontFamily'])).fontFamily, 'Inter, system-ui, "Segoe UI", Roboto, Helvetica, Arial', control);
    const rows = await page.$$eval('#root > div > div', (els) =>
      els.slice(1, 3).map((e) => { const s = getComputedStyle(e); return [s.position, s.top, s.zIndex, s.gridTemplateColumns.split(' ').length, s.backgroundColor]; }));
    assert.deepEqual(rows, [['sticky', '8px', '3', 3, RGB.BG], ['sticky', '140px', '2', 4, RGB.BG]]);
    const card = await page.$eval('#broker-state', (e) => { const s = getComputedStyle(e.parentElement);
      return [s.backgroundColor, s.borderTop, s.borderRadius, s.padding, s.boxShadow, s.minWidth]; });
    assert.deepEqual(card, [RGB.PANEL, `1px solid ${RGB.BORDER}`, '16px', '12px 14px', 'rgba(0, 0, 0, 0.25) 0px 10px 25px 0px', '280px']);
    assert.deepEqual(await style('#btn-rec', ['backgroundColor', 'borderRadius', 'fontWeight', 'cursor', 'marginLeft', 'whiteSpace']),
                     { backgroundColor: 'rgb(21, 35, 56)', borderRadius: '12px', fontWeight: '600', cursor: 'pointer', marginLeft: '10px', whiteSpace: 'nowrap' });
    assert.equal((await style('#btn-clear', ['backgroundColor'])).backgroundColor, 'rgb(16, 26, 42)');
    assert.deepEqual(await style('#rec-state', ['color', 'fontSize', 'marginTop']), { color: RGB.ACCENT, fontSize: '13px', marginTop: '8px' });
    assert.deepEqual(await style('#broker-state', ['color', 'fontSize']), { color: RGB.ACCENT, fontSize: '13px' });
    assert.deepEqual(await style('#rec-dir', ['width', 'color', 'borderRadius']), { width: '320px', color: 'rgb(0, 0, 0)', borderRadius: '10px' });
    assert.equal((await style('#devs', ['color'])).color, 'rgb(0, 0, 0)');
    assert.deepEqual(await style('#tabs', ['backgroundColor', 'color']), { backgroundColor: RGB.BG, color: RGB.TEXT });
    assert.equal((await style('#tab-content', ['marginTop'])).marginTop, '10px');
  });

  test('devices are listed and the first one is selected', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    assert.deepEqual(await deviceOptions(page), ['A', 'B', 'a']);
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'A']);
    // A's card, with the values of its last row.
    await until(async () => (await page.textContent('#tab-content')).includes('A') &&
                            (await page.textContent('#tab-content')).includes('13.5 ppb'), true, { message: "A's card" });
  });

  test('the broker card is refreshed at the first tick', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(async () => /^Broker: WS=0 clients, TCP=0 clients, dernière donnée il y a \d+s$/.test(await page.textContent('#broker-state')),
                true, { message: 'broker text after the first tick' });
  });

  test('tabs follow the selection and fall back to the overview', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'B');
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'A', 'B'], { timeout: 1500, message: 'tabs at once' });
    await page.getByRole('tab', { name: 'B', exact: true }).click();
    assert.deepEqual(await tabs(page), ['Vue d\'ensemble', 'A', '[B]']);
    await until(() => page.$$eval('#tab-content .nh3-chart', (charts) => charts.length), 8,
                { message: 'device tab charts at the next tick' });
    await removeDevice(page, 'B');
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'A'], { timeout: 1500 });
    // Every device removed: the placeholder shows, and the first device comes back at the next tick.
    await removeDevice(page, 'A');
    assert.equal(await page.getAttribute('#devs .ts-control input', 'placeholder'), 'Sélectionner une ou plusieurs cartes');
    await until(() => selection(page), ['A']);
  });

  test('the selection keeps the order in which devices were added', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'a');
    // Typed, then picked once the filtered drop-down offers it (Enter could come before the filter).
    await page.click('#devs .ts-control');
    await page.keyboard.type('B');
    await page.click('#devs .ts-dropdown .option[data-value="B"]');
    await page.keyboard.press('Escape');
    await until(() => selection(page), ['A', 'a', 'B'], { timeout: 1500 });  // not the list's order A, B, a
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'A', 'a', 'B'], { timeout: 1500 });
  });

  test('the clear threshold is set and lifted', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'B');
    const cleared = page.waitForResponse((r) => r.url().endsWith('/reactions/on_clear'));
    await page.click('#btn-clear');
    assert.deepEqual(await (await cleared).json(), [{ value: 2500 }]);
    // render_tab reads: tab value, selection, smoothing, threshold, window.
    assert.deepEqual((await nextCallInputs(page, 'render_tab')).slice(1), ['overview', ['A', 'B'], 1, 2500, 30]);
    const reset = page.waitForResponse((r) => r.url().endsWith('/reactions/on_reset'));
    await page.click('#btn-reset');
    await reset;
    assert.equal((await nextCallInputs(page, 'render_tab'))[4], null);
  });
});

describe('dashboard after journals change and reloads', () => {
  let station;
  let browser;
  before(async () => {
    station = await Station.start({ A: [1, 2], B: [3, 4], C: [5] });
    browser = await openBrowser();
  });
  after(async () => {
    await browser?.close();
    await station?.stop();
  });

  test('a selected device whose journal is removed leaves the selection at the next tick', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'C');
    await page.getByRole('tab', { name: 'C', exact: true }).click();
    station.removeJournal('C');
    await until(() => selection(page), ['A']);
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'A']);
    assert.deepEqual(await deviceOptions(page), ['A', 'B']);  // C is no longer offered
    station.removeJournal('A');  // the only selected device: the first device left is chosen
    await until(() => selection(page), ['B']);
    await until(() => tabs(page), ['[Vue d\'ensemble]', 'B']);
    assert.deepEqual(await deviceOptions(page), ['B']);
    // Devices coming back take their places in the list, before the chosen B too.
    station.writeJournal('A', [1, 2]);
    station.writeJournal('C', [5]);
    await until(() => offeredInOrder(page), ['A', 'C']);
    await removeDevice(page, 'B');
    await until(() => offeredInOrder(page), ['A', 'B', 'C'], { timeout: 1500 });
  });

  test('window, smoothing, selection, folder and tab survive a reload; the page state does not', async () => {
    const { page } = browser;
    await openFresh(page, station.url);
    await until(() => selection(page), ['A']);
    await addDevice(page, 'C');
    await until(() => selection(page), ['A', 'C']);
    await stepSlider(page, 'win_min', 6);
    await stepSlider(page, 'smooth', 4);
    await page.fill('#rec-dir', '/tmp/mes records');
    await page.getByRole('tab', { name: 'C', exact: true }).click();
    await page.click('#btn-clear');
    assert.deepEqual((await nextCallInputs(page, 'render_tab')).slice(1), ['C', ['A', 'C'], 5, 5, 60]);

    const firstRender = nextCallInputs(page, 'render_tab', { timeout: 5000 });
    await page.reload();
    // At page load: the remembered values come back, the threshold is gone.
    assert.deepEqual((await firstRender).slice(1), ['C', ['A', 'C'], 5, null, 60]);
    assert.equal(await sliderValue(page, 'win_min'), 60);
    assert.equal(await sliderValue(page, 'smooth'), 5);
    assert.equal(await page.inputValue('#rec-dir'), '/tmp/mes records');
    await until(() => selection(page), ['A', 'C']);
    await until(() => tabs(page), ['Vue d\'ensemble', 'A', '[C]']);
    assert.equal(await page.textContent('#rec-state'), '⏹️ idle');
    // The start text until the first tick; on a loaded machine that tick may already have come, and
    // then the card counts from the activity stamp of the start.
    assert.match(await page.textContent('#broker-state'),
                 /^Broker: WS=0 clients, TCP=0 clients, (aucune donnée réseau|dernière donnée il y a \d+s)$/);

    // The screenshot kept as a test artefact: two devices, overview tab, after a tick.
    await page.getByRole('tab', { name: 'Vue d\'ensemble' }).click();
    await nextCallInputs(page, 'render_tab');
    await until(() => page.$$eval('#tab-content > div > div', (cards) => cards.length), 2, { message: 'cards of A and C' });
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, 'dashboard.png'), fullPage: true });
    assert.deepEqual(browser.messages.filter((m) => m.startsWith('pageerror') || m.startsWith('error')), []);
  });
});
