// The page's own title bar: its buttons, and moving and maximising the window
// from the bar itself. Also the screenshot of the settings page.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { box, rgb, startUi } from './harness.mjs';

let ui;

before(async () => {
  ui = await startUi();
});

after(async () => {
  await ui.close();
});

// The window operations a gesture asks for.
async function opsFor(gesture) {
  const session = await ui.open();
  await session.idle();
  await gesture(session.page);
  await session.idle();
  const ops = session.windowOps;
  const calls = session.calls;
  await session.close();
  return { ops, calls };
}

async function centre(page, selector) {
  const b = await box(page, selector);
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

// A point of the bar outside its title text and its buttons.
async function barOnly(page) {
  const title = await box(page, '.titlebar-title');
  const bar = await box(page, '.titlebar');
  return { x: title.x + title.width + 200, y: bar.y + bar.height / 2 };
}

async function press(page, at, options = {}) {
  await page.mouse.move(at.x, at.y);
  await page.mouse.down(options);
  await page.mouse.up(options);
}

describe('title bar', () => {
  const cases = [
    ['the minimise button minimises', (page) => page.click('#btn-minimize'), ['minimize']],
    ['the close button closes', (page) => page.click('#btn-close'), ['close']],
    ['a press on the bar moves the window', async (page) => press(page, await barOnly(page)), ['start_dragging']],
    ['a press on the title text does not', async (page) => press(page, await centre(page, '.titlebar-title')), []],
    ['a press on a button does not move it', async (page) => {
      const at = await centre(page, '#btn-minimize');
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();  // released elsewhere: no click
      await page.mouse.move(at.x, at.y + 100);
      await page.mouse.up();
    }, []],
    ['the right button does not', async (page) => press(page, await barOnly(page), { button: 'right' }), []],
    ['a press below the bar does not', (page) => press(page, { x: 500, y: 300 }), []],
    ['a double click on the bar toggles maximise', async (page) => {
      const at = await barOnly(page);
      await page.mouse.dblclick(at.x, at.y);
    }, ['start_dragging', 'toggle_maximize']],
    ['a double click on the title text does nothing', async (page) => {
      const at = await centre(page, '.titlebar-title');
      await page.mouse.dblclick(at.x, at.y);
    }, []],
  ];
  for (const [name, gesture, expected] of cases) {
    it(name, async () => {
      const { ops, calls } = await opsFor(gesture);
      assert.deepEqual(ops, expected);
      assert.deepEqual(calls, ['get_autostart']);  // no command besides the one at load
    });
  }

  it('two double clicks maximise and restore', async () => {
    const { ops } = await opsFor(async (page) => {
      const at = await barOnly(page);
      await page.mouse.dblclick(at.x, at.y);
      await page.waitForTimeout(600);  // longer than a double-click interval
      await page.mouse.dblclick(at.x, at.y);
    });
    assert.deepEqual(ops.filter((op) => op === 'toggle_maximize'), ['toggle_maximize', 'toggle_maximize']);
  });

  it('no text of the bar can be selected', async () => {
    const session = await ui.open();
    const { page } = session;
    const title = await box(page, '.titlebar-title');
    await page.mouse.move(title.x + 2, title.y + title.height / 2);
    await page.mouse.down();
    await page.mouse.move(title.x + title.width - 2, title.y + title.height / 2);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => String(getSelection())), '');
    await session.close();
  });
});

// The colours of a PNG at the given points, decoded by the browser.
async function pixelsOf(context, png, points) {
  const page = await context.newPage();
  const colours = await page.evaluate(async ([data, wanted]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    return Object.fromEntries(Object.entries(wanted).map(([name, [x, y]]) => {
      const [r, gr, b] = g.getImageData(x, y, 1, 1).data;
      return [name, `rgb(${r}, ${gr}, ${b})`];
    }));
  }, [png.toString('base64'), points]);
  await page.close();
  return colours;
}

describe('screenshot', () => {
  it('of the settings page with a new version found', async () => {
    const notes = '新增角色“小岚”的三个动作\n修复开机自启偶尔失效的问题';
    const session = await ui.open({ set: { autostart: true, http_body: JSON.stringify({ version: '0.2.0', notes }) } });
    const { page } = session;
    await session.idle();
    await page.click('#btn-check-update');
    await session.idle();
    await page.mouse.move(600, 500);
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const file = join(process.env.KIRRIN_UI_OUTPUT_DIR || '.', 'settings.png');
    const png = await page.screenshot({ path: file });
    // The picture itself, read back through a canvas: outline, title bar, menu,
    // content, the switch on.
    const at = await pixelsOf(session.context, png, {
      outline: [0, 300], titlebar: [400, 10], menu: [60, 400], content: [600, 450], switchOn: [287, 124],
    });
    assert.deepEqual(at, {
      outline: rgb('#dde4ee'), titlebar: rgb('#1a4f8b'), menu: rgb('#f4f7fb'), content: rgb('#ffffff'),
      switchOn: rgb('#1a4f8b'),
    });
    await session.close();
  });
});
