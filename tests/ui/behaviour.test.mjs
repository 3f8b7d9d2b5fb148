// The behaviour page: the default character's configuration shown and edited,
// saved through the real save_mappings into the file the test then reads, the
// backend's check messages beside their rule, leaving with unsaved changes, and
// restarting the pet.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { box, openSettled, rgb, startUi, style, RESULT_ERROR, RESULT_OK } from './harness.mjs';

const SOURCE = join(fileURLToPath(import.meta.url), '..', '..', '..');
const DEFAULT_TEXT = readFileSync(join(SOURCE, 'mappings.json'), 'utf8');
const DEFAULT = JSON.parse(DEFAULT_TEXT);

let ui;

before(async () => {
  ui = await startUi();
});

after(async () => {
  await ui.close();
});

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

function sortedDeep(value) {
  if (Array.isArray(value)) return value.map(sortedDeep);
  if (value === null || typeof value !== 'object') return value;
  return Object.fromEntries(Object.keys(value).sort(byteOrder).map((k) => [k, sortedDeep(value[k])]));
}

// The file the backend writes for a configuration: two-space indentation, the
// record's key order, names in byte order, event values with sorted keys, and
// the frame rates where they were.
function formatted(m) {
  const out = { root_action: m.root_action ?? '' };
  if (m.fps !== undefined) out.fps = m.fps;
  out.actions = {};
  for (const name of Object.keys(m.actions).sort(byteOrder)) {
    const a = m.actions[name];
    const entry = { file: a.file, loop: a.loop ?? false };
    if (a.next !== undefined) entry.next = a.next;
    if (a.walk !== undefined) entry.walk = a.walk;
    if (a.fps !== undefined) entry.fps = a.fps;
    out.actions[name] = entry;
  }
  out.events = sortedDeep(m.events ?? {});
  out.rules = (m.rules ?? []).map((r) => ({ event: r.event, edge: r.edge ?? 'rising', from: r.from, play: r.play }));
  return JSON.stringify(out, null, 2);
}

function copy(value) {
  return JSON.parse(JSON.stringify(value));
}

async function openBehaviour(set = { mappings: DEFAULT_TEXT }, options = {}) {
  const session = await openSettled(ui, { set, ...options });
  await session.page.click('.menu-item[data-page="behaviour"]');
  await session.idle();
  return session;
}

const rule = (n, field) => `#rules-list > .rule:nth-child(${n + 1}) .rule-${field}`;

async function shownRules(page) {
  return page.$$eval('#rules-list > .rule', (rows) => rows.map((row) => ({
    event: row.querySelector('.rule-event').value,
    edge: row.querySelector('.rule-edge').value,
    from: row.querySelector('.rule-from').value,
    play: row.querySelector('.rule-play').value,
  })));
}

async function shownStatus(page) {
  return page.$eval('#behaviour-status', (e) => (e.hidden ? null : e.querySelector('.result').textContent));
}

async function marked(page) {
  return page.$eval('#behaviour-dirty', (e) => !e.hidden);
}

async function fileNow(session) {
  return (await session.state()).mappings;
}

async function save(session) {
  await session.page.click('#btn-save-mappings');
  await session.idle();
}

describe('showing the configuration', () => {
  it('shows the default character: root action, actions, events and rules in their order', async () => {
    const session = await openBehaviour();
    const { page } = session;
    assert.deepEqual(session.calls, ['get_autostart', 'load_mappings']);
    assert.deepEqual(await page.$$eval('.menu-item', (l) => l.map((e) => [e.textContent, e.classList.contains('active')])),
      [['市场', false], ['角色', false], ['行为', true], ['设置', false]]);
    assert.equal(await page.$eval('#sel-root-action', (e) => e.value), DEFAULT.root_action);
    assert.equal(await page.$eval('#inp-root-fps', (e) => e.value), String(DEFAULT.fps));

    const actions = await page.$$eval('#actions-list > .action', (rows) => rows.map((row) => {
      const [file, loop] = row.querySelectorAll('input');
      const [next, walk] = row.querySelectorAll('select');
      return [row.querySelector('.name').textContent,
        { file: file.value, loop: loop.checked, next: next.value, walk: walk.value, fps: row.querySelector('.num').value }];
    }));
    const expected = Object.keys(DEFAULT.actions).sort(byteOrder).map((name) => {
      const a = DEFAULT.actions[name];
      return [name, { file: a.file, loop: a.loop ?? false, next: a.next ?? '', walk: a.walk ?? '',
                      fps: a.fps === undefined ? '' : String(a.fps) }];
    });
    assert.equal(actions.length, 21);
    assert.deepEqual(actions, expected);

    // Each event with the settings its type reads, and only those.
    const events = await page.$$eval('#events-list > .event', (rows) => rows.map((row) => {
      const shown = {};
      row.querySelectorAll('.settings input, .settings select').forEach((input) => {
        if (!input.hidden) shown[input.className.match(/setting-(\w+)/)[1]] = input.value;
      });
      return [row.querySelector('input').value, row.querySelector('select').value, shown];
    }));
    const reads = { stand_repeat: ['count'], clicked: ['count'], stroked: ['count'], person_away: ['seconds'],
                    time_of_day: ['from', 'to'], program_window: ['program', 'where'] };
    assert.deepEqual(events, Object.keys(DEFAULT.events).sort(byteOrder).map((name) => {
      const e = DEFAULT.events[name];
      return [name, e.type, Object.fromEntries((reads[e.type] || []).map((k) => [k, e[k] === undefined ? '' : String(e[k])]))];
    }));
    assert.deepEqual(events.filter((e) => e[0] === 'night'), [['night', 'time_of_day', { from: '23:00', to: '06:00' }]]);

    assert.deepEqual(await shownRules(page), DEFAULT.rules);
    assert.equal(await marked(page), false);
    assert.equal(await page.$eval('#btn-save-mappings', (e) => e.disabled), true);
    assert.deepEqual(session.errors, []);
    await session.close();
  });

  it('offers what exists for each field of a rule', async () => {
    const session = await openBehaviour();
    const options = (selector) => session.page.$$eval(`${selector} option`, (l) => l.map((o) => o.value));
    const actions = Object.keys(DEFAULT.actions).sort(byteOrder);
    assert.deepEqual(await options(rule(0, 'event')), Object.keys(DEFAULT.events).sort(byteOrder));
    assert.deepEqual(await options(rule(0, 'edge')), ['rising', 'falling']);
    assert.deepEqual(await options(rule(0, 'from')), ['*', ...actions]);
    assert.deepEqual(await options(rule(0, 'play')), [...actions, 'go_left_or_right']);
    assert.deepEqual(await options('#sel-root-action'), actions);
    await session.close();
  });

  it('without a file shows the built-in default, and a first rule is checked before anything is written', async () => {
    const session = await openBehaviour({ mappings: null });
    const { page } = session;
    assert.equal(await page.$eval('#sel-root-action', (e) => e.selectedOptions[0].textContent), 'stand（不存在）');
    assert.deepEqual(await page.$$eval('#behaviour-editor .empty', (l) => l.map((e) => e.textContent)),
      ['还没有动作：每个动作需要一个片段文件，请在 mappings.json 中添加。', '还没有事件。', '还没有规则。']);
    await page.click('#btn-add-event');
    await page.click('#btn-add-rule');
    assert.deepEqual(await shownRules(page), [{ event: '新事件', edge: 'rising', from: 'stand', play: 'stand' }]);
    await save(session);
    assert.equal(await page.$eval(rule(0, 'error'), (e) => e.textContent), '规则 0：源动作 "stand" 不存在');
    assert.equal(await fileNow(session), null);
    await session.close();
  });

  it('shows why a configuration cannot be loaded, and no editor', async () => {
    const cases = [
      ['broken JSON', '{"root_action": "stand",', /^JSON 解析失败：EOF while parsing a value at line 1 column 24$/],
      ['a rule that names nothing', '{"rules": [{"event": "e", "from": "a", "play": "a"}]}', /^规则 0：事件 "e" 不存在$/],
    ];
    for (const [name, text, message] of cases) {
      const session = await openBehaviour({ mappings: text });
      const { page } = session;
      assert.match(await shownStatus(page), message, name);
      assert.equal((await style(page, '#behaviour-result', ['color'])).color, RESULT_ERROR, name);
      assert.equal(await page.isVisible('#behaviour-editor'), false, name);
      await session.close();
    }
  });
});

describe('saving', () => {
  it("writes the backend's formatted file with the one change, frame rates kept", async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.selectOption(rule(9, 'event'), 'bored');
    assert.equal(await marked(page), true);
    await save(session);
    const expected = copy(DEFAULT);
    expected.rules[9].event = 'bored';
    assert.equal(await fileNow(session), formatted(expected));
    assert.equal(await marked(page), false);
    assert.equal(await shownStatus(page), '已保存。桌宠只在启动时读取配置，重启桌宠后生效。');
    assert.equal((await style(page, '#behaviour-result', ['color'])).color, RESULT_OK);
    assert.equal(await page.isVisible('#btn-restart-pet'), true);
    assert.ok(session.calls.includes('save_mappings'));
    await session.close();
  });

  it('keeps frame rates as they are written and keys of events it does not show', async () => {
    const text = JSON.stringify({
      root_action: 'idle', fps: 15,
      actions: { idle: { file: 'idle', loop: true, fps: 14.6667 }, hop: { file: 'hop', fps: 30 } },
      events: { tired: { type: 'stand_repeat', count: 2, note: '两遍之后', extra: { b: 1, a: [true] } } },
      rules: [{ event: 'tired', edge: 'rising', from: 'idle', play: 'hop' }],
    });
    const session = await openBehaviour({ mappings: text });
    const { page } = session;
    await page.fill('#events-list > .event .num', '3');
    await save(session);
    const expected = JSON.parse(text);
    expected.events.tired.count = 3;
    const written = await fileNow(session);
    assert.equal(written, formatted(expected));
    assert.match(written, /"fps": 15,\n/);
    assert.match(written, /"fps": 14\.6667\n/);
    await session.close();
  });

  it('moves a rule up or down, and the new order is saved', async () => {
    const last = DEFAULT.rules.length - 1;
    const cases = [
      // which rule, which button, the two rules that trade places, where the focus stays
      [2, 'up', [1, 2], '上移规则 1'],
      [3, 'down', [3, 4], '下移规则 4'],
      [1, 'up', [0, 1], '下移规则 0'],
      [last - 1, 'down', [last - 1, last], `上移规则 ${last}`],
    ];
    for (const [index, tool, [a, b], focused] of cases) {
      const session = await openBehaviour();
      const { page } = session;
      await page.click(`#rules-list > .rule:nth-child(${index + 1}) .${tool}`);
      const expected = copy(DEFAULT);
      [expected.rules[a], expected.rules[b]] = [expected.rules[b], expected.rules[a]];
      assert.deepEqual(await shownRules(page), expected.rules, tool);
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), focused, tool);
      await save(session);
      assert.equal(await fileNow(session), formatted(expected), tool);
      await session.close();
    }
  });

  it('adds and removes rules and events', async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.click('#btn-add-event');
    await page.fill('#events-list > .event:last-child input', 'nap_time');
    await page.selectOption('#events-list > .event:last-child select', 'stand_repeat');
    await page.fill('#events-list > .event:last-child .num', '10');
    await page.click('#btn-add-rule');
    await page.selectOption(rule(DEFAULT.rules.length, 'event'), 'nap_time');
    await page.selectOption(rule(DEFAULT.rules.length, 'play'), 'hide');
    await page.click('#rules-list > .rule:nth-child(1) .remove');
    await save(session);
    const expected = copy(DEFAULT);
    expected.events.nap_time = { type: 'stand_repeat', count: 10 };
    expected.rules.push({ event: 'nap_time', edge: 'rising', from: 'stand', play: 'hide' });
    expected.rules.shift();
    assert.equal(await fileNow(session), formatted(expected));
    await session.close();
  });

  it('renaming an event takes its rules along, unless the new name is taken', async () => {
    const cases = [
      // the event (in name order), its new name, what the rules that named it name then
      [2, '全屏', '全屏'],
      [2, 'bored', 'fullscreen'],
    ];
    for (const [index, name, named] of cases) {
      const session = await openBehaviour();
      const { page } = session;
      const input = `#events-list > .event:nth-child(${index + 1}) input`;
      await page.fill(input, name);
      await page.press(input, 'Tab');
      const rules = await shownRules(page);
      const expected = DEFAULT.rules.map((r) => ({ ...r, event: r.event === 'fullscreen' ? named : r.event }));
      assert.deepEqual(rules, expected, name);
      await session.close();
    }
  });
});

describe('checks', () => {
  // What the user does, the backend's message, and the rule and field it goes beside.
  const cases = [
    ['a rule from "*"', (page) => page.selectOption(rule(2, 'from'), '*'), '规则 2：源动作 "*" 不存在', 2, 'from'],
    ['an event its rules name is removed',
      (page) => page.click('#events-list > .event:nth-child(3) .icon'), '规则 0：事件 "fullscreen" 不存在', 0, 'event'],
  ];
  for (const [name, act, message, index, field] of cases) {
    it(`${name}: the message beside the rule, nothing written`, async () => {
      const session = await openBehaviour();
      const { page } = session;
      await act(page);
      await save(session);
      assert.equal(await fileNow(session), DEFAULT_TEXT);
      assert.equal(await page.$eval(`#rules-list > .rule:nth-child(${index + 1}) .rule-error`, (e) => e.textContent),
        message);
      const errors = await page.$$eval('.rule-error', (l) => l.map((e) => e.textContent).filter(Boolean));
      assert.deepEqual(errors, [message]);
      assert.deepEqual(await page.$$eval('#rules-list .invalid', (l) => l.map((e) => e.className)),
        [`rule-${field} invalid`]);
      assert.equal(await page.evaluate(() => document.activeElement.className), `rule-${field} invalid`);
      assert.equal(await marked(page), true);
      assert.equal((await style(page, `${rule(index, 'error')}`, ['color'])).color, RESULT_ERROR);
      await session.close();
    });
  }

  const fieldCases = [
    ['a frame rate that is no number', '#actions-list > .action:nth-child(1) .num', 'abc', '帧率须是数字'],
    ['the default frame rate as text', '#inp-root-fps', '24fps', '帧率须是数字'],
    ['a negative count', '#events-list > .event:nth-child(1) .num', '-1', '次数须是 0 到 4294967295 的整数'],
    ['a count beyond 32 bits', '#events-list > .event:nth-child(1) .num', '4294967296', '次数须是 0 到 4294967295 的整数'],
    ['two events of one name', '#events-list > .event:nth-child(2) input', 'fullscreen', '事件名称重复', 2],
  ];
  for (const [name, selector, value, message, times = 1] of fieldCases) {
    it(`${name}: the page's own message beside the field, nothing sent`, async () => {
      const session = await openBehaviour();
      const { page } = session;
      await page.fill(selector, value);
      await save(session);
      assert.equal(session.calls.includes('save_mappings'), false);
      assert.equal(await fileNow(session), DEFAULT_TEXT);
      const shown = await page.$$eval('#page-behaviour .field-error', (l) => l.map((e) => e.textContent).filter(Boolean));
      assert.deepEqual(shown, Array(times).fill(message));
      assert.equal(await page.$eval(selector, (e) => e.classList.contains('invalid')), true);
      await session.close();
    });
  }
});

describe('the event types and their settings', () => {
  // One event of each kind that reads settings, with keys the page does not show.
  const TYPED = JSON.stringify({
    root_action: 'idle',
    actions: { idle: { file: 'idle', loop: true }, hop: { file: 'hop' } },
    events: {
      a_night: { type: 'time_of_day', from: '23:00', to: '06:00', note: '夜里', x: [1] },
      b_app: { type: 'program_window', program: 'Code.exe', zz: { keep: true } },
      c_away: { type: 'person_away', seconds: 300, seconds_note: 'five minutes' },
      d_poke: { type: 'clicked', count: 2, extra: null },
    },
    rules: [{ event: 'a_night', edge: 'rising', from: 'idle', play: 'hop' }],
  });
  const row = (n) => `#events-list > .event:nth-child(${n + 1})`;
  const shownSettings = (page, n) => page.$$eval(`${row(n)} .settings > *`, (l) => l.filter((e) => !e.hidden)
    .map((e) => e.className.match(/setting-(\w+)/)?.[1] ?? e.textContent));

  it('offers every type, and shows the settings of the one chosen', async () => {
    const session = await openBehaviour({ mappings: TYPED });
    const { page } = session;
    assert.deepEqual(await page.$$eval(`${row(0)} select option`, (l) => l.map((o) => o.value)).then((v) => v.slice(0, 9)),
      ['trae_mouse_focus', 'fullscreen_active', 'stand_repeat', 'clicked', 'carried', 'stroked', 'person_away',
       'time_of_day', 'program_window']);
    const cases = [
      ['time_of_day', ['from', '至', 'to']],
      ['program_window', ['program', 'where']],
      ['person_away', ['seconds', '秒']],
      ['clicked', ['count']],
      ['stroked', ['count']],
      ['stand_repeat', ['count']],
      ['carried', []],
      ['trae_mouse_focus', []],
    ];
    for (const [type, settings] of cases) {
      await page.selectOption(`${row(0)} select`, type);
      assert.deepEqual(await shownSettings(page, 0), settings, type);
    }
    // What an empty count means, by type.
    await page.selectOption(`${row(0)} select`, 'stroked');
    assert.equal(await page.$eval(`${row(0)} .setting-count`, (e) => e.placeholder), '3');
    await page.selectOption(`${row(0)} select`, 'clicked');
    assert.equal(await page.$eval(`${row(0)} .setting-count`, (e) => e.placeholder), '1 单击');
    assert.deepEqual(session.errors, []);
    await session.close();
  });

  it('saves the settings shown and keeps every other key of every event', async () => {
    const session = await openBehaviour({ mappings: TYPED });
    const { page } = session;
    await page.fill(`${row(0)} .setting-to`, '07:30');
    await page.selectOption(`${row(1)} .setting-where`, 'front');
    await page.fill(`${row(2)} .setting-seconds`, '90.5');
    // A type changed: the keys of the old one stay in the file.
    await page.selectOption(`${row(3)} select`, 'stroked');
    await page.fill(`${row(3)} .setting-count`, '');
    await save(session);
    const expected = JSON.parse(TYPED);
    expected.events.a_night.to = '07:30';
    expected.events.b_app.where = 'front';
    expected.events.c_away.seconds = 90.5;
    expected.events.d_poke.type = 'stroked';
    delete expected.events.d_poke.count;
    assert.equal(await fileNow(session), formatted(expected));
    await session.close();
  });

  const checks = [
    ['a time that is not HH:MM', 0, '.setting-from', '7:00', '时间须是 HH:MM（00:00 到 23:59）'],
    ['a time past midnight', 0, '.setting-to', '24:00', '时间须是 HH:MM（00:00 到 23:59）'],
    ['no seconds', 2, '.setting-seconds', '', '秒数须是大于 0 的数'],
    ['seconds that are not positive', 2, '.setting-seconds', '0', '秒数须是大于 0 的数'],
    ['seconds that are no number', 2, '.setting-seconds', '5分钟', '秒数须是大于 0 的数'],
    ['an empty program name', 1, '.setting-program', '  ', '程序名不能为空'],
    ['a program with its folder', 1, '.setting-program', 'C:\\Apps\\Code.exe', '程序名只写文件名，如 Code.exe，不带文件夹'],
    ['a count that is no whole number', 3, '.setting-count', '1.5', '次数须是 0 到 4294967295 的整数'],
  ];
  for (const [name, n, field, value, message] of checks) {
    it(`${name}: the reason beside the field, nothing sent`, async () => {
      const session = await openBehaviour({ mappings: TYPED });
      const { page } = session;
      await page.fill(`${row(n)} ${field}`, value);
      await save(session);
      assert.equal(session.calls.includes('save_mappings'), false);
      assert.equal(await fileNow(session), TYPED);
      const shown = await page.$$eval('#page-behaviour .field-error', (l) => l.map((e) => e.textContent).filter(Boolean));
      assert.deepEqual(shown, [message]);
      assert.equal(await page.$eval(`${row(n)} ${field}`, (e) => e.classList.contains('invalid')), true);
      // The message is in the row of its event, under its fields.
      const input = await box(page, `${row(n)} ${field}`);
      const error = await box(page, `${row(n)} .field-error:not(:empty)`);
      assert.ok(error.y >= input.y + input.height - 1 && error.y < input.y + 3 * input.height, JSON.stringify([input, error]));
      assert.equal(await page.$eval(`${row(n)} ${field}`, (e) => e === document.activeElement), true);
      await session.close();
    });
  }

  it('a setting of a type not shown is not checked', async () => {
    const session = await openBehaviour({ mappings: TYPED });
    const { page } = session;
    await page.fill(`${row(0)} .setting-from`, 'soon');
    await page.selectOption(`${row(0)} select`, 'carried');
    await save(session);
    assert.ok(session.calls.includes('save_mappings'));
    const expected = JSON.parse(TYPED);
    expected.events.a_night.type = 'carried';
    assert.equal(await fileNow(session), formatted(expected));
    await session.close();
  });

  it('screenshot of the events with their settings', async () => {
    const session = await openBehaviour({ mappings: TYPED });
    const { page } = session;
    await page.fill(`${row(0)} .setting-from`, '25:00');
    await save(session);
    await page.$eval('#events-list', (e) => e.scrollIntoView({ block: 'start' }));
    await page.screenshot({ path: join(process.env.KIRRIN_UI_OUTPUT_DIR || '.', 'behaviour-events.png') });
    await session.close();
  });
});

describe('leaving with unsaved changes', () => {
  it('asks first; staying keeps the changes, discarding leaves and reloads the file next time', async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.selectOption(rule(0, 'edge'), 'falling');
    await page.click('.menu-item[data-page="settings"]');
    assert.equal(await page.isVisible('#behaviour-leave'), true);
    assert.equal(await page.$eval('#page-behaviour', (e) => e.classList.contains('active')), true);
    await page.click('#btn-leave-stay');
    assert.equal(await page.isVisible('#behaviour-leave'), false);
    // Asked again, Escape answers "stay" too; the question has the focus.
    await page.click('.menu-item[data-page="settings"]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-leave-stay');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#behaviour-leave'), false);
    assert.equal(await page.$eval('#page-behaviour', (e) => e.classList.contains('active')), true);
    assert.equal(await page.$eval(rule(0, 'edge'), (e) => e.value), 'falling');

    await page.click('.menu-item[data-page="market"]');
    await page.click('#btn-leave-discard');
    assert.equal(await page.$eval('#page-market', (e) => e.classList.contains('active')), true);
    await page.click('.menu-item[data-page="behaviour"]');
    await session.idle();
    assert.equal(await page.$eval(rule(0, 'edge'), (e) => e.value), DEFAULT.rules[0].edge);
    assert.equal(session.calls.filter((c) => c === 'load_mappings').length, 2);
    assert.equal(await fileNow(session), DEFAULT_TEXT);
    await session.close();
  });

  it('asks before the window closes', async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.fill('#actions-list > .action:nth-child(2) input', 'end_watch_v2');
    await page.click('#btn-close');
    await session.idle();
    assert.deepEqual(session.windowOps, []);
    assert.equal(await page.isVisible('#behaviour-leave'), true);
    await page.click('#btn-leave-discard');
    await session.idle();
    assert.deepEqual(session.windowOps, ['close']);
    await session.close();
  });

  it('does not ask without changes', async () => {
    const session = await openBehaviour();
    await session.page.click('.menu-item[data-page="market"]');
    assert.equal(await session.page.isVisible('#page-market'), true);
    assert.equal(await session.page.isVisible('#behaviour-leave'), false);
    await session.close();
  });
});

describe('restarting the pet after a save', () => {
  const installed = '/岚汐 Kirrin/kirrin.exe"';
  const cases = [
    ['a pet running', { pet_running: true }, '已重启桌宠，新配置已生效。', RESULT_OK, true],
    ['no pet running', { pet_running: false }, '桌宠未在运行，已启动桌宠。', RESULT_OK, true],
    ['no kirrin.exe installed', { pet_exe: false }, /^重启桌宠失败：未找到桌宠程序：.*岚汐 Kirrin\/kirrin\.exe$/,
      RESULT_ERROR, false],
  ];
  for (const [name, set, text, colour, starts] of cases) {
    it(name, async () => {
      const session = await openBehaviour({ mappings: DEFAULT_TEXT, ...set });
      const { page } = session;
      await page.selectOption(rule(0, 'play'), 'wave');
      await save(session);
      await page.click('#btn-restart-pet');
      await session.idle();
      const status = await shownStatus(page);
      if (typeof text === 'string') assert.equal(status, text);
      else assert.match(status, text);
      assert.equal((await style(page, '#behaviour-result', ['color'])).color, colour);
      const state = await session.state();
      assert.equal(state.pet_running, false);
      assert.equal(state.started.length, starts ? 1 : 0);
      if (starts) assert.ok(state.started[0].endsWith(installed), state.started[0]);
      await session.close();
    });
  }
});

describe('look and fit', () => {
  it('has the cards, colours and buttons of the settings page', async () => {
    const session = await openBehaviour();
    const { page } = session;
    const card = ['border-top', 'border-top-left-radius', 'padding', 'box-shadow', 'background-color'];
    const settingsCard = await style(page, '#page-settings > .card', card);
    for (const n of [1, 2, 3, 4]) {
      assert.deepEqual(await style(page, `#behaviour-editor > .card:nth-child(${n})`, card), settingsCard);
    }
    assert.deepEqual(await style(page, '#page-behaviour h2', ['font-size', 'color']),
      { 'font-size': '18px', color: rgb('#0d3a6e') });
    await page.selectOption(rule(0, 'edge'), 'falling');
    assert.deepEqual(await style(page, '#btn-save-mappings', ['background-color', 'color', 'padding']),
      { 'background-color': rgb('#1a4f8b'), color: rgb('#ffffff'), padding: '8px 18px' });
    await session.close();
  });

  it("fits the default character's actions and rules and two more at the window size: the content scrolls, nothing overlaps", async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.click('#btn-add-rule');
    await page.click('#btn-add-rule');
    assert.equal(await page.$$eval('#rules-list > .rule', (l) => l.length), DEFAULT.rules.length + 2);
    assert.equal(await page.$$eval('#actions-list > .action', (l) => l.length), 21);
    const layout = await page.evaluate(() => {
      const content = document.querySelector('.content');
      const overlaps = [];
      const outside = [];
      document.querySelectorAll('#behaviour-editor .grid').forEach((row, r) => {
        const card = row.closest('.card').getBoundingClientRect();
        const cells = [...row.children].filter((c) => c.getClientRects().length > 0 && !c.classList.contains('field-error'));
        const boxes = cells.map((c) => c.getBoundingClientRect());
        boxes.forEach((b, i) => {
          if (b.left < card.left || b.right > card.right) outside.push([r, i]);
          if (i > 0 && b.left < boxes[i - 1].right) overlaps.push([r, i]);
        });
      });
      return {
        scrolls: content.scrollHeight > content.clientHeight,
        bodyScrolls: document.body.scrollHeight > document.body.clientHeight,
        wide: content.scrollWidth > content.clientWidth,
        overlaps,
        outside,
      };
    });
    assert.deepEqual(layout, { scrolls: true, bodyScrolls: false, wide: false, overlaps: [], outside: [] });
    // Scrolled to the end, the last rule is reachable and the save button stays in view.
    await page.$eval('.content', (e) => { e.scrollTop = e.scrollHeight; });
    const last = await box(page, '#rules-list > .rule:last-child');
    const saveBox = await box(page, '#btn-save-mappings');
    assert.ok(last.y + last.height <= 560, JSON.stringify(last));
    assert.ok(saveBox.y >= 37 && saveBox.y + saveBox.height <= 560, JSON.stringify(saveBox));
    const onTop = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [saveBox.x + 5, saveBox.y + 5]);
    assert.equal(onTop, 'btn-save-mappings');
    await session.close();
  });

  it('is reached by keyboard: Tab to a rule, Enter moves it, Tab to save, Enter saves', async () => {
    const session = await openBehaviour();
    const { page } = session;
    // Every control of the editor can take the focus.
    const untabbable = await page.$$eval('#page-behaviour button, #page-behaviour select, #page-behaviour input',
      (l) => l.filter((e) => e.getClientRects().length > 0 && e.tabIndex < 0).length);
    assert.equal(untabbable, 0);
    await page.focus(rule(1, 'play'));
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '上移规则 1');
    await page.keyboard.press('Enter');
    const expected = copy(DEFAULT);
    [expected.rules[0], expected.rules[1]] = [expected.rules[1], expected.rules[0]];
    assert.deepEqual(await shownRules(page), expected.rules);
    await page.focus('#btn-save-mappings');
    await page.keyboard.press('Enter');
    await session.idle();
    assert.equal(await fileNow(session), formatted(expected));
    await session.close();
  });

  it('screenshot of the page with a refused rule', async () => {
    const session = await openBehaviour();
    const { page } = session;
    await page.selectOption(rule(8, 'from'), '*');
    await save(session);
    await page.mouse.move(600, 20);
    const png = await page.screenshot({ path: join(process.env.KIRRIN_UI_OUTPUT_DIR || '.', 'behaviour.png') });
    // The message beside its rule and the head with the save button are both in the picture.
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [860, 560]);
    const inView = async (selector) => {
      const b = await box(page, selector);
      return b.y >= 37 && b.y + b.height <= 560;
    };
    assert.equal(await inView(`#rules-list > .rule:nth-child(9) .rule-error`), true);
    assert.equal(await inView('#btn-save-mappings'), true);
    assert.equal(await page.$eval(rule(8, 'error'), (e) => e.textContent), '规则 8：源动作 "*" 不存在');
    await session.close();
  });
});
