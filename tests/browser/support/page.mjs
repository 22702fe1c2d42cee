// Reading and driving the dashboard page the way a user sees it.
import assert from 'node:assert/strict';

// Polls fn until it returns a value deep-equal to expected (or truthy when expected is omitted).
export async function until(fn, expected, { timeout = 9000, message = '' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    const ok = expected === undefined ? Boolean(last) : JSON.stringify(last) === JSON.stringify(expected);
    if (ok) return last;
    if (Date.now() > deadline) {
      assert.deepEqual(last, expected, `${message} (waited ${timeout} ms)`);
      return last;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

export const selection = (page) => page.$$eval('#devs .ts-control .item', (els) => els.map((e) => e.dataset.value));

// The options of the device list: the chosen ones and those offered in its drop-down.
export async function deviceOptions(page) {
  await page.click('#devs .ts-control');
  const offered = await page.$$eval('#devs .ts-dropdown .option', (els) => els.map((e) => e.dataset.value));
  await page.keyboard.press('Escape');
  return [...new Set([...(await selection(page)), ...offered])].sort();
}

// The devices the drop-down offers (the chosen ones are hidden there), in its order.
export async function offeredInOrder(page) {
  await page.click('#devs .ts-control');
  const offered = await page.$$eval('#devs .ts-dropdown .option', (els) => els.map((e) => e.dataset.value));
  await page.keyboard.press('Escape');
  return offered;
}

export async function addDevice(page, name) {
  await page.click('#devs .ts-control');
  await page.click(`#devs .ts-dropdown .option[data-value="${name}"]`);
  await page.keyboard.press('Escape');
}

export async function removeDevice(page, name) {
  await page.click(`#devs .ts-control .item[data-value="${name}"] .remove`);
}

export const tabs = (page) =>
  page.$$eval('#tabs [role=tab]', (els) => els.map((e) => (e.getAttribute('aria-selected') === 'true' ? `[${e.textContent}]` : e.textContent)));

export const sliderValue = (page, id) => page.$eval(`#${id} .noUi-handle`, (e) => Number(e.getAttribute('aria-valuenow')));

// Moves a slider with the keyboard, as a user can.
export async function stepSlider(page, id, steps) {
  await page.focus(`#${id} .noUi-handle`);
  for (let i = 0; i < Math.abs(steps); i++) await page.keyboard.press(steps > 0 ? 'ArrowRight' : 'ArrowLeft');
}

// The inputs of the next call of a reaction, as the page sends them.
export async function nextCallInputs(page, reaction, { timeout = 9000 } = {}) {
  const request = await page.waitForRequest((r) => r.url().endsWith(`/reactions/${reaction}`), { timeout });
  return JSON.parse(request.postData());
}

// Opens the dashboard as a first visit: nothing remembered from earlier tests.
export async function openFresh(page, url) {
  await page.goto(url);
  await page.evaluate(() => window.localStorage.clear());
  await page.reload();
  await page.waitForSelector('#devs .ts-control');
}
