// The downloads screen: the install jobs, the unfinished downloads and the disk card.
//
//   .downloads                  the screen; .downloads__rows the list of downloads
//   .dl-row                     one download; .dl-row--error (highlighted border), .dl-row--partial
//                               (an unfinished download without a job), .dl-row__title,
//                               .dl-row__status, .dl-row__error (the message, error colour),
//                               .dl-row__buttons
//   .bar, .bar__fill            the progress bar; .bar__fill--paused (grey); the width is the fill
//   .panel, .panel__title       the disk card is .panel.disk
//   .disk__path                 the library folder
//   .disk__bar                  the stacked bar; .disk__seg one game's segment, coloured by
//                               .disk__seg--c0 … --c5 (#FF2E88, #00E5FF, #B6FF3B, #7B2BFF, #FFB547,
//                               #3AF0C0, in turn), .disk__seg--rest the grey rest; widths on the element
//   .disk__legend               the legend; .disk__legend-item
//   .disk__games                the games by size; .disk__game (a link), .disk__swatch with the
//                               same --c0 … --c5 modifier as its segment, .disk__game-title, .disk__game-size
//   .btn, .btn--small, .btn--quiet   buttons
import { useEffect, useRef, useState } from 'preact/hooks';
import { installProgress, pausedDownloads, installedGames } from '../state.js';
import {
  translate,
  fetchDiskUsage,
  installGame,
  pauseInstall,
  cancelInstall,
  formatSize,
  gameRoute,
  fetchGame,
} from '../services/index.js';
import { gameDetailsCache } from '../lib/caches.js';
import { EmptyState } from '../components/EmptyState.jsx';
import { GameCover } from '../components/GameCover.jsx';
import { Glyph } from '../components/Glyph.jsx';
import { quietly } from './account.js';
import { asList as list, isRecord, asText, address } from '../lib/games.js';

export const segmentColours = ['#FF2E88', '#00E5FF', '#B6FF3B', '#7B2BFF', '#FFB547', '#3AF0C0'];
const minimumSegment = 0.6;
const gone = new Set(['done', 'cancelled']);

/** Whole seconds left at the current rate; 0 while the rate or the total is unknown. */
export function remainingSeconds({ received, total, bytesPerSec }) {
  if (!bytesPerSec || !total) return 0;
  return Math.max(0, Math.round((total - (received ?? 0)) / bytesPerSec));
}

/** The progress rows, then the unfinished downloads that have none. */
export function downloadRows(progress, paused) {
  const rows = [];
  for (const p of progress.values()) if (p && !gone.has(p.phase)) rows.push({ kind: 'job', slug: p.slug, progress: p });
  const shown = new Set(rows.map((r) => r.slug));
  for (const [slug, received] of paused) if (!shown.has(slug)) rows.push({ kind: 'partial', slug, received });
  return rows;
}

function fillOf(p) {
  if (p.phase !== 'downloading' && p.phase !== 'paused') return 100;
  if (!p.total) return 0;
  return Math.min(100, Math.max(0, ((p.received ?? 0) / p.total) * 100));
}

function statusLine(p) {
  let text = `${translate(p.phase)} · ${formatSize(p.received)}`;
  if (p.total) text += ` / ${formatSize(p.total)}`;
  if (p.phase === 'downloading') {
    text += ` · ${formatSize(p.bytesPerSec)}/s`;
    const left = remainingSeconds(p);
    if (left !== 0) text += ` · ${left}s`;
  }
  return text;
}

/**
 * The game to resume with its look (title, cover, gradient, glyph), which the native side keeps with
 * the record it writes: from the installed record, else from the game's page as the platform answers
 * it. Only when neither is known, the slug and the plain glyph.
 */
async function resumeGame(slug, record) {
  let game = record;
  if (!game) {
    game = gameDetailsCache.get(slug);
    if (!game) {
      const reply = await fetchGame(slug).catch(() => null);
      if (reply?.status === 200 && isRecord(reply.data)) game = reply.data;
    }
  }
  return {
    slug,
    title: asText(game?.title) || slug,
    coverUrl: address(game?.coverUrl) || null,
    coverGradient: asText(game?.coverGradient),
    glyph: asText(game?.glyph) || '🎮',
  };
}

function CancelButton({ slug }) {
  return (
    <button type="button" class="btn btn--quiet btn--small" title={translate('cancel')} aria-label={translate('cancel')} onClick={() => quietly(cancelInstall(slug))}>
      ✕
    </button>
  );
}

function ResumeButton({ slug, record }) {
  const resume = async () => installGame(await resumeGame(slug, record));
  return (
    <button type="button" class="btn btn--small" onClick={() => quietly(resume())}>
      <Glyph char="⏵" /> {translate('resume')}
    </button>
  );
}

function JobRow({ p }) {
  const record = installedGames.value.get(p.slug);
  const error = p.phase === 'error';
  return (
    <div class={`dl-row${error ? ' dl-row--error' : ''}`}>
      <div class="dl-row__title">{record?.title || p.slug}</div>
      <div class="bar">
        <div class={`bar__fill${p.phase === 'paused' ? ' bar__fill--paused' : ''}`} style={{ width: `${fillOf(p)}%` }} />
      </div>
      {error ? <div class="dl-row__status dl-row__error">{p.message}</div> : <div class="dl-row__status">{statusLine(p)}</div>}
      <div class="dl-row__buttons">
        {p.phase === 'downloading' ? (
          <button type="button" class="btn btn--small" onClick={() => quietly(pauseInstall(p.slug))}>
            ❚❚ {translate('pause')}
          </button>
        ) : null}
        {p.phase === 'paused' || error ? <ResumeButton slug={p.slug} record={record} /> : null}
        <CancelButton slug={p.slug} />
      </div>
    </div>
  );
}

function PartialRow({ slug, received }) {
  const record = installedGames.value.get(slug);
  return (
    <div class="dl-row dl-row--partial">
      <div class="dl-row__title">{slug}</div>
      <div class="dl-row__status">
        {translate('paused')} · {formatSize(received)}
      </div>
      <div class="dl-row__buttons">
        <ResumeButton slug={slug} record={record} />
        <CancelButton slug={slug} />
      </div>
    </div>
  );
}

const percentOf = (bytes, disk) => (bytes / Math.max(1, disk)) * 100;

/** The stacked bar's segments: one per game, in the answer's order, then the rest of the used space. */
export function diskSegments(disk) {
  const games = list(disk?.games).map((g, i) => ({
    game: g,
    colour: i % segmentColours.length,
    width: Math.max(minimumSegment, percentOf(g?.sizeBytes ?? 0, disk.diskBytes)),
  }));
  const rest = Math.max(0, percentOf((disk.diskBytes ?? 0) - (disk.freeBytes ?? 0) - (disk.gamesBytes ?? 0), disk.diskBytes));
  return { games, rest };
}

function DiskCard({ disk }) {
  const segments = disk ? diskSegments(disk) : null;
  const bySize = segments ? [...segments.games].sort((a, b) => (b.game?.sizeBytes ?? 0) - (a.game?.sizeBytes ?? 0)) : [];
  return (
    <section class="panel disk">
      <h3 class="panel__title">💾 {translate('diskUsage')}</h3>
      {disk ? (
        <>
          <div class="disk__path">{disk.libraryDir}</div>
          <div class="disk__bar">
            {segments.games.map(({ game, colour, width }, i) => (
              <div
                key={i}
                class={`disk__seg disk__seg--c${colour}`}
                style={{ width: `${width}%` }}
                title={`${game?.title} · ${formatSize(game?.sizeBytes)}`}
              />
            ))}
            <div class="disk__seg disk__seg--rest" style={{ width: `${segments.rest}%` }} />
          </div>
          <div class="disk__legend">
            <span class="disk__legend-item">
              {formatSize(disk.gamesBytes)} {translate('gamesTotal')}
            </span>
            {disk.downloadsBytes > 0 ? (
              <span class="disk__legend-item">
                {formatSize(disk.downloadsBytes)} {translate('partial')}
              </span>
            ) : null}
            <span class="disk__legend-item">
              {formatSize(disk.freeBytes)} {translate('freeSpace')} / {formatSize(disk.diskBytes)}
            </span>
          </div>
          <div class="disk__games">
            {bySize.map(({ game, colour }, i) => {
              const record = installedGames.value.get(game?.slug);
              return (
                <a key={i} class="disk__game" href={`#${gameRoute(game?.slug ?? '')}`}>
                  <span class={`disk__swatch disk__seg--c${colour}`} />
                  {record ? <GameCover game={record} size="sm" /> : null}
                  <span class="disk__game-title">{game?.title}</span>
                  <span class="disk__game-size">{formatSize(game?.sizeBytes)}</span>
                </a>
              );
            })}
          </div>
        </>
      ) : null}
    </section>
  );
}

export function DownloadsScreen() {
  const [disk, setDisk] = useState(null);
  const asked = useRef(0);
  const slugs = [...installedGames.value.keys()].join('\n');

  useEffect(() => {
    const ask = ++asked.current;
    fetchDiskUsage().then(
      (answer) => {
        if (ask === asked.current) setDisk(answer);
      },
      () => {},
    );
  }, [slugs]);

  const rows = downloadRows(installProgress.value, pausedDownloads.value);
  return (
    <div class="downloads">
      {rows.length === 0 ? (
        <EmptyState icon="⬇" title={translate('emptyDownloads')} lead={translate('emptyDownloadsLead')} />
      ) : (
        <div class="downloads__rows" data-focus-group>
          {rows.map((row) =>
            row.kind === 'job' ? <JobRow key={row.slug} p={row.progress} /> : <PartialRow key={row.slug} slug={row.slug} received={row.received} />,
          )}
        </div>
      )}
      <DiskCard disk={disk} />
    </div>
  );
}
