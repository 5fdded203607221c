// What the player view reports to the platform for a browser game.
import { apiCall } from './api.js';

export function unlockAchievement(gameId, achievement) {
  return apiCall('POST', '/api/launcher/achievements/unlock', { gameId, achievement });
}

export function sendPlaytime(gameId, seconds) {
  return apiCall('POST', '/api/launcher/playtime', { gameId, seconds });
}
