// @vitest-environment node
// The production build: what the shell embeds and serves under its policy.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { build } from 'vite';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
let out;
let files;

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'parlune-web-'));
  process.env.PARLUNE_WEB_DOMAIN = 'games.example.test';
  await build({ root, logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
  delete process.env.PARLUNE_WEB_DOMAIN;
  files = walk(out).map((f) => '/' + relative(out, f)).sort();
}, 60000);
afterAll(() => rmSync(out, { recursive: true, force: true }));

describe('web build', () => {
  it('writes the page, one script, one style sheet, the two images and the font faces', () => {
    const others = files.filter((f) => !/\.woff2?$/.test(f));
    expect(others).toEqual([
      expect.stringMatching(/^\/assets\/index-[\w-]{8}\.js$/),
      expect.stringMatching(/^\/assets\/style-[\w-]{8}\.css$/),
      '/icon.svg',
      '/index.html',
      '/logo.svg',
    ]);
    const fonts = files.filter((f) => /\.woff2?$/.test(f)).map((f) => f.replace(/-[\w-]{8}(\.woff2?)$/, '$1'));
    const expected = [];
    for (const subset of ['latin', 'latin-ext', 'cyrillic', 'cyrillic-ext', 'greek', 'greek-ext', 'vietnamese'])
      for (const weight of [400, 600]) for (const ext of ['woff', 'woff2']) expected.push(`/assets/inter-${subset}-${weight}-normal.${ext}`);
    for (const subset of ['latin', 'latin-ext', 'thai', 'vietnamese'])
      for (const weight of [500, 700])
        for (const ext of ['woff', 'woff2'])
          if (!(subset === 'vietnamese' && ext === 'woff2')) expected.push(`/assets/chakra-petch-${subset}-${weight}-normal.${ext}`);
    expect(fonts.sort()).toEqual(expected.sort());
    expect(files).toHaveLength(47);
  });

  it('holds the Vietnamese display faces in the style sheet as data: URLs', () => {
    const css = readFileSync(join(out, files.find((f) => f.endsWith('.css'))), 'utf8');
    expect(css.match(/url\(data:font\/woff2;base64,/g)).toHaveLength(2);
    expect(css).toMatch(/--bg:\s*#0b0b14/);
  });

  it('gives the page its language, title, nonce-carrying style, script, style sheet and mount element', () => {
    const html = readFileSync(join(out, 'index.html'), 'utf8');
    const js = files.find((f) => f.endsWith('.js'));
    const css = files.find((f) => f.endsWith('.css'));
    expect(html).toContain('<html lang="en">');
    expect(html).toContain('<title>Parlune</title>');
    expect(html).toContain('<style nonce="__SHELL_STYLE_NONCE__">html,body{background:#0B0B14;margin:0}</style>');
    expect(html.match(/<script\b/g)).toHaveLength(1);
    expect(html).toMatch(new RegExp(`<script type="module"[^>]* src="${js}"></script>`));
    expect(html.match(/<link\b[^>]*rel="stylesheet"/g)).toHaveLength(1);
    expect(html).toContain(`href="${css}"`);
    expect(html).toContain('<div id="app"></div>');
  });

  it('puts the platform domain of the build into the bundle', () => {
    const js = readFileSync(join(out, files.find((f) => f.endsWith('.js'))), 'utf8');
    expect(js).toContain('games.example.test');
    expect(js).not.toContain('__PLATFORM_DOMAIN__');
    expect(js).not.toMatch(/localStorage|sessionStorage|document\.cookie/);
  });
});
