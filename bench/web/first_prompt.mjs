// Loads the terminal page PAGES times in headless Chromium and prints, in the page's own clock,
// the time from its first paint to the board's first prompt on the screen ("Change it"), and
// from the start of the navigation to that prompt.
//   node first_prompt.mjs URL PAGES      (PUPPETEER: puppeteer-core's folder, CHROMIUM)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [url, count] = [process.argv[2], Number(process.argv[3] || 10)];
const puppeteer = (await import(path.join(process.env.PUPPETEER, 'lib/esm/puppeteer/puppeteer-core.js'))).default;
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-profile-'));
const args = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
              '--window-size=1000,700'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({executablePath: process.env.CHROMIUM, headless: true, args,
                                        userDataDir: profile});
const fromPaint = [];
const fromStart = [];
try {
  for (let i = 0; i < count; i++) {
    const page = await browser.newPage();
    await page.setViewport({width: 1000, height: 700, deviceScaleFactor: 1});
    page.on('pageerror', (e) => console.log('page error:', e.message));
    await page.goto(url);
    // Polled from here: each look is one round trip, well below a millisecond.
    const deadline = Date.now() + 20000;
    for (;;) {
      const shown = await page.evaluate(() => {
        const term = window.corvane && window.corvane.term;
        if (!term) return false;
        const buffer = term.buffer.active;
        for (let y = 0; y < buffer.length; y++) {
          if (buffer.getLine(y).translateToString(true).includes('Change it')) return true;
        }
        return false;
      });
      if (shown) break;
      if (Date.now() > deadline) {
        throw new Error('no prompt on the page');
      }
      await new Promise((r) => setTimeout(r, 5));
    }
    const [paint, now] = await page.evaluate(() => {
      const entry = performance.getEntriesByName('first-paint')[0] ||
                    performance.getEntriesByName('first-contentful-paint')[0];
      return [entry ? entry.startTime : NaN, performance.now()];
    });
    fromPaint.push(now - paint);
    fromStart.push(now);
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`first paint to first prompt: median ${median(fromPaint).toFixed(1)} ms over ${count} loads ` +
            `(navigation start to first prompt ${median(fromStart).toFixed(1)} ms)`);
