// Runs one measurement of test/browser/robust-run.js in headless Chromium and answers its result.
import { startPageServer, dumpDom } from './chromium.js';

export async function runCheck(query) {
  const server = await startPageServer();
  try {
    const dom = await dumpDom(server.url(`/test/browser/robust.html?${query}`), { budget: 15000 });
    const text = /<pre id="result">([^<]*)<\/pre>/.exec(dom)?.[1] ?? '';
    return text ? JSON.parse(decodeURIComponent(text)) : { error: 'no result' };
  } finally {
    await server.close();
  }
}
