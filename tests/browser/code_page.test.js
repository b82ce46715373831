// The company code page (web/index.html) in a real Chromium, with the native
// bridge replaced by a stub that each test scripts.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

const PAGE_URL = new URL('../../web/index.html', import.meta.url).href;
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

const TEXT = {
  title: '벨노르 메신저',
  lead: '회사 코드를 입력하세요.\n코드는 회사 관리자에게 받을 수 있습니다.',
  connecting: '회사 메신저에 연결하는 중입니다…',
  placeholder: '회사 코드 (예: abc)',
  idle: '시작하기',
  busy: '연결 중…',
  version: '버전 0.2.0',
  offlineHint: '인터넷 연결을 확인하세요. 연결되면 자동으로 열립니다.',
  gone: '저장된 회사 코드를 더 이상 쓸 수 없습니다. 회사 관리자에게 새 코드를 받아 주세요.',
  empty: '회사 코드를 입력하세요.',
  hangul: '회사 코드는 영문입니다. 한/영 키를 눌러 다시 입력하세요.',
  generic: '문제가 생겼습니다. 앱을 다시 실행해 주세요.',
};

const RED = 'rgb(185, 28, 28)';
const MUTED = 'rgb(100, 116, 139)';
const NAVY = 'rgb(30, 58, 95)';

let browser;

before(async () => {
  assert.ok(existsSync(CHROMIUM), `Chromium not found at ${CHROMIUM} (install the "chromium" package)`);
  // Playwright starts the browser on a new, empty temporary profile of its own.
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
});

// Runs in the page before its own script. Each command answers as `plan`
// says: {resolve: v}, {reject: v}, {rejectError: message} or {pending: true}.
// Pending calls can be settled later through window.__stub.settle.
function installBridgeStub(plan) {
  const calls = [];
  const pending = [];
  window.__stub = {
    calls,
    settle(ok, value) {
      const p = pending.shift();
      if (ok) p.resolve(value); else p.reject(value);
    },
  };
  if (plan === null) return; // no bridge at all
  window.__velnor_ipc = {
    invoke(command, args) {
      calls.push({ command, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
      const how = plan[command] ?? { pending: true };
      if ('resolve' in how) return Promise.resolve(how.resolve);
      if ('reject' in how) return Promise.reject(how.reject);
      if ('rejectError' in how) return Promise.reject(new Error(how.rejectError));
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
  };
}

const DEFAULT_PLAN = { app_version: { resolve: '0.2.0' }, open_workspace: { pending: true } };

// Opens the page in a fresh context and hands it to `body`. Every test also
// checks that the page threw nothing and asked for nothing outside its files.
async function withPage(opts, body) {
  const {
    query = '',
    plan = DEFAULT_PLAN,
    viewport = { width: 1100, height: 760 },
    clock = false,
  } = opts;
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  const foreign = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('request', (r) => { if (!r.url().startsWith('file:')) foreign.push(r.url()); });
  try {
    if (clock) {
      // Frozen virtual time: the page's timers fire only when the test moves the clock.
      await page.clock.install({ time: new Date('2026-03-02T09:00:00Z') });
      await page.clock.pauseAt(new Date('2026-03-02T09:00:01Z'));
    }
    await page.addInitScript(installBridgeStub, plan);
    await page.goto(PAGE_URL + query);
    await body(page);
    assert.deepEqual(errors, [], 'page errors');
    assert.deepEqual(foreign, [], 'requests outside the local files');
  } finally {
    await context.close();
  }
}

const state = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const form = $('f');
  return {
    formShown: form.getClientRects().length > 0,
    lead: document.querySelector('p.lead').innerText,
    err: $('err').textContent,
    errColor: getComputedStyle($('err')).color,
    ver: $('ver').textContent,
    button: $('go').textContent,
    disabled: $('go').disabled,
    focused: document.activeElement?.id ?? null,
    value: $('code').value,
  };
});

const calls = (page) => page.evaluate(() => window.__stub.calls);
const workspaceCalls = async (page) => (await calls(page)).filter((c) => c.command === 'open_workspace');

// Lets pending promise callbacks in the page run.
const settleMicrotasks = (page) => page.evaluate(() => new Promise((r) => queueMicrotask(r)));

describe('loading', () => {
  test('shows the form, focuses the code field and fills in the version', async () => {
    await withPage({}, async (page) => {
      await page.waitForFunction(() => document.getElementById('ver').textContent !== '');
      const doc = await page.evaluate(() => {
        const input = document.getElementById('code');
        const img = document.querySelector('main img');
        const order = [...document.querySelector('main').children].map((e) => e.tagName + (e.id ? '#' + e.id : ''));
        return {
          lang: document.documentElement.lang,
          charset: document.characterSet,
          viewport: document.querySelector('meta[name=viewport]')?.content,
          title: document.title,
          h1: document.querySelector('h1').textContent,
          order,
          formChildren: [...document.getElementById('f').children].map((e) => e.id),
          img: { src: img.getAttribute('src'), alt: img.getAttribute('alt'), natural: img.naturalWidth,
            w: img.getBoundingClientRect().width, h: img.getBoundingClientRect().height },
          input: { maxLength: input.maxLength, autocomplete: input.getAttribute('autocomplete'),
            spellcheck: input.spellcheck, placeholder: input.placeholder },
          role: document.getElementById('err').getAttribute('role'),
        };
      });
      assert.deepEqual(doc, {
        lang: 'ko',
        charset: 'UTF-8',
        viewport: 'width=device-width, initial-scale=1',
        title: TEXT.title,
        h1: TEXT.title,
        order: ['IMG', 'H1', 'P', 'FORM#f', 'DIV#err', 'FOOTER#ver'],
        formChildren: ['code', 'go'],
        img: { src: 'logo.png', alt: '', natural: 128, w: 72, h: 72 },
        input: { maxLength: 32, autocomplete: 'off', spellcheck: false, placeholder: TEXT.placeholder },
        role: 'alert',
      });
      assert.deepEqual(await state(page), {
        formShown: true, lead: TEXT.lead, err: '', errColor: RED, ver: TEXT.version,
        button: TEXT.idle, disabled: false, focused: 'code', value: '',
      });
      assert.deepEqual(await calls(page), [{ command: 'app_version', args: {} }]);
    });
  });

  // A version that never arrives is the reference: a failed one must look the same.
  const failures = [
    ['rejected with a text', { app_version: { reject: 'command app_version not allowed' } }],
    ['rejected with an Error', { app_version: { rejectError: 'boom' } }],
    ['without any bridge', null],
  ];
  for (const [name, plan] of failures) {
    test(`a version request ${name} leaves the footer empty and changes nothing else`, async () => {
      const snapshot = (page) => page.evaluate(() => ({
        html: document.querySelector('main').outerHTML,
        focused: document.activeElement?.id,
      }));
      let reference;
      await withPage({ plan: { app_version: { pending: true } } }, async (page) => {
        reference = await snapshot(page);
      });
      await withPage({ plan }, async (page) => {
        await settleMicrotasks(page);
        assert.equal((await state(page)).ver, '');
        assert.deepEqual(await snapshot(page), reference);
      });
    });
  }
});

describe('query flags', () => {
  const cases = [
    { query: '?connecting=1', connecting: true, gone: false },
    { query: '?connecting=0', connecting: true, gone: false },
    { query: '?x=1&connecting=yes', connecting: true, gone: false },
    { query: '?connecting=', connecting: false, gone: false },
    { query: '?connecting', connecting: false, gone: false },
    { query: '?gone=1', connecting: false, gone: true },
    { query: '?gone=0', connecting: false, gone: true },
    { query: '?gone=', connecting: false, gone: false },
    { query: '', connecting: false, gone: false },
  ];
  for (const c of cases) {
    test(`"${c.query || '(none)'}" → ${c.connecting ? 'connecting' : c.gone ? 'withdrawn code' : 'plain form'}`, async () => {
      await withPage({ query: c.query }, async (page) => {
        const s = await state(page);
        assert.equal(s.formShown, !c.connecting);
        assert.equal(s.lead, c.connecting ? TEXT.connecting : TEXT.lead);
        assert.equal(s.err, c.gone ? TEXT.gone : '');
        assert.equal(s.errColor, c.connecting ? MUTED : RED);
        assert.equal(s.button, TEXT.idle);
        assert.equal(s.disabled, false);
        if (!c.connecting) assert.equal(s.focused, 'code');
      });
    });
  }

  test('while connecting, the offline hint appears in grey after 8 s and not before', async () => {
    await withPage({ query: '?connecting=1', clock: true }, async (page) => {
      await page.waitForFunction(() => document.getElementById('ver').textContent !== '');
      assert.equal((await state(page)).err, '');
      await page.clock.runFor(7999);
      assert.equal((await state(page)).err, '');
      await page.clock.runFor(1);
      const s = await state(page);
      assert.equal(s.err, TEXT.offlineHint);
      assert.equal(s.errColor, MUTED);
      assert.equal(s.formShown, false);
      assert.equal(s.lead, TEXT.connecting);
      assert.equal(s.ver, TEXT.version);
    });
  });

  test('the plain page starts no offline hint', async () => {
    await withPage({ clock: true }, async (page) => {
      await page.clock.runFor(60_000);
      assert.equal((await state(page)).err, '');
    });
  });
});

describe('checks made before calling the native side', () => {
  const cases = [
    { name: 'spaces only', value: '    ', message: TEXT.empty, selected: false },
    { name: 'ideographic space and tab', value: '\u3000\t', message: TEXT.empty, selected: false },
    { name: 'a lone consonant jamo', value: 'ㅎ', message: TEXT.hangul, selected: true },
    { name: 'a lone vowel jamo', value: 'ㅣ', message: TEXT.hangul, selected: true },
    { name: 'first syllable', value: '가', message: TEXT.hangul, selected: true },
    { name: 'last syllable inside a code', value: 'acme힣', message: TEXT.hangul, selected: true },
    { name: 'code typed in Korean mode', value: ' 뮴ㅁㄷ ', message: TEXT.hangul, selected: true },
  ];
  for (const c of cases) {
    test(`${c.name}: shows its message and makes no call`, async () => {
      await withPage({}, async (page) => {
        await page.fill('#code', c.value);
        await page.press('#code', 'Enter');
        const s = await state(page);
        assert.equal(s.err, c.message);
        assert.equal(s.button, TEXT.idle);
        assert.equal(s.disabled, false);
        assert.equal(s.focused, 'code');
        assert.deepEqual(await workspaceCalls(page), []);
        if (c.selected) {
          const sel = await page.$eval('#code', (i) => [i.selectionStart, i.selectionEnd, i.value.length]);
          assert.deepEqual(sel, [0, sel[2], sel[2]]);
        }
      });
    });
  }

  test('characters next to the Hangul ranges pass through to the native side', async () => {
    // U+3130 and U+3164 border the jamo ranges, U+ABFF and U+D7A4 the syllables.
    const value = 'a\u3130\u3164\uABFF\uD7A4';
    await withPage({}, async (page) => {
      await page.fill('#code', value);
      await page.click('#go');
      assert.deepEqual(await workspaceCalls(page), [{ command: 'open_workspace', args: { code: value } }]);
    });
  });
});

describe('opening a workspace', () => {
  for (const how of ['Enter', 'click']) {
    test(`submitting by ${how} sends the trimmed code and shows the busy state`, async () => {
      await withPage({}, async (page) => {
        await page.evaluate(() => { window.__sameDocument = true; });
        await page.press('#code', 'Enter'); // leaves the empty-input message behind
        assert.equal((await state(page)).err, TEXT.empty);
        await page.fill('#code', '  acme \t');
        if (how === 'Enter') await page.press('#code', 'Enter'); else await page.click('#go');
        const s = await state(page);
        assert.equal(s.button, TEXT.busy);
        assert.equal(s.disabled, true);
        assert.equal(s.err, '');
        assert.equal(await page.$eval('#go', (b) => getComputedStyle(b).opacity), '0.6');
        assert.equal(await page.$eval('#go', (b) => getComputedStyle(b).cursor), 'default');
        // Another Enter while the call is pending must not start a second one.
        await page.press('#code', 'Enter');
        assert.deepEqual(await workspaceCalls(page), [{ command: 'open_workspace', args: { code: 'acme' } }]);
        assert.equal(await page.evaluate(() => window.__sameDocument), true, 'the form must not reload the page');
        assert.equal(page.url(), PAGE_URL);
      });
    });
  }

  test('success keeps the button disabled and the page in place', async () => {
    await withPage({}, async (page) => {
      await page.fill('#code', 'acme');
      await page.click('#go');
      await page.evaluate(() => window.__stub.settle(true, '벨노르 주식회사'));
      await settleMicrotasks(page);
      const s = await state(page);
      assert.equal(s.button, TEXT.busy);
      assert.equal(s.disabled, true);
      assert.equal(s.err, '');
      assert.equal(page.url(), PAGE_URL);
    });
  });

  // What the user reads for each rejection value.
  const rejections = [
    ['a Korean message', '회사 코드를 확인하세요.', '회사 코드를 확인하세요.'],
    ['a Korean message with Latin text', '서버(api.example) 응답이 없습니다.', '서버(api.example) 응답이 없습니다.'],
    ['an English error', 'Command open_workspace not allowed by ACL', TEXT.generic],
    ['jamo without a syllable', 'ㅎㅎ error', TEXT.generic],
    ['an empty text', '', TEXT.generic],
    ['a number', 404, TEXT.generic],
    ['an object', { code: 'x' }, TEXT.generic],
    ['null', null, TEXT.generic],
  ];
  for (const [name, value, shown] of rejections) {
    test(`a rejection with ${name} shows "${shown}" and returns to idle`, async () => {
      await withPage({}, async (page) => {
        await page.fill('#code', 'acme');
        await page.click('#go');
        await page.evaluate((v) => window.__stub.settle(false, v), value);
        await settleMicrotasks(page);
        const s = await state(page);
        assert.equal(s.err, shown);
        assert.equal(s.errColor, RED);
        assert.equal(s.button, TEXT.idle);
        assert.equal(s.disabled, false);
        assert.equal(s.focused, 'code');
        assert.deepEqual(await page.$eval('#code', (i) => [i.selectionStart, i.selectionEnd]), [0, 4]);
      });
    });
  }

  test('a Korean Error object shows its message', async () => {
    const plan = { ...DEFAULT_PLAN, open_workspace: { rejectError: '등록되지 않은 회사 코드입니다.' } };
    await withPage({ plan }, async (page) => {
      await page.fill('#code', 'acme');
      await page.click('#go');
      await settleMicrotasks(page);
      assert.equal((await state(page)).err, '등록되지 않은 회사 코드입니다.');
    });
  });

  test('without the bridge a submit fails with the generic message and can be retried', async () => {
    await withPage({ plan: null }, async (page) => {
      for (let i = 0; i < 2; i++) {
        await page.fill('#code', 'acme');
        await page.click('#go');
        const s = await state(page);
        assert.equal(s.err, TEXT.generic);
        assert.equal(s.button, TEXT.idle);
        assert.equal(s.disabled, false);
      }
    });
  });
});

describe('input length', () => {
  const forty = 'abcdefghij'.repeat(4);
  const ways = [
    ['filled', (page) => page.fill('#code', forty)],
    ['pasted', async (page) => { await page.focus('#code'); await page.keyboard.insertText(forty); }],
  ];
  for (const [name, enter] of ways) {
    test(`40 characters ${name} leave the first 32`, async () => {
      await withPage({}, async (page) => {
        await enter(page);
        assert.equal(await page.inputValue('#code'), forty.slice(0, 32));
      });
    });
  }
});

describe('layout', () => {
  const viewports = [
    { width: 420, height: 520, column: 360 },
    { width: 1100, height: 760, column: 360 },
    { width: 360, height: 640, column: 328 }, // narrower than 360 + 2 × 16
  ];
  for (const vp of viewports) {
    test(`${vp.width}×${vp.height}: the whole form is visible without horizontal scrolling`, async () => {
      await withPage({ viewport: vp }, async (page) => {
        await page.waitForFunction(() => document.getElementById('ver').textContent !== '');
        const m = await page.evaluate(() => {
          const r = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
          const el = document.scrollingElement;
          return { scrollWidth: el.scrollWidth, clientWidth: el.clientWidth,
            main: r('main'), input: r('#code'), button: r('#go'), footer: r('#ver') };
        });
        assert.ok(m.scrollWidth <= m.clientWidth, `scrollWidth ${m.scrollWidth} > clientWidth ${m.clientWidth}`);
        for (const part of ['input', 'button', 'footer']) {
          const b = m[part];
          assert.ok(b.left >= 0 && b.top >= 0 && b.right <= vp.width && b.bottom <= vp.height,
            `${part} outside the window: ${JSON.stringify(b)}`);
        }
        assert.equal(m.main.width, vp.column);
        assert.equal(m.input.width, vp.column);
        assert.equal(m.button.width, vp.column);
        // Centred both ways.
        assert.ok(Math.abs(m.main.left + m.main.width / 2 - vp.width / 2) <= 1);
        assert.ok(Math.abs(m.main.top + m.main.height / 2 - vp.height / 2) <= 1);
      });
    });
  }

  test('a window shorter than the column scrolls to the top of it instead of clipping it', async () => {
    await withPage({ viewport: { width: 420, height: 240 } }, async (page) => {
      const top = await page.$eval('main img', (img) => img.getBoundingClientRect().top + window.scrollY);
      assert.ok(top >= 0, `logo starts above the page at ${top}`);
    });
  });

  test('controls and the focus ring have their designed look', async () => {
    await withPage({}, async (page) => {
      const look = await page.evaluate(() => {
        const cs = (sel) => getComputedStyle(document.querySelector(sel));
        const input = cs('#code');
        const button = cs('#go');
        return {
          bodyBackground: cs('body').backgroundColor,
          font: cs('body').fontFamily,
          input: [input.height, input.borderTopColor, input.boxShadow, input.borderRadius, input.fontSize],
          button: [button.height, button.backgroundColor, button.color, button.fontWeight, button.cursor],
          err: [cs('#err').fontSize, cs('#err').minHeight],
          footer: [cs('#ver').fontSize, cs('#ver').color],
        };
      });
      assert.deepEqual(look, {
        bodyBackground: 'rgb(248, 250, 252)',
        font: '"Malgun Gothic", "맑은 고딕", system-ui, sans-serif',
        input: ['48px', NAVY, 'rgba(30, 58, 95, 0.15) 0px 0px 0px 3px', '10px', '16px'],
        button: ['48px', NAVY, 'rgb(255, 255, 255)', '600', 'pointer'],
        err: ['13px', '20px'],
        footer: ['12px', MUTED],
      });
      await page.evaluate(() => document.getElementById('code').blur());
      assert.deepEqual(
        await page.$eval('#code', (i) => [getComputedStyle(i).borderTopColor, getComputedStyle(i).boxShadow]),
        ['rgb(203, 213, 225)', 'none'],
      );
    });
  });
});
