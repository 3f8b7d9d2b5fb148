// The 角色 page: every character with its preview, name, author and
// description, the one in use marked; using, removing and installing one (the
// button's file, a file dropped on the window), asking before replacing, and
// the size. A screenshot of the page with both built-in characters is kept
// for a person to look at (KIRRIN_UI_OUTPUT_DIR/characters.png).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { fulfilled, rejected, startUi, openSettled, RESULT_ERROR as ERROR } from './harness.mjs';

// import.meta.dirname is newer than Debian 12's Node 18.
const SOURCE = join(fileURLToPath(import.meta.url), '..', '..', '..');
const preview = (path) => 'data:image/png;base64,' + readFileSync(join(SOURCE, path)).toString('base64');

const BOTH = {
  chosen: 'default', current: 'default', problem: null, size: 100,
  characters: [
    { id: 'default', name: '薄荷', author: 'Kirrin', version: '1.0.0', licence: null, removable: false,
      description: '圆滚滚的薄荷色小兽，头顶金色小角，尾巴尖像一簇火苗。', preview: preview('preview.png') },
    { id: 'penguin', name: '皮皮', author: 'Kirrin', version: '1.0.0', licence: null, removable: true,
      description: '戴金色羽冠的小企鹅，会走路、打字、看电影，也会在全屏时打个盹。',
      preview: preview('characters/penguin/preview.png') },
  ],
};

let ui;

before(async () => {
  ui = await startUi();
});

after(async () => {
  await ui.close();
});

async function onCharacters(answer) {
  const session = await openSettled(ui, { answer: { list_characters: fulfilled(BOTH), ...answer } });
  await session.page.click('.menu-item[data-page="characters"]');
  await session.idle();
  return session;
}

async function cards(page) {
  return page.$$eval('.character', (list) => list.map((c) => ({
    id: c.dataset.id,
    current: c.classList.contains('current'),
    name: c.querySelector('.title').textContent,
    by: c.querySelector('.by').textContent,
    buttons: [...c.querySelectorAll('button')].map((b) => b.textContent),
    picture: c.querySelector('img') ? c.querySelector('img').naturalWidth : 0,
  })));
}

const result = (page) => page.$eval('#characters-result', (e) => ({ text: e.textContent, className: e.className }));

describe('the list', () => {
  it('shows both characters with their previews, the one in use marked', async () => {
    const session = await onCharacters();
    const { page } = session;
    assert.deepEqual(await cards(page), [
      { id: 'default', current: true, name: '薄荷', by: '作者 Kirrin · 版本 1.0.0', buttons: [], picture: 192 },
      { id: 'penguin', current: false, name: '皮皮', by: '作者 Kirrin · 版本 1.0.0', buttons: ['使用', '删除'],
        picture: 192 },
    ]);
    assert.equal(await page.$eval('#sel-size', (e) => e.value), '100');
    assert.equal(await page.isVisible('#characters-problem'), false);
    await page.screenshot({ path: join(process.env.KIRRIN_UI_OUTPUT_DIR, 'characters.png') });
    assert.deepEqual(session.errors, []);
    await session.close();
  });

  it('says why the chosen character does not play', async () => {
    const problem = '角色「penguin」无法加载：无法读取 C:\\x\\mappings.json：找不到文件。 桌宠已改用默认角色。';
    const session = await onCharacters({ list_characters: fulfilled({ ...BOTH, chosen: 'penguin', problem }) });
    assert.equal(await session.page.$eval('#characters-problem', (e) => e.textContent), problem);
    assert.equal(await session.page.isVisible('#characters-problem'), true);
    await session.close();
  });
});

describe('choosing', () => {
  it('uses a character and a size through the backend', async () => {
    const session = await onCharacters({ choose_character: fulfilled(null), choose_size: fulfilled(null) });
    const { page } = session;
    await page.click('.character[data-id="penguin"] button:has-text("使用")');
    await session.idle();
    assert.deepEqual(await result(page), { text: '已换成「皮皮」。', className: 'result ok' });
    await page.selectOption('#sel-size', '150');
    await session.idle();
    assert.deepEqual(await result(page), { text: '大小已改为 大（150%）。', className: 'result ok' });
    assert.deepEqual(session.calls.filter((c) => c !== 'get_autostart'),
      ['list_characters', 'choose_character', 'list_characters', 'choose_size']);
    await session.close();
  });

  it('shows a refusal as an error', async () => {
    const session = await onCharacters({ remove_character: rejected('默认角色不能删除') });
    await session.page.click('.character[data-id="penguin"] button:has-text("删除")');
    await session.idle();
    assert.deepEqual(await result(session.page), { text: '删除失败：默认角色不能删除', className: 'result error' });
    const colour = await session.page.$eval('#characters-result', (e) => getComputedStyle(e).color);
    assert.equal(colour, ERROR);
    await session.close();
  });
});

describe('installing', () => {
  const existing = { installed: false, id: 'penguin', name: '皮皮', version: '2.0.0',
                     existing: { name: '皮皮', version: '1.0.0' } };
  const installed = { ...existing, installed: true, existing: null };

  it('asks before replacing, and replaces only when told', async () => {
    const session = await onCharacters({ install_character: fulfilled(existing) });
    const { page } = session;
    await page.setInputFiles('#inp-character-file', { name: 'pip.kirrin', mimeType: 'application/zip',
                                                      buffer: Buffer.from('PK package bytes') });
    await session.idle();
    assert.equal(await page.isVisible('#characters-replace'), true);
    assert.equal(await page.$eval('#characters-replace-text', (e) => e.textContent),
      '已经安装了「皮皮」（版本 1.0.0），要替换为版本 2.0.0 吗？');
    session.answer.install_character = fulfilled(installed);
    await page.click('#btn-replace-character');
    await session.idle();
    assert.deepEqual(await result(page), { text: '已安装「皮皮」（版本 2.0.0）。', className: 'result ok' });
    assert.equal(await page.isVisible('#characters-replace'), false);
    await session.close();
  });

  it('installs a package dropped on the window, from any page', async () => {
    const session = await openSettled(ui, { answer: { list_characters: fulfilled(BOTH),
                                                      install_character: fulfilled(installed) } });
    const { page } = session;
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['PK bytes'], 'pip.kirrin'));
      document.querySelector('.content').dispatchEvent(new DragEvent('drop', { bubbles: true, dataTransfer: transfer }));
    });
    await session.idle();
    await page.waitForFunction(() => document.getElementById('characters-result').textContent.startsWith('已安装'));
    assert.equal(await page.isVisible('#page-characters'), true);
    assert.ok(session.calls.includes('install_character'));
    await session.close();
  });

  it('refuses what is no .kirrin without asking the backend, and shows the backend refusal', async () => {
    const session = await onCharacters({ install_character: rejected('无法安装：不是有效的 zip 文件') });
    const { page } = session;
    await page.setInputFiles('#inp-character-file', { name: 'notes.txt', mimeType: 'text/plain',
                                                      buffer: Buffer.from('x') });
    await session.idle();
    assert.deepEqual(await result(page),
      { text: '无法安装：「notes.txt」不是 .kirrin 角色包', className: 'result error' });
    assert.ok(!session.calls.includes('install_character'));
    await page.setInputFiles('#inp-character-file', { name: 'bad.kirrin', mimeType: 'application/zip',
                                                      buffer: Buffer.from('x') });
    await session.idle();
    await page.waitForFunction(() => document.getElementById('characters-result').textContent.includes('zip'));
    assert.deepEqual(await result(page), { text: '无法安装：不是有效的 zip 文件', className: 'result error' });
    await session.close();
  });
});
