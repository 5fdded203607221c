// The message bridge between the player page and the hosted game in its frame, and the report of
// the time played. The game never reaches the native side itself: every request goes through here.
import { fetchGame, unlockAchievement, sendPlaytime, showToast, toastDurations, translate } from '../services/index.js';
import { currentUser } from '../state.js';

/**
 * The values of a "/player?slug=&url=&gameId=&title=&lang=" route, decoded; a missing key is "".
 * `lang` is the opening page's language.
 */
export function playerParams(route) {
  const text = String(route ?? '');
  const mark = text.indexOf('?');
  const query = new URLSearchParams(mark < 0 ? '' : text.slice(mark + 1));
  const value = (key) => query.get(key) ?? '';
  return { slug: value('slug'), url: value('url'), gameId: value('gameId'), title: value('title'), lang: value('lang') };
}

/** The achievement key as the platform takes it: text, "" for a missing or false-like value. */
export function achievementText(value) {
  return value ? String(value) : '';
}

/**
 * Handles one "message" event of the page's window. `frameWindow()` answers the frame's current
 * window (null when it has none); only messages from it are answered, and replies go back to it.
 * Answers a promise that settles once the reply (if any) has been posted.
 */
export async function handleGameMessage(event, { frameWindow, slug, gameId }) {
  const source = frameWindow();
  if (!source || event.source !== source) return;
  const data = event.data;
  if (!data || typeof data.type !== 'string' || !data.type.startsWith('parlune:')) return;

  const post = (message) => {
    // The game runs in an opaque origin, so "*" is the only target origin that reaches it.
    frameWindow()?.postMessage(message, '*');
  };

  switch (data.type) {
    case 'parlune:hello': {
      const user = currentUser.value;
      post({ type: 'parlune:ready', loggedIn: !!user, username: user?.user?.username ?? null });
      return;
    }
    case 'parlune:list': {
      const reply = await fetchGame(slug);
      const achievements = reply?.data?.achievements;
      post({
        type: 'parlune:result',
        reqId: data.reqId,
        ok: reply?.status === 200,
        achievements: Array.isArray(achievements) ? achievements : [],
      });
      return;
    }
    case 'parlune:unlock': {
      const reply = await unlockAchievement(gameId, achievementText(data.achievement));
      const answer = reply?.data;
      const newlyUnlocked = !!answer?.newlyUnlocked;
      post({
        type: 'parlune:result',
        reqId: data.reqId,
        ok: reply?.status === 200,
        newlyUnlocked,
        error: answer?.error,
      });
      if (newlyUnlocked) {
        const a = answer.achievement ?? {};
        showToast(
          {
            kind: 'ach',
            title: a.name,
            body: `${a.game} · +${a.points} ${translate('points')}`,
            icon: a.iconUrl,
          },
          toastDurations.achievement,
        );
      }
      return;
    }
    default:
      // Other "parlune:" types are not ours to answer.
      return;
  }
}

/** Reports the browser play time since `openedAt` (ms) when it rounds to more than 5 seconds. */
export function reportPlayTime(gameId, openedAt, now = Date.now()) {
  const seconds = Math.round((now - openedAt) / 1000);
  if (seconds > 5) sendPlaytime(gameId, seconds).catch(() => {});
  return seconds;
}
