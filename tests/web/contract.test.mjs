// The wave-out contract's GoogleTest cases over the page's sound, run in
// headless Chromium (tests/web/waveout_test.cpp, built by scripts/web.sh).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch } from './harness.mjs';

const site = process.env.QUELTA_TESTS_SITE;
if (!site) throw new Error('QUELTA_TESTS_SITE must name the built test page folder');

test('the wave-out contract holds on Web Audio and on the silent player', async () => {
  const server = await serve(site);
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    page.on('pageerror', (e) => lines.push(e.message));
    await page.goto(server.url);
    await page.waitForFunction(() => typeof quelta === 'object' && document.activeElement.id === 'jogo');
    await page.keyboard.press('x');  // lets the page sound
    await page.waitForFunction(() => quelta.stats.exitCode !== null, { timeout: 60000, polling: 100 })
      .catch(() => {});
    const code = await page.evaluate(() => quelta.stats.exitCode);
    const output = lines.join('\n');
    assert.equal(code, 0, output);
    assert.match(output, /\[  PASSED  \] 9 tests\./, output);
    assert.match(output, /Page\/WaveOutContract\/WebAudio\.ResetReturnsEveryBufferAtOnceInOrder/);
  } finally {
    await chromium.close();
    await server.close();
  }
});
