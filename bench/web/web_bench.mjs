// The page in headless Chromium: how soon it speaks, what it costs while the
// player thinks, and what it downloads.
//
//   node bench/web/web_bench.mjs <site folder> [runs]
//
// Prints one line per figure. Times are the page's own performance.now():
// from the start of navigation to the first line in the live region, and
// from the first key to the first samples handed to Web Audio (plus the
// output latency the AudioContext reports, which is the device's).
import { gzipSync } from 'node:zlib';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';

const here = new URL('.', import.meta.url).pathname;
const { serve, launch } = await import(join(here, '../../tests/web/harness.mjs'));

const site = process.argv[2];
const runs = parseInt(process.argv[3] || '5', 10);
if (!site) {
  console.error('usage: node bench/web/web_bench.mjs <site folder> [runs]');
  process.exit(2);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';

const server = await serve(site);
const chromium = await launch();
try {
  const firstLine = [], firstSound = [], latency = [];
  for (let i = 0; i < runs; ++i) {
    const page = await chromium.browser.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => quelta.stats.firstLineAt > 0, { polling: 10 });
    firstLine.push(await page.evaluate(() => quelta.stats.firstLineAt));
    await page.keyboard.press('x');
    await page.waitForFunction(() => quelta.stats.firstSoundAt > 0, { polling: 10 });
    const s = await page.evaluate(() => ({ key: quelta.stats.firstKeyAt, sound: quelta.stats.firstSoundAt,
      out: (quelta.ctx.baseLatency || 0) + (quelta.ctx.outputLatency || 0) }));
    firstSound.push(s.sound - s.key);
    latency.push(s.out * 1000);
    await page.close();
  }
  console.log(`page load to the first line in the live region: median ${ms(median(firstLine))}, ` +
              `worst ${ms(Math.max(...firstLine))} (${runs} loads)`);
  console.log(`first key to the first samples in Web Audio: median ${ms(median(firstSound))}, ` +
              `worst ${ms(Math.max(...firstSound))}; the context adds ${ms(median(latency))} of output latency`);

  // Idle on the board: the game's loop and its clock, the board read aloud
  // after two seconds without a key.
  const page = await chromium.browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Performance.enable');
  await page.goto(server.url);
  await page.waitForFunction(() => quelta.stats.firstLineAt > 0, { polling: 10 });
  await page.keyboard.press('x');
  await page.keyboard.press('n');
  await page.waitForFunction(() => /Número de jogadas/.test(quelta.rowText(19)), { polling: 20 });
  const loaded = server.requests.length;
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  for (const [what, seconds] of [['with the board read aloud', 10], ['after it', 10]]) {
    const a = await metric();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const b = await metric();
    const busy = b.TaskDuration - a.TaskDuration, script = b.ScriptDuration - a.ScriptDuration;
    console.log(`idle on the board, ${what}: the page's main thread busy ${(100 * busy / seconds).toFixed(2)} % ` +
                `(script ${(100 * script / seconds).toFixed(2)} %) over ${seconds} s`);
  }
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Space');
  await new Promise((r) => setTimeout(r, 2000));
  const later = server.requests.slice(loaded).filter((r) => r.bytes > 0);
  console.log(`downloads after the first load, through play: ${later.length}` +
              (later.length ? ' (' + later.map((r) => r.path).join(', ') + ')' : ''));
  await page.close();

  // What one load takes, as served and as a static host compresses it.
  const first = new Map();
  for (const r of server.requests) if (r.bytes > 0 && !first.has(r.path)) first.set(r.path, r.bytes);
  let total = 0, gzipped = 0;
  for (const path of first.keys()) {
    const body = await readFile(join(site, path === '/' ? 'index.html' : path));
    const gz = gzipSync(body, { level: 9 }).length;
    total += body.length;
    gzipped += gz;
    console.log(`download ${path}: ${(body.length / 1024).toFixed(1)} KiB (gzip ${(gz / 1024).toFixed(1)} KiB)`);
  }
  console.log(`download in all: ${(total / 1024).toFixed(1)} KiB (gzip ${(gzipped / 1024).toFixed(1)} KiB)`);
} finally {
  await chromium.close();
  await server.close();
}
