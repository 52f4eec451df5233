// The callers' terminal page in headless Chromium against bbshost --listen-web on loopback: a
// new caller registers, walks the menu and runs modules; the cells xterm.js holds and the pixels
// of a screenshot are compared with what the host sent (a screen of block and box characters in
// the PC's colours, seams looked for between the cells); a smaller window reaches a module as
// its screen length; /status.json shows the call while it is on; the page over TLS.
//
// Environment: BBSHOST_BIN, MKBOARD_BIN, FIXTURE_DIR, HOSTPROBE_SO, WEB_ROOT, CHROMIUM,
// PUPPETEER (the puppeteer-core folder). Exit status 0 when every check held.
import {spawn, execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import https from 'node:https';
import http from 'node:http';

const env = process.env;
const puppeteer = (await import(path.join(env.PUPPETEER, 'lib/esm/puppeteer/puppeteer-core.js'))).default;

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

const MENUS = '[Menu MAIN]\nTitle=Web menu\n' +
    'Entry=R | Screen rows      | module HOSTPROBE ROWS\n' +
    'Entry=B | Blocks and boxes | module HOSTPROBE BLOCKS\n' +
    'Entry=G | Goodbye          | logoff\n';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-browser-'));
const cleanups = [];
process.on('exit', () => {
  for (const cleanup of cleanups.reverse()) {
    try { cleanup(); } catch (e) { /* going anyway */ }
  }
  fs.rmSync(root, {recursive: true, force: true});
});

function makeBoard(name) {
  const board = path.join(root, name);
  const modules = path.join(root, name + '-modules');
  execFileSync(env.MKBOARD_BIN, [env.FIXTURE_DIR, board]);
  fs.mkdirSync(modules);
  fs.symlinkSync(env.HOSTPROBE_SO, path.join(modules, 'HOSTPROBE.so'));
  fs.appendFileSync(path.join(board, 'BOARD.INI'), `[Board]\nModuleDir=${modules}\nNewUserLevel=10\n`);
  fs.writeFileSync(path.join(board, 'MENUS.INI'), MENUS);
  return board;
}

// Starts the listener; resolves with its web port once it listens.
function listen(board, extra) {
  const child = spawn(env.BBSHOST_BIN,
                      ['--board', board, '--listen-web', '0', '--web-root', env.WEB_ROOT, ...extra],
                      {stdio: ['ignore', 'ignore', 'pipe']});
  cleanups.push(() => child.kill('SIGKILL'));
  let err = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no listener: ' + err)), 20000);
    child.stderr.on('data', (chunk) => {
      err += chunk;
      const found = /127\.0\.0\.1:(\d+) \(web\)/.exec(err);
      if (found) {
        clearTimeout(timer);
        resolve({child, port: Number(found[1])});
      }
    });
    child.on('exit', () => reject(new Error('the listener ended: ' + err)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => child.kill('SIGKILL'), 30000);
    child.on('exit', (code) => { clearTimeout(timer); resolve(code); });
    child.kill('SIGTERM');
  });
}

function fetchText(url) {
  const get = url.startsWith('https:') ? https.get : http.get;
  return new Promise((resolve, reject) => {
    get(url, {rejectUnauthorized: false}, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

async function statusWith(base, test, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let status = null;
  while (Date.now() < deadline) {
    status = JSON.parse(await fetchText(base + '/status.json'));
    if (test(status)) return status;
    await new Promise((r) => setTimeout(r, 100));
  }
  return status;
}

// The text xterm.js holds, every line of the buffer.
function screenText(page) {
  return page.evaluate(() => {
    const buffer = window.corvane.term.buffer.active;
    const lines = [];
    for (let y = 0; y < buffer.length; y++) lines.push(buffer.getLine(y).translateToString(true));
    return lines.join('\n');
  });
}

async function waitText(page, text, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const now = await screenText(page);
    if (now.includes(text)) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  console.log(await screenText(page));
  return false;
}

async function launch(extraArgs) {
  const profile = fs.mkdtempSync(path.join(root, 'profile-'));
  const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
                '--window-size=1000,700', ...extraArgs];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: env.CHROMIUM, headless: true, args,
                                          userDataDir: profile});
  cleanups.push(() => browser.process() && browser.process().kill('SIGKILL'));
  return browser;
}

// The PC's colours, by attribute number, and where the host's ANSI colours put them.
const PC_RGB = ['000000', '0000aa', '00aa00', '00aaaa', 'aa0000', 'aa00aa', 'aa5500', 'aaaaaa',
                '555555', '5555ff', '55ff55', '55ffff', 'ff5555', 'ff55ff', 'ffff55', 'ffffff'];
const PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7];
const ansiOf = (pc) => PC_TO_ANSI[pc & 7] + (pc & 8);
const rgb = (hex) => [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 12);

// Pixels of a screenshot at the given points (CSS pixels, device scale 1).
async function pixelsAt(page, points) {
  const png = await page.screenshot({encoding: 'base64', type: 'png'});
  return page.evaluate(async (data, at) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + data;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return at.map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));
  }, png, points);
}

async function geometry(page) {
  return page.evaluate(() => {
    const term = window.corvane.term;
    const box = term.element.querySelector('.xterm-screen').getBoundingClientRect();
    return {left: box.left, top: box.top, cw: box.width / term.cols, ch: box.height / term.rows};
  });
}

async function cells(page, row, count) {
  return page.evaluate((y, n) => {
    const line = window.corvane.term.buffer.active.getLine(y);
    const out = [];
    for (let x = 0; x < n; x++) {
      const cell = line.getCell(x);
      out.push({chars: cell.getChars(), fg: cell.isFgPalette() ? cell.getFgColor() : -1,
                bg: cell.isBgPalette() ? cell.getBgColor() : (cell.isBgDefault() ? 0 : -1)});
    }
    return out;
  }, row, count);
}

async function plainCall() {
  const board = makeBoard('board');
  const {child, port} = await listen(board, []);
  const base = `http://127.0.0.1:${port}`;
  const browser = await launch([]);
  const page = await browser.newPage();
  await page.setViewport({width: 1000, height: 700, deviceScaleFactor: 1});
  await page.goto(base + '/');
  await page.waitForFunction(() => window.corvane && window.corvane.open, {timeout: 20000});
  check(await page.evaluate(() => window.corvane.renderer) === 'webgl', 'the WebGL renderer draws');
  check(await page.evaluate(() => window.corvane.term.cols) === 80, '80 columns');

  check(await waitText(page, 'Change it'), 'the terminal question');
  check((await screenText(page)).includes('characters as UTF-8'), 'the page is taken as a UTF-8 terminal');
  await page.keyboard.type('n');
  check(await waitText(page, 'Your name:'), 'the login asks for the name');
  await page.keyboard.type('Browser Caller');
  await page.keyboard.press('Enter');
  check(await waitText(page, 'Register as a new user'), 'a new name is offered registration');
  await page.keyboard.type('y');
  check(await waitText(page, 'Choose a password'), 'the password is asked for');
  await page.keyboard.type('browser-secret');
  await page.keyboard.press('Enter');
  check(await waitText(page, 'once more'), 'the password again');
  await page.keyboard.type('browser-secret');
  await page.keyboard.press('Enter');
  check(await waitText(page, 'Your choice:'), 'the menu');

  // The blocks: what xterm.js holds, then what the screen shows.
  await page.keyboard.type('B');
  check(await waitText(page, 'blocks drawn'), 'the blocks module ran');
  const first = await page.evaluate(() => {
    const buffer = window.corvane.term.buffer.active;
    for (let y = 0; y < buffer.length; y++) {
      if (buffer.getLine(y).translateToString(true).startsWith('\u2588')) return y - buffer.viewportY;
    }
    return -1;
  });
  check(first >= 0, 'the rows of blocks are on the screen');
  const base0 = await page.evaluate(() => window.corvane.term.buffer.active.viewportY);
  let cellsRight = true;
  for (const row of [0, 1]) {
    const line = await cells(page, base0 + first + row, 75);
    line.forEach((cell, x) => {
      const pc = 1 + Math.floor(x / 5);
      if (cell.chars !== '\u2588' || cell.fg !== ansiOf(pc)) cellsRight = false;
    });
  }
  check(cellsRight, 'the cells hold full blocks in the 15 colours the host set');
  const half = await cells(page, base0 + first + 2, 7);
  check(half.map((c) => c.chars).join('') === '\u2580\u2584\u2580\u2584\u2591\u2592\u2593' &&
        half.every((c) => c.fg === ansiOf(12) && c.bg === ansiOf(1)),
        'half blocks and shades in light red on blue');
  const box = await cells(page, base0 + first + 3, 5);
  check(box.map((c) => c.chars).join('') === '\u2554\u2550\u2550\u2550\u2557' &&
        box.every((c) => c.fg === ansiOf(14)), 'the box in yellow');

  const g = await geometry(page);
  const y0 = g.top + (first) * g.ch;
  const points = [];
  const expected = [];
  for (let x = 0; x < 75; x++) {
    const colour = rgb(PC_RGB[1 + Math.floor(x / 5)]);
    // The middle of the cell, and within a run of one colour the cells' borders: to the right
    // and, between the two rows, below.
    points.push([Math.floor(g.left + (x + 0.5) * g.cw), Math.floor(y0 + 0.5 * g.ch)]);
    expected.push(colour);
    if (x % 5 !== 4) {
      points.push([Math.floor(g.left + (x + 1) * g.cw), Math.floor(y0 + 0.5 * g.ch)]);
      expected.push(colour);
      points.push([Math.floor(g.left + (x + 1) * g.cw) - 1, Math.floor(y0 + 0.5 * g.ch)]);
      expected.push(colour);
    }
    points.push([Math.floor(g.left + (x + 0.5) * g.cw), Math.floor(y0 + g.ch) - 1]);
    expected.push(colour);
    points.push([Math.floor(g.left + (x + 0.5) * g.cw), Math.floor(y0 + g.ch)]);
    expected.push(colour);
  }
  const yHalf = y0 + 2 * g.ch;
  points.push([Math.floor(g.left + 0.5 * g.cw), Math.floor(yHalf + 0.2 * g.ch)]);
  expected.push(rgb(PC_RGB[12]));
  points.push([Math.floor(g.left + 0.5 * g.cw), Math.floor(yHalf + 0.8 * g.ch)]);
  expected.push(rgb(PC_RGB[1]));
  const seen = await pixelsAt(page, points);
  const wrong = seen.map((p, i) => near(p, expected[i]) ? null : `${points[i]}: ${p} not ${expected[i]}`)
      .filter((x) => x !== null);
  check(wrong.length === 0, `the screenshot shows the colours, no seam between the blocks ${wrong.slice(0, 5).join('; ')}`);
  // The box's double line goes on through the borders between its cells.
  const yBox = y0 + 3 * g.ch;
  const column = [];
  for (let dy = 0; dy < Math.floor(g.ch); dy++) {
    for (const x of [1.5, 2, 2.5]) column.push([Math.floor(g.left + x * g.cw), Math.floor(yBox) + dy]);
  }
  const boxPixels = await pixelsAt(page, column);
  const yellow = rgb(PC_RGB[14]);
  let lines = 0;
  let joined = true;
  for (let i = 0; i < boxPixels.length; i += 3) {
    const middle = near(boxPixels[i], yellow);
    lines += middle ? 1 : 0;
    if (middle && !(near(boxPixels[i + 1], yellow) && near(boxPixels[i + 2], yellow))) joined = false;
  }
  check(lines >= 2 && joined, 'the double line runs on between the box cells');

  // A smaller window: the page sends the new size and the module sees it.
  await page.keyboard.type(' ');
  check(await waitText(page, 'Your choice:'), 'back at the menu');
  await page.keyboard.type('R');
  check(await waitText(page, 'rows 24'), 'the module sees 24 rows in a tall window');
  const status = await statusWith(base, (s) => s.nodes.some((n) => n.doing === 'HOSTPROBE ROWS'));
  const node = status.nodes.find((n) => n.state === 'on');
  check(node && node.user === 'Browser Caller' && node.doing === 'HOSTPROBE ROWS' &&
        /^\d{4}-\d\d-\d\dT/.test(node.since), `the status shows the call ${JSON.stringify(status.nodes)}`);
  await page.setViewport({width: 1000, height: 330, deviceScaleFactor: 1});
  await page.waitForFunction(() => window.corvane.rows < 24 && window.corvane.sizesSent >= 2,
                             {timeout: 10000});
  const rows = await page.evaluate(() => window.corvane.rows);
  await page.keyboard.type(' ');
  await page.keyboard.type(' ');
  check(await waitText(page, `rows ${rows}`), `the module sees the smaller window, ${rows} rows`);
  await page.keyboard.type('q');
  check(await waitText(page, 'Your choice:'), 'the module ended');
  await page.keyboard.type('G');
  await page.waitForFunction(() => window.corvane.closed, {timeout: 20000});
  check(true, 'log off ends the line');
  const after = await statusWith(base, (s) => s.lastCallers.length > 0 && s.lastCallers[0].name === 'Browser Caller');
  check(after.lastCallers[0] && after.lastCallers[0].name === 'Browser Caller', 'the call is among the last callers');
  await browser.close();
  check(await stop(child) === 0, 'the listener stops cleanly');
}

async function tlsCall() {
  const board = makeBoard('tls-board');
  const cert = path.join(root, 'cert.pem');
  const key = path.join(root, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj',
                           '/CN=127.0.0.1', '-keyout', key, '-out', cert], {stdio: 'ignore'});
  const {child, port} = await listen(board, ['--web-cert', cert, '--web-key', key]);
  const base = `https://127.0.0.1:${port}`;
  const browser = await launch(['--ignore-certificate-errors']);
  const page = await browser.newPage();
  await page.goto(base + '/');
  await page.waitForFunction(() => window.corvane && window.corvane.open, {timeout: 20000});
  check(await waitText(page, 'Change it'), 'the line over TLS (wss)');
  await page.keyboard.type('n');
  check(await waitText(page, 'Your name:'), 'keys over TLS');
  const status = JSON.parse(await fetchText(base + '/status.json'));
  check(status.nodes.some((n) => n.state === 'login'), 'the status over TLS');
  let plain = '';
  try { plain = await fetchText(`http://127.0.0.1:${port}/status.json`); } catch (e) { plain = ''; }
  check(!plain.includes('"nodes"'), 'no plain HTTP on the TLS port');
  await browser.close();
  check(await stop(child) === 0, 'the TLS listener stops cleanly');
}

try {
  await plainCall();
  await tlsCall();
} catch (e) {
  failures.push(String(e && e.stack || e));
  console.log(e);
}
console.log(failures.length === 0 ? 'all checks held' : `${failures.length} checks failed`);
process.exit(failures.length === 0 ? 0 : 1);
