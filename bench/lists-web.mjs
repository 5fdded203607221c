// The search screen with a catalogue of 500, 3,000 and 10,000 games in headless Chromium, in real
// time (no virtual clock): time from the answer's arrival to the first cards drawn, the longest
// main-thread task ('longtask' entries) while showing and while leaving the list. Median of
// ROUNDS page loads each.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromiumPath, startPageServer } from '../web/test/chromium.js';

const rounds = Number(process.env.ROUNDS ?? 3);
const sizes = (process.env.LIST_SIZES ?? '500,3000,10000').split(',').map(Number);
if (!chromiumPath) {
  console.log('web lists: no chromium, skipped');
  process.exit(0);
}

const results = [];
const sink = createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    res.end();
    results.shift()?.(JSON.parse(body));
  });
});
await new Promise((resolve) => sink.listen(0, '127.0.0.1', resolve));
const page = await startPageServer();

function run(n) {
  const profile = mkdtempSync(join(tmpdir(), 'parlune-bench-'));
  const url = page.url(`/test/browser/big-list.html?n=${n}&sink=${sink.address().port}`);
  const child = spawn(chromiumPath, [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
    '--hide-scrollbars', '--force-device-scale-factor=1', '--window-size=1280,800', `--user-data-dir=${profile}`, url,
  ], { stdio: 'ignore' });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no result for ${n} games`)), 180000);
    results.push((r) => {
      clearTimeout(timer);
      child.kill();
      child.on('exit', () => {
        try {
          rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch {}
        resolve(r);
      });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
let ok = true;
for (const n of sizes) {
  const all = [];
  for (let i = 0; i < rounds; i++) all.push(await run(n));
  const m = (k) => median(all.map((r) => r[k]));
  const line = `${String(n).padStart(5)} games (${(all[0].bytes / 1e6).toFixed(1)} MB): shown ${m('showMs')} ms, longest task ${m('longestShowTaskMs')} ms, ${m('cardsBuilt')} cards built; left in ${m('leaveMs')} ms, longest task ${m('longestLeaveTaskMs')} ms`;
  const verdict = n === 3000 ? ` (target shown <= 200 ms and no task over 50 ms: ${m('showMs') <= 200 && m('longestShowTaskMs') <= 50 ? 'ok' : 'MISSED'})` : '';
  if (verdict.includes('MISSED')) ok = false;
  console.log(`web:     ${line}${verdict}`);
}
await page.close();
sink.close();
process.exit(ok ? 0 : 1);
