// The signed-in user's friends: the lists, the requests and the people search.
import { apiCall, apiGet, usersPath } from './api.js';

export function fetchFriends() {
  return apiGet('/api/launcher/friends');
}

/** A request, its answer or a change to a friendship ("add", "accept", "remove", "block"…). */
export function friendAction(action, userId) {
  return apiCall('POST', '/api/launcher/friends', { action, userId });
}

export function searchPeople(text) {
  return apiGet(usersPath(text));
}
