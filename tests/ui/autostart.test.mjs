// The start-with-Windows switch: what it shows at load and when it is switched,
// for each answer of the backend.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  box, rejected, resultOf, rgb, startUi, style, RESULT_OK as OK, RESULT_ERROR as ERROR, openSettled,
} from './harness.mjs';

const SWITCH_ON = rgb('#1a4f8b');
const SWITCH_OFF = rgb('#c6d2e2');

let ui;

before(async () => {
  ui = await startUi();
});

after(async () => {
  await ui.close();
});

const opened = (options) => openSettled(ui, options);

async function checked(page) {
  return page.$eval('#chk-autostart', (e) => e.checked);
}

// The switch's look once its 0.2 s transition has run out.
async function settledSwitch(page) {
  await page.waitForFunction(() => document.getAnimations().length === 0, null, { timeout: 5000 });
  const track = await style(page, '.slider', ['background-color']);
  const knob = await page.$eval('.slider', (e) => new DOMMatrix(getComputedStyle(e, '::before').transform).m41);
  return { track: track['background-color'], knob };
}

describe('at load', () => {
  const cases = [
    // what the backend has, what the switch shows, the result text
    ['the value exists', { set: { autostart: true } }, true, { text: '', className: 'result' }],
    ['no value', { set: { autostart: false } }, false, { text: '', className: 'result' }],
    // get_autostart answers false, not an error, when the key cannot be opened.
    ['the Run key cannot be opened', { set: { autostart: true, registry_open_status: 5 } }, false,
     { text: '', className: 'result' }],
    ['the call is rejected', { set: { autostart: true }, answer: { get_autostart: rejected('通道已关闭') } }, false,
     { text: '读取失败：通道已关闭', className: 'result error' }],
  ];
  for (const [name, options, on, result] of cases) {
    it(name, async () => {
      const session = await opened(options);
      const { page } = session;
      assert.deepEqual(session.calls, ['get_autostart']);
      assert.equal(await checked(page), on);
      assert.deepEqual(await resultOf(page, 'autostart-result'), result);
      assert.deepEqual(await settledSwitch(page), on ? { track: SWITCH_ON, knob: 20 } : { track: SWITCH_OFF, knob: 0 });
      if (result.text) assert.equal((await style(page, '#autostart-result', ['color'])).color, ERROR);
      await session.close();
    });
  }
});

describe('switching', () => {
  const REJECTED = { set_autostart: rejected('参数无效') };
  const cases = [
    // name, the registry before load, then after load, answer overrides,
    // switch before, switch after, result text, the registry value after
    ['on', { autostart: false }, {}, {}, false, true, { text: '已开启', className: 'result ok' }, true],
    ['off', { autostart: true }, {}, {}, true, false, { text: '已关闭', className: 'result ok' }, false],
    ['on, the value cannot be written', { autostart: false }, { registry_set_status: 5 }, {}, false, false,
     { text: '写入注册表失败，错误码 5', className: 'result error' }, false],
    ['off, the Run key cannot be opened', { autostart: true }, { registry_open_status: 5 }, {}, true, true,
     { text: '打开注册表 Run 键失败，错误码 5', className: 'result error' }, true],
    ['on, rejected', { autostart: false }, {}, REJECTED, false, false,
     { text: '设置失败：参数无效', className: 'result error' }, false],
    ['off, rejected', { autostart: true }, {}, REJECTED, true, true,
     { text: '设置失败：参数无效', className: 'result error' }, true],
  ];
  for (const [name, set, later, answer, before, afterwards, result, stored] of cases) {
    it(name, async () => {
      const session = await opened({ set, answer });
      const { page } = session;
      if (Object.keys(later).length) await session.set(later);
      assert.equal(await checked(page), before);

      const calls = session.calls.length;
      await page.click('.switch');
      await session.idle();

      assert.deepEqual(session.calls.slice(calls), ['set_autostart']);
      assert.deepEqual(await resultOf(page, 'autostart-result'), result);
      assert.equal((await style(page, '#autostart-result', ['color'])).color,
        result.className.endsWith('ok') ? OK : ERROR);
      assert.equal(await checked(page), afterwards);
      assert.deepEqual(await settledSwitch(page),
        afterwards ? { track: SWITCH_ON, knob: 20 } : { track: SWITCH_OFF, knob: 0 });
      // Through the real dispatch: the registry holds what the page was told.
      assert.equal((await session.state()).autostart, stored);
      await session.close();
    });
  }

  it('the knob sits 3 px inside the track and moves 20 px', async () => {
    const session = await opened({ set: { autostart: false } });
    const { page } = session;
    const track = await box(page, '.slider');
    const knobLeft = () => page.$eval('.slider', (e) => {
      const s = getComputedStyle(e, '::before');
      return parseFloat(s.left) + new DOMMatrix(s.transform).m41;
    });
    assert.deepEqual(track, { ...track, width: 44, height: 24 });
    assert.equal(await knobLeft(), 3);
    await page.click('.switch');
    await session.idle();
    assert.equal(await checked(page), true);
    await settledSwitch(page);
    assert.equal(await knobLeft(), 23);
    await session.close();
  });
});
