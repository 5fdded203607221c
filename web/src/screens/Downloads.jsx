// The downloads screen: the install jobs, the unfinished downloads and the disk card.
//
//   .downloads                  the screen; .downloads__rows the list of downloads
//   .dl-row                     one download; .dl-row--error (highlighted border), .dl-row--partial
//                               (an unfinished download without a job), .dl-row__title,
//                               .dl-row__status, .dl-row__error (the message, error colour),
//                               .dl-row__buttons; .dl-row__hold stands for Pause or Resume
//                               while the job has neither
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
import { installProgress, pausedDownloads, pausedBuilds, installedGames, settingsState } from '../state.js';
import {
  translate,
  translateError,
  fetchDiskUsage,
  installGame,
  pauseInstall,
  cancelInstall,
  formatSize,
  gameRoute,
  lookUpGame,
  gameTitle,
  titleKnown,
} from '../services/index.js';
import { gameDetailsCache } from '../lib/caches.js';
import { EmptyState } from '../components/EmptyState.jsx';
import { ScreenTitle } from '../components/ScreenTitle.jsx';
import { GameCover } from '../components/GameCover.jsx';
import { Glyph } from '../components/Glyph.jsx';
import { quietly } from './account.js';
import { asList as list, asText, address, records } from '../lib/games.js';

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

// A job about to start shows what is on disk already, as a paused one does.
const filling = new Set(['queued', 'downloading', 'paused']);

function fillOf(p) {
  if (!filling.has(p.phase)) return 100;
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
  const game = record ?? (await lookUpGame(slug));
  return {
    slug,
    title: asText(game?.title) || gameTitle(slug),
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

/** Resume continues the partial file; without one (a download found corrupt is deleted), Retry. */
function ResumeButton({ slug, record, retry = false }) {
  const resume = async () => installGame(await resumeGame(slug, record));
  return (
    <button type="button" class="btn btn--small" onClick={() => quietly(resume())}>
      {retry ? translate('retry') : <><Glyph char="⏵" /> {translate('resume')}</>}
    </button>
  );
}

/** The size of the build a partial download belongs to, when the game's page names that build. */
export function partialTotal(slug) {
  const build = pausedBuilds.value.get(slug);
  if (!build) return 0;
  const found = records(gameDetailsCache.get(slug)?.builds).find((b) => b.id === build);
  return Number(found?.sizeBytes) || 0;
}

/**
 * Where Pause or Resume stands while the job has neither (queued, verifying, extracting): the focus
 * of the control that went waits here for the next one, never falling to ✕ beside it.
 */
function ActionHold({ phase }) {
  return <span class="dl-row__hold" tabindex="-1" data-focus-hold role="status" aria-label={translate(phase)} />;
}

function JobAction({ p }) {
  const error = p.phase === 'error';
  if (p.phase === 'downloading') {
    return (
      <button type="button" class="btn btn--small" onClick={() => quietly(pauseInstall(p.slug))}>
        ❚❚ {translate('pause')}
      </button>
    );
  }
  if (p.phase === 'paused' || error) {
    return <ResumeButton slug={p.slug} record={installedGames.value.get(p.slug)} retry={error && !pausedDownloads.value.has(p.slug)} />;
  }
  return <ActionHold phase={p.phase} />;
}

// One component for both kinds of row, its parts keyed, so that a partial download resumed keeps
// its row's elements and the focus of its Resume finds what took its place.
function DownloadRow({ row }) {
  const slug = row.slug;
  const p = row.kind === 'job' ? row.progress : null;
  const error = p?.phase === 'error';
  const total = p ? p.total : partialTotal(slug);
  const rowClass = p ? (error ? ' dl-row--error' : '') : ' dl-row--partial';
  const fill = p ? fillOf(p) : fillOf({ phase: 'paused', received: row.received, total });
  let status;
  if (error) status = <div key="status" class="dl-row__status dl-row__error">{translateError(p.message)}</div>;
  else if (p) status = <div key="status" class="dl-row__status">{statusLine(p)}</div>;
  else {
    status = (
      <div key="status" class="dl-row__status">
        {translate('paused')} · {formatSize(row.received)}
        {total ? ` / ${formatSize(total)}` : ''}
      </div>
    );
  }
  return (
    <div class={`dl-row${rowClass}`}>
      <div key="title" class="dl-row__title">{gameTitle(slug)}</div>
      {p || total ? (
        <div key="bar" class="bar">
          <div class={`bar__fill${!p || p.phase === 'paused' ? ' bar__fill--paused' : ''}`} style={{ width: `${fill}%` }} />
        </div>
      ) : null}
      {status}
      <div key="buttons" class="dl-row__buttons">
        {p ? <JobAction p={p} /> : <ResumeButton slug={slug} record={installedGames.value.get(slug)} />}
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

/** Whether the folder lies in the library folder (games installed before a change of it do not). */
function inLibrary(dir, library) {
  const root = String(library ?? '').replace(/\/+$/, '');
  return typeof dir === 'string' && root !== '' && (dir === root || dir.startsWith(`${root}/`));
}

function DiskCard({ disk }) {
  const segments = disk ? diskSegments(disk) : null;
  const elsewhere = list(disk?.games).some((g) => typeof g?.dir === 'string' && !inLibrary(g.dir, disk.libraryDir));
  const bySize = segments ? [...segments.games].sort((a, b) => (b.game?.sizeBytes ?? 0) - (a.game?.sizeBytes ?? 0)) : [];
  return (
    <section class="panel disk">
      <h2 class="panel__title">💾 {translate('diskUsage')}</h2>
      {disk ? (
        <>
          <div class="disk__path">{disk.libraryDir}</div>
          {elsewhere ? <p class="disk__note quiet">{translate('libraryMoveNote')}</p> : null}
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
                  <span class="disk__game-title" title={inLibrary(game?.dir, disk.libraryDir) ? undefined : game?.dir}>
                    {game?.title}
                  </span>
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
  const [, setLookedUp] = useState(0);
  const asked = useRef(0);
  const lookedUp = useRef(new Set());
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );
  // What the disk card counts: the installed games, the partial files (a cancel deletes one) and
  // the library folder they are measured in.
  const counted = [
    [...installedGames.value.keys()].join('\n'),
    [...pausedDownloads.value.keys()].join('\n'),
    asText(settingsState.value?.libraryDir),
  ].join('\0');

  useEffect(() => {
    const ask = ++asked.current;
    fetchDiskUsage().then(
      (answer) => {
        if (ask === asked.current) setDisk(answer);
      },
      () => {},
    );
  }, [counted]);

  const rows = downloadRows(installProgress.value, pausedDownloads.value);

  // A row of a game the page knows nothing of yet (after a restart) learns its title, and the size
  // of its partial download, from the game's page: once per game and visit.
  const unknown = rows
    .filter((r) => !lookedUp.current.has(r.slug) && (!titleKnown(r.slug) || (r.kind === 'partial' && pausedBuilds.value.has(r.slug))))
    .map((r) => r.slug);
  useEffect(() => {
    for (const slug of unknown) {
      lookedUp.current.add(slug);
      lookUpGame(slug).then(
        () => shown.current && setLookedUp((n) => n + 1),
        () => {},
      );
    }
    // The list of slugs stands for the rows that need a look-up.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [unknown.join('\n')]);
  return (
    <div class="downloads">
      <ScreenTitle>{translate('downloads')}</ScreenTitle>
      {rows.length === 0 ? (
        <EmptyState icon="⬇" title={translate('emptyDownloads')} lead={translate('emptyDownloadsLead')} />
      ) : (
        <div class="downloads__rows" data-focus-group>
          {rows.map((row) => (
            <DownloadRow key={row.slug} row={row} />
          ))}
        </div>
      )}
      <DiskCard disk={disk} />
    </div>
  );
}
