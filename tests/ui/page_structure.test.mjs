// The document as embedded: its structure, texts, colours and measures.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { box, rgb, startUi, style } from './harness.mjs';

const COLOURS = {
  background: '#ffffff',
  side: '#f4f7fb',
  border: '#dde4ee',
  text: '#2b3442',
  muted: '#7a879a',
  accent: '#1a4f8b',
  accentDeep: '#0d3a6e',
  accentHover: '#2a63a8',
  accentLight: '#e8f0f9',
  closeHover: '#d0493a',
  ok: '#1e8e4f',
  error: '#c0392b',
  switchOff: '#c6d2e2',
};
const WHITE = rgb('#ffffff');
const TRANSPARENT = 'rgba(0, 0, 0, 0)';

let ui;
let session;
let page;

before(async () => {
  ui = await startUi();
  session = await ui.open();
  page = session.page;
});

after(async () => {
  await ui.close();
});

describe('document', () => {
  it('is the built-in pages composed into one document, referring to no file', () => {
    assert.doesNotMatch(ui.document, /<link\b|<script\s+src=/i);
    assert.match(ui.document, /<style>/);
    assert.match(ui.document, /<script>/);
  });

  it('has its title, language and character set', async () => {
    assert.equal(await page.title(), '岚汐桌宠设置');
    assert.equal(await page.$eval('html', (e) => e.lang), 'zh-CN');
    assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  });

  it('has the elements in order with their ids, classes and texts', async () => {
    const outline = await page.evaluate(() => {
      const pick = (selector) => {
        const e = document.querySelector(selector);
        return e && { tag: e.tagName.toLowerCase(), id: e.id, className: e.className, text: e.textContent.trim(),
                      title: e.title, hidden: e.hidden };
      };
      return {
        top: [...document.body.children].filter((e) => e.tagName !== 'SCRIPT').map((e) => e.className),
        titlebarChildren: [...document.querySelector('.titlebar').children].map((e) => e.className),
        title: pick('.titlebar .titlebar-title'),
        buttons: [...document.querySelectorAll('.titlebar-buttons > .titlebar-btn')].map((e) => (
          { id: e.id, className: e.className, text: e.textContent, title: e.title })),
        layout: [...document.querySelector('.layout').children].map((e) => e.className),
        menu: [...document.querySelector('.menu').children].map((e) => (
          { className: e.className, page: e.dataset.page ?? null, text: e.textContent })),
        pages: [...document.querySelectorAll('.content > .page')].map((e) => e.id),
        market: [...document.querySelector('#page-market').children].map((e) => (
          { tag: e.tagName.toLowerCase(), className: e.className, text: e.textContent })),
        settingsHeading: pick('#page-settings > h2'),
        rows: [...document.querySelectorAll('#page-settings > .card > .row')].map((row) => [...row.children].map(
          (e) => e.id || e.className)),
        label: pick('#page-settings .row > .label'),
        switchParts: [...document.querySelector('.switch').children].map((e) => e.id || e.className),
        checkbox: document.querySelector('#chk-autostart').type,
        checkButton: pick('#btn-check-update'),
        detail: pick('#page-settings > .card > #update-detail'),
        detailChildren: [...document.querySelector('#update-detail').children].map((e) => e.id),
        runButton: pick('#btn-run-update'),
        note: pick('#page-settings > .card + .note'),
      };
    });
    assert.deepEqual(outline.top, ['titlebar', 'layout']);
    assert.deepEqual(outline.titlebarChildren, ['titlebar-title', 'titlebar-buttons']);
    assert.equal(outline.title.text, 'Kirrin 桌宠设置');
    assert.deepEqual(outline.buttons, [
      { id: 'btn-minimize', className: 'titlebar-btn', text: '\u2013', title: '最小化' },
      { id: 'btn-close', className: 'titlebar-btn close', text: '\u2715', title: '关闭' },
    ]);
    assert.deepEqual(outline.layout, ['menu', 'content']);
    assert.deepEqual(outline.menu, [
      { className: 'logo', page: null, text: '岚汐桌宠' },
      { className: 'menu-item', page: 'market', text: '市场' },
      { className: 'menu-item', page: 'characters', text: '角色' },
      { className: 'menu-item', page: 'behaviour', text: '行为' },
      { className: 'menu-item active', page: 'settings', text: '设置' },
    ]);
    assert.deepEqual(outline.pages, ['page-market', 'page-characters', 'page-behaviour', 'page-settings']);
    assert.deepEqual(outline.market, [
      { tag: 'h2', className: '', text: '市场' },
      { tag: 'div', className: 'card placeholder', text: '正在施工，待开发' },
    ]);
    assert.equal(outline.settingsHeading.text, '设置');
    assert.deepEqual(outline.rows, [['label', 'switch', 'autostart-result'], ['btn-check-update', 'update-result']]);
    assert.equal(outline.label.text, '开机自启');
    assert.deepEqual(outline.switchParts, ['chk-autostart', 'slider']);
    assert.equal(outline.checkbox, 'checkbox');
    assert.equal(outline.checkButton.text, '检查更新');
    assert.equal(outline.detail.hidden, true);
    assert.deepEqual(outline.detailChildren, ['update-notes', 'btn-run-update']);
    assert.equal(outline.runButton.text, '立即更新');
    assert.equal(outline.runButton.className, 'primary');
    assert.equal(outline.note.text,
      '本软件的 HEVC 视频解码使用开源库 libde265（LGPL v3）：https://github.com/strukturag/libde265');
  });

  it('opens on the settings page without checking for updates', async () => {
    const active = await page.$$eval('.active', (list) => list.map((e) => e.dataset.page || e.id));
    assert.deepEqual(active, ['settings', 'page-settings']);
    assert.equal(await page.isVisible('#page-settings'), true);
    assert.equal(await page.isVisible('#page-market'), false);
    assert.deepEqual(session.calls, ['get_autostart']);
    assert.deepEqual(session.errors, []);
  });
});

describe('appearance', () => {
  // selector, pseudo-element, expected computed values
  const cases = [
    ['body', null, {
      'font-family': '"Microsoft YaHei", 微软雅黑, sans-serif', 'font-size': '14px', color: rgb(COLOURS.text),
      'background-color': rgb(COLOURS.background), overflow: 'hidden', display: 'flex', 'flex-direction': 'column',
      'border-top-width': '1px', 'border-left-style': 'solid', 'border-bottom-color': rgb(COLOURS.border),
    }],
    ['.titlebar', null, {
      height: '36px', 'background-color': rgb(COLOURS.accent), color: WHITE, 'user-select': 'none',
    }],
    ['.titlebar-title', null, {
      'font-size': '13px', 'font-weight': '700', 'padding-left': '12px', 'letter-spacing': '1px',
    }],
    ['#btn-minimize', null, {
      width: '46px', height: '36px', 'background-color': TRANSPARENT, color: WHITE, 'font-size': '14px',
      'border-top-style': 'none', 'border-top-left-radius': '0px',
    }],
    ['.menu', null, {
      width: '150px', 'background-color': rgb(COLOURS.side), 'border-right': `1px solid ${rgb(COLOURS.border)}`,
      'padding-top': '12px', 'padding-left': '8px', 'row-gap': '6px',
    }],
    ['.logo', null, {
      'font-size': '16px', 'font-weight': '700', color: rgb(COLOURS.accent), padding: '8px 10px 16px',
    }],
    ['.menu-item:not(.active)', null, {
      'text-align': 'left', padding: '10px 12px', 'border-top-left-radius': '6px', color: rgb(COLOURS.muted),
      'background-color': TRANSPARENT,
    }],
    ['.menu-item.active', null, { 'background-color': rgb(COLOURS.accent), color: WHITE }],
    ['.content', null, { 'overflow-y': 'auto', padding: '20px 24px' }],
    ['#page-settings > h2', null, { 'font-size': '18px', 'margin-bottom': '14px', color: rgb(COLOURS.accentDeep) }],
    ['#page-settings > .card', null, {
      'border-top': `1px solid ${rgb(COLOURS.border)}`, 'border-top-left-radius': '8px', padding: '16px',
      'margin-bottom': '14px', 'background-color': rgb(COLOURS.background),
      'box-shadow': 'rgba(26, 79, 139, 0.06) 0px 1px 3px 0px',
    }],
    ['.card.placeholder', null, {
      'text-align': 'center', color: rgb(COLOURS.muted), 'font-size': '16px', 'padding-top': '60px',
      'padding-bottom': '60px',
    }],
    ['#page-settings .row', null, { display: 'flex', 'align-items': 'center', 'column-gap': '10px', 'margin-bottom': '10px' }],
    ['#page-settings .row > .label', null, { width: '80px', color: rgb(COLOURS.muted) }],
    ['#btn-check-update', null, {
      'background-color': rgb(COLOURS.accent), color: WHITE, 'font-size': '14px', 'border-top-style': 'none',
      'border-top-left-radius': '6px', padding: '8px 18px',
    }],
    ['#btn-run-update', null, { 'background-color': rgb(COLOURS.accent), color: WHITE, padding: '8px 18px' }],
    ['#autostart-result', null, { 'font-size': '13px' }],
    ['#update-result', null, { 'font-size': '13px' }],
    ['.switch', null, { width: '44px', height: '24px' }],
    ['#chk-autostart', null, { opacity: '0' }],
    ['.slider', null, { 'background-color': rgb(COLOURS.switchOff), 'border-top-left-radius': '12px',
                        'transition-duration': '0.2s' }],
    ['.slider', '::before', {
      width: '18px', height: '18px', top: '3px', left: '3px', 'background-color': WHITE,
      'border-top-left-radius': '50%', 'transition-duration': '0.2s',
    }],
    ['#update-detail', null, { 'margin-top': '4px' }],
    ['#update-notes', null, { 'white-space': 'pre-wrap', 'margin-bottom': '10px' }],
    ['.note', null, { 'font-size': '12px', 'margin-top': '12px', color: rgb(COLOURS.muted) }],
  ];

  for (const [selector, pseudo, expected] of cases) {
    it(`${selector}${pseudo ?? ''}`, async () => {
      assert.deepEqual(await style(page, selector, Object.keys(expected), pseudo), expected);
    });
  }

  it('lays out the window: title bar across the top, menu and content below, inside the outline', async () => {
    assert.deepEqual(await box(page, '.titlebar'), { x: 1, y: 1, width: 858, height: 36 });
    assert.deepEqual(await box(page, '.menu'), { x: 1, y: 37, width: 150, height: 522 });
    assert.deepEqual(await box(page, '.content'), { x: 151, y: 37, width: 708, height: 522 });
    assert.deepEqual(await box(page, '#btn-close'), { x: 813, y: 1, width: 46, height: 36 });
  });

  // What hovering and pressing turn an element into.
  const hovers = [
    ['.menu-item:not(.active)', { 'background-color': rgb(COLOURS.accentLight), color: rgb(COLOURS.accentDeep) }],
    ['.menu-item.active', { 'background-color': rgb(COLOURS.accentHover) }],
    ['#btn-minimize', { 'background-color': rgb(COLOURS.accentHover) }],
    ['#btn-close', { 'background-color': rgb(COLOURS.closeHover) }],
    ['#btn-check-update', { 'background-color': rgb(COLOURS.accentHover) }],
  ];
  for (const [selector, expected] of hovers) {
    it(`hovered ${selector}`, async () => {
      await page.hover(selector);
      assert.deepEqual(await style(page, selector, Object.keys(expected)), expected);
      await page.mouse.move(400, 500);
    });
  }

  it('pressed buttons turn deep', async () => {
    const b = await box(page, '#btn-check-update');
    session.hold('check_update');  // the press starts no visible check before it is released
    await page.mouse.move(b.x + 5, b.y + 5);
    await page.mouse.down();
    const pressed = await style(page, '#btn-check-update', ['background-color']);
    await page.mouse.up();
    session.release('check_update');
    assert.deepEqual(pressed, { 'background-color': rgb(COLOURS.accentDeep) });
  });
});
