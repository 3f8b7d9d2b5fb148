// What the UI tests share: the settings pages exactly as the program embeds
// them, loaded in Debian's Chromium through playwright-core, with the script
// interface bound by the test. Each call of a command goes to the real command
// dispatch of the host build (settings_dispatch_server), whose system calls the
// test scripts; a test may also hold a call, or answer it itself where the
// backend could not (a rejection by the framework, a record the backend never
// sends).
//
//   const ui = await startUi();                 // once per file: browser and backend
//   const p = await ui.open({ set: { autostart: true }, answer: {...} });
//   p.page, p.calls (command names in order), p.windowOps, p.hold(name)
//   await ui.close();

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

export const WIDTH = 860;
export const HEIGHT = 560;
// Never resolved: every request of the page to it is answered by the test.
const PAGE_URL = 'http://settings.kirrin.invalid/';

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the UI tests through ctest (ctest --preset host -L ui)`);
  return value;
}

// The dispatch server: one JSON request per line, one answer per line, in order.
class Backend {
  constructor(path) {
    this.child = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const next = this.waiting.shift();
      if (next) next.resolve(JSON.parse(line));
    });
    this.child.on('exit', (code, signal) => {
      for (const w of this.waiting.splice(0)) w.reject(new Error(`dispatch server ended (${code ?? signal})`));
    });
  }

  request(message) {
    return new Promise((resolve, reject) => {
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(JSON.stringify(message) + '\n');
    });
  }

  async ok(message) {
    const answer = await this.request(message);
    if (answer.error) throw new Error(`dispatch server: ${answer.error} (for ${JSON.stringify(message)})`);
    return answer;
  }

  async close() {
    this.child.stdin.end();
    await this.exited;
  }
}

export async function startUi() {
  const backend = new Backend(required('KIRRIN_DISPATCH_SERVER'));
  const browser = await chromium.launch({
    executablePath: required('KIRRIN_CHROMIUM'),
    headless: true,
    args: ['--disable-gpu', '--disable-dev-shm-usage', '--font-render-hinting=none'],
  });
  const document = (await backend.ok({ op: 'document' })).text;
  const initScript = (await backend.ok({ op: 'init_script' })).text;

  async function open({ set = {}, answer = {}, hold = [] } = {}) {
    await backend.ok({ op: 'reset' });
    if (Object.keys(set).length) await backend.ok({ op: 'set', ...set });

    const context = await browser.newContext({ viewport: { width: WIDTH, height: HEIGHT }, locale: 'zh-CN' });
    const page = await context.newPage();
    const session = {
      page,
      context,
      calls: [],
      windowOps: [],
      answer: { ...answer },
      held: new Map(),
      holding: new Set(hold),
      errors: [],
      pending: 0,
      idleWaiters: [],
      // Resolves once every call the page has made has been answered and the
      // page has run what it does with the answers.
      async idle() {
        if (this.pending > 0) await new Promise((done) => this.idleWaiters.push(done));
        await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
      },
      set: (settings) => backend.ok({ op: 'set', ...settings }),
      state: () => backend.ok({ op: 'state' }),
      // The next call of name waits until release() is called.
      hold(name) { this.holding.add(name); },
      release(name) {
        this.holding.delete(name);
        const pending = this.held.get(name) || [];
        this.held.delete(name);
        for (const go of pending) go();
      },
      close: () => context.close(),
    };
    page.on('pageerror', (error) => session.errors.push(error.message));

    async function respond(command, args) {
      if (session.holding.has(command)) {
        await new Promise((go) => {
          if (!session.held.has(command)) session.held.set(command, []);
          session.held.get(command).push(go);
        });
      }
      if (command in session.answer) return session.answer[command];
      // Exactly what the web view hands the program: the JSON array of the arguments.
      const request = JSON.stringify([command, args]);
      return (await backend.ok({ op: 'invoke', request })).answer;
    }
    await page.exposeBinding('__kirrin_invoke', async (_source, command, args) => {
      session.calls.push(command);
      session.pending += 1;
      try {
        return await respond(command, args);
      } finally {
        session.pending -= 1;
        if (session.pending === 0) for (const done of session.idleWaiters.splice(0)) done();
      }
    });
    await page.exposeBinding('__kirrin_window', async (_source, op) => {
      session.windowOps.push(op);
    });
    await page.addInitScript({ content: initScript });
    await page.route('**/*', (route) =>
      route.request().url() === PAGE_URL
        ? route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: document })
        : route.abort());
    await page.goto(PAGE_URL);
    return session;
  }

  return {
    document,
    open,
    async close() {
      await browser.close();
      await backend.close();
    },
  };
}

// A rejection as the bridge passes one: the framework's error text.
export function rejected(text) {
  return { ok: false, error: text };
}

// A fulfilled call with this result.
export function fulfilled(value) {
  return { ok: true, value };
}

// The hex colours of the pages as Chromium computes them.
export function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

// The colours of a result line: success and error.
export const RESULT_OK = rgb('#1e8e4f');
export const RESULT_ERROR = rgb('#c0392b');

// A page of ui, opened once the calls it makes at load (initSettings) have had
// their answers.
export async function openSettled(ui, options) {
  const session = await ui.open(options);
  await session.idle();
  return session;
}

export async function style(page, selector, properties, pseudo = null) {
  return page.$eval(selector, (element, [names, pseudoElement]) => {
    const computed = getComputedStyle(element, pseudoElement);
    return Object.fromEntries(names.map((name) => [name, computed.getPropertyValue(name)]));
  }, [properties, pseudo]);
}

export async function box(page, selector) {
  return page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

// Waits until the page's state satisfies fn (run in the page) and returns its value.
export async function until(page, fn, arg) {
  const handle = await page.waitForFunction(fn, arg, { timeout: 5000 });
  return handle.jsonValue();
}

export async function resultOf(page, id) {
  return page.$eval(`#${id}`, (element) => ({ text: element.textContent, className: element.className }));
}
