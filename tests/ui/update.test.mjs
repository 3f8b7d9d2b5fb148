// Checking for updates and starting the upgrade: every outcome as the page
// shows it, and when the check runs.
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  fulfilled, rejected, resultOf, startUi, style, RESULT_OK as OK, RESULT_ERROR as ERROR, openSettled,
} from './harness.mjs';

let ui;

before(async () => {
  ui = await startUi();
});

after(async () => {
  await ui.close();
});

const opened = (options) => openSettled(ui, options);

// What the update row shows: its text, classes and colour, the detail block and the notes.
async function updateRow(page) {
  const result = await resultOf(page, 'update-result');
  return {
    ...result,
    colour: (await style(page, '#update-result', ['color'])).color,
    detail: await page.isVisible('#update-detail'),
    notes: await page.$eval('#update-notes', (e) => e.textContent),
  };
}

async function checkUpdate(session) {
  await session.page.click('#btn-check-update');
  await session.idle();
  return updateRow(session.page);
}

// Run in the page: how many lines an element's text takes, and by how much it is wider than its box.
function drawnLines(element) {
  const range = document.createRange();
  range.selectNodeContents(element);
  const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
  return { overflow: element.scrollWidth - element.clientWidth, lines: tops.size };
}

const server = (version, notes) => JSON.stringify(notes === undefined ? { version } : { version, notes });

describe('checkUpdate', () => {
  const shown = (text, ok, detail = false, notes = '') =>
    ({ text, className: ok ? 'result ok' : 'result error', colour: ok ? OK : ERROR, detail, notes });
  const noInfo = (error) => fulfilled({ ok: false, need_update: false, current: '0.1.0', latest: '', notes: '', error });
  const cases = [
    // name, backend settings, answer overrides, what the row shows
    ['up to date', { http_body: server('0.1.0', '') }, {}, shown('已是最新版本（0.1.0）', true)],
    ['a new version with notes whose line breaks are kept',
     { http_body: server('0.2.0', '修复了若干问题\n新增角色：小岚\n\n感谢使用') }, {},
     shown('发现新版本 0.2.0（当前 0.1.0）', true, true, '修复了若干问题\n新增角色：小岚\n\n感谢使用')],
    ['a new version without notes', { http_body: server('0.2.0') }, {},
     shown('发现新版本 0.2.0（当前 0.1.0）', true, true, '')],
    ['a new version, notes absent from the answer', {},
     { check_update: fulfilled({ ok: true, need_update: true, current: '0.1.0', latest: '0.3.0', error: null }) },
     shown('发现新版本 0.3.0（当前 0.1.0）', true, true, '')],
    ['no version file', { version: null, http_body: server('0.2.0', '说明') }, {},
     shown('发现新版本 0.2.0（当前 0.0.0）', true, true, '说明')],
    ['the server has published nothing', { http_status: 404 }, {}, shown('检查更新失败：服务器尚未发布任何版本', false)],
    ['the server fails', { http_status: 500 }, {}, shown('检查更新失败：服务器返回状态码 500', false)],
    ['the answer has no version', { http_body: '{"notes":"x"}' }, {}, shown('检查更新失败：服务器响应缺少版本号', false)],
    ['ok false with an empty error', {}, { check_update: noInfo('') }, shown('检查更新失败：未知错误', false)],
    ['ok false with a null error', {}, { check_update: noInfo(null) }, shown('检查更新失败：未知错误', false)],
    ['ok false without an error', {},
     { check_update: fulfilled({ ok: false, need_update: false, current: '0.1.0', latest: '', notes: '' }) },
     shown('检查更新失败：未知错误', false)],
    ['rejected', {}, { check_update: rejected('命令通道已断开') }, shown('检查更新失败：命令通道已断开', false)],
  ];
  for (const [name, set, answer, expected] of cases) {
    it(name, async () => {
      const session = await opened({ set, answer });
      assert.deepEqual(await checkUpdate(session), expected);
      assert.deepEqual(session.calls, ['get_autostart', 'check_update']);
      await session.close();
    });
  }

  it('the network is unreachable', async () => {
    const session = await opened({ set: { http_fail: { step: 'connect', code: 12029 } } });
    const row = await checkUpdate(session);
    assert.match(row.text, /^检查更新失败：网络不可用：./);
    assert.deepEqual({ ...row, text: '' }, { text: '', className: 'result error', colour: ERROR, detail: false,
                                            notes: '' });
    await session.close();
  });

  it('shows that it is checking, with the detail hidden, until the answer comes', async () => {
    const session = await opened({ set: { http_body: server('0.2.0', '一') } });
    const { page } = session;
    await checkUpdate(session);  // the detail is shown now
    session.hold('check_update');
    await page.click('#btn-check-update');
    const during = await updateRow(page);
    session.release('check_update');
    await session.idle();
    assert.deepEqual(during, { text: '正在检查更新…', className: 'result ok', colour: OK, detail: false, notes: '一' });
    assert.equal((await updateRow(page)).detail, true);
    await session.close();
  });

  it('wraps long release notes inside the card', async () => {
    const long = '很长的说明'.repeat(60) + 'x'.repeat(300);
    const session = await opened({ set: { http_body: server('0.2.0', long) } });
    await checkUpdate(session);
    const drawn = await session.page.$eval('#update-notes', drawnLines);
    assert.equal(drawn.overflow, 0);
    assert.ok(drawn.lines > 2, `notes drawn on ${drawn.lines} lines`);
    await session.close();
  });

  it('draws each line of the notes on its own line', async () => {
    const session = await opened({ set: { http_body: server('0.2.0', '一\n二\n三') } });
    await checkUpdate(session);
    assert.deepEqual(await session.page.$eval('#update-notes', drawnLines), { overflow: 0, lines: 3 });
    await session.close();
  });
});

describe('the menu', () => {
  it('switches pages, and 设置 checks for updates on every click', async () => {
    const session = await opened({ set: { http_body: server('0.1.0') } });
    const { page } = session;
    const active = () => page.$$eval('.active', (list) => list.map((e) => e.dataset.page || e.id));

    await page.click('.menu-item[data-page="market"]');
    await session.idle();
    assert.deepEqual(await active(), ['market', 'page-market']);
    assert.equal(await page.isVisible('#page-market'), true);
    assert.equal(await page.isVisible('#page-settings'), false);
    assert.deepEqual(session.calls, ['get_autostart']);

    await page.click('.menu-item[data-page="settings"]');
    await session.idle();
    assert.deepEqual(await active(), ['settings', 'page-settings']);
    assert.equal(await page.isVisible('#page-market'), false);
    assert.deepEqual(session.calls, ['get_autostart', 'check_update']);
    assert.equal((await updateRow(page)).text, '已是最新版本（0.1.0）');

    // Already shown: clicked again, it checks again.
    await session.set({ http_body: server('0.2.0') });
    await page.click('.menu-item[data-page="settings"]');
    await session.idle();
    assert.deepEqual(session.calls, ['get_autostart', 'check_update', 'check_update']);
    assert.equal((await updateRow(page)).text, '发现新版本 0.2.0（当前 0.1.0）');
    await session.close();
  });
});

describe('立即更新', () => {
  const newVersion = { http_body: server('0.2.0', '说明') };
  const cases = [
    // name, backend settings, answer overrides, what the update row shows afterwards
    ['upgrade.exe is missing', { upgrade_exe: false }, {}, /^未找到升级程序：.*[\\/]upgrade\.exe$/, false],
    ['the upgrade program cannot be started', { process_error: 5 }, {}, /^启动 .*upgrade\.exe 失败：./, false],
    ['rejected', {}, { run_update: rejected('命令通道已断开') }, /^启动升级程序失败：命令通道已断开$/, false],
    // It ended at once with an error: the page shows its error line.
    ['the upgrade program refuses the installer',
      { upgrade_output: '下载安装包 s.exe ...\n[错误] 升级失败：安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）\n' },
      {}, /^升级失败：安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）$/, false],
    // Started: the upgrade program takes over and the page stays as it was.
    ['started', {}, {}, /^发现新版本 0\.2\.0（当前 0\.1\.0）$/, true],
  ];
  for (const [name, set, answer, text, ok] of cases) {
    it(name, async () => {
      const session = await opened({ set: { ...newVersion, ...set }, answer });
      const { page } = session;
      await checkUpdate(session);
      await page.click('#btn-run-update');
      await session.idle();
      const row = await updateRow(page);
      assert.match(row.text, text);
      assert.equal(row.className, ok ? 'result ok' : 'result error');
      assert.equal(row.colour, ok ? OK : ERROR);
      assert.equal(row.detail, true);
      assert.deepEqual(session.calls, ['get_autostart', 'check_update', 'run_update']);
      const started = (await session.state()).started;
      assert.equal(started.length, name === 'started' || name.startsWith('the upgrade program') ? 1 : 0);
      if (name === 'the upgrade program refuses the installer') {
        await page.screenshot({ path: join(process.env.KIRRIN_UI_OUTPUT_DIR || '.', 'upgrade-refused.png') });
      }
      await session.close();
    });
  }
});

describe('立即更新 while the upgrade program is watched', () => {
  const newVersion = { http_body: server('0.2.0', '说明') };
  const refusal = '升级失败：安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）';
  const cases = [
    // name, backend settings, what the row shows once the answer is in
    ['then refused', { upgrade_output: `[错误] ${refusal}\n` }, { text: refusal, className: 'result error' }],
    ['then going on', {}, { text: '发现新版本 0.2.0（当前 0.1.0）', className: 'result ok' }],
  ];
  for (const [name, set, shown] of cases) {
    it(name, async () => {
      const session = await opened({ set: { ...newVersion, ...set } });
      const { page } = session;
      await checkUpdate(session);
      session.hold('run_update');
      await page.click('#btn-run-update');
      await page.waitForFunction(() => document.getElementById('update-result').textContent === '正在启动升级程序…');
      assert.equal((await updateRow(page)).className, 'result ok');
      assert.equal(await page.isDisabled('#btn-run-update'), true);
      if (name === 'then refused') {
        await page.screenshot({ path: join(process.env.KIRRIN_UI_OUTPUT_DIR || '.', 'upgrade-starting.png') });
      }
      // A second click starts no second upgrade program.
      await page.$eval('#btn-run-update', (button) => button.click());
      assert.deepEqual(session.calls, ['get_autostart', 'check_update', 'run_update']);

      session.release('run_update');
      await session.idle();
      const row = await updateRow(page);
      assert.deepEqual({ text: row.text, className: row.className }, shown);
      assert.equal(await page.isDisabled('#btn-run-update'), false);
      assert.equal((await session.state()).started.length, 1);
      assert.deepEqual(session.errors, []);
      await session.close();
    });
  }
});
