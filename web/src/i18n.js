// The two dictionaries and the translation of keys into the current language.
import { currentLang } from './state.js';

/* global __PLATFORM_DOMAIN__ */
/** The platform's web domain, a build setting shared with the native side. */
export const platformDomain = typeof __PLATFORM_DOMAIN__ === 'string' ? __PLATFORM_DOMAIN__ : 'parlune.com';

export const en = {
  store: "Store",
  library: "Library",
  friends: "Friends",
  downloads: "Downloads",
  settings: "Settings",
  search: "Search games…",
  searchHint: "Search games, your library, actions",
  gotw: "Game of the week",
  staffPicks: "Staff picks",
  newReleases: "New releases",
  browserGames: "Play instantly",
  desktopGames: "Download & play",
  seeAll: "See all",
  free: "Free",
  install: "Install",
  play: "Play",
  update: "Update",
  playBrowser: "Play in browser",
  resume: "Resume",
  pause: "Pause",
  cancel: "Cancel",
  uninstall: "Uninstall",
  openFolder: "Show files",
  installing: "Installing",
  queued: "Starting…",
  downloading: "Downloading",
  verifying: "Verifying",
  extracting: "Unpacking",
  paused: "Paused",
  running: "Playing",
  stop: "Running",
  installed: "Installed",
  owned: "Played & downloaded",
  wishlist: "Wishlist",
  addWishlist: "Add to wishlist",
  onWishlist: "On wishlist",
  achievements: "Achievements",
  ofPlayers: "of players",
  secret: "Secret achievement",
  reviews: "Reviews",
  about: "About",
  version: "Version",
  size: "Size",
  playtime: "Playtime",
  lastPlayed: "Last played",
  never: "Never",
  notAvailable: "Not available for your system yet",
  signIn: "Sign in",
  signOut: "Sign out",
  signInTitle: "Sign in with your Parlune account",
  signInLead: "We’ll open " + platformDomain + " in your browser. Confirm this code there – your password never touches the app.",
  waiting: "Waiting for confirmation…",
  openAgain: "Open the browser again",
  noAccount: "No account? It’s free.",
  createAccount: "Create one",
  browseOffline: "Browse without signing in",
  offline: "Offline – showing saved data",
  empty: "Nothing here yet",
  diskUsage: "Disk usage",
  freeSpace: "free",
  gamesTotal: "games",
  partial: "unfinished downloads",
  libraryFolder: "Library folder",
  change: "Change…",
  language: "Language",
  closeToTray: "Keep running in the tray when the window is closed",
  reduceMotion: "Reduce animations",
  autoUpdate: "Update installed games automatically",
  account: "Account",
  appVersion: "App version",
  checkUpdates: "Check for updates",
  upToDate: "You’re up to date",
  updateReady: "A new version of Parlune is ready",
  restart: "Restart now",
  later: "Later",
  online: "Online",
  offlineS: "Offline",
  playing: "Playing",
  requests: "Friend requests",
  accept: "Accept",
  decline: "Decline",
  addFriend: "Add friend",
  findPeople: "Find people by username",
  activity: "Friend activity",
  noFriends: "No friends yet",
  noFriendsLead: "Find people you know by their Parlune username and see what they play.",
  remove: "Remove",
  block: "Block",
  unblock: "Unblock",
  requestSent: "Request sent",
  unlocked: "Achievement unlocked",
  notifications: "Notifications",
  allCaught: "You’re all caught up",
  friendReq: "sent you a friend request",
  friendAcc: "accepted your friend request",
  installedOk: "is ready to play",
  installFailed: "Install failed",
  emptyLibrary: "Your library is empty",
  emptyLibraryLead: "Install a game from the store – it takes one click.",
  goStore: "Browse the store",
  emptyWishlist: "Your wishlist is empty",
  emptyDownloads: "No downloads running",
  emptyDownloadsLead: "Installs and updates show up here.",
  results: "results",
  all: "All",
  desktop: "Desktop",
  browser: "Browser",
  sortRec: "Recommended",
  sortNew: "Newest",
  sortTop: "Top rated",
  genres: "Genres",
  by: "by",
  sessionDone: "Played {t}",
  updateAvailable: "Update available",
  hours: "h",
  minutes: "min",
  confirmUninstall: "Uninstall {g}? Saved games inside the game folder will be deleted.",
  yes: "Uninstall",
  no: "Keep",
  close: "Close",
  fullscreen: "Fullscreen",
  back: "Back",
  profile: "Profile on " + platformDomain,
  points: "pts",
  keyboardHint: "↑↓←→ navigate · Enter open · Esc back · Ctrl+K search",
  statusOnline: "Online",
  noResults: "No games found",
  tryOther: "Try another search or clear the filters.",
  retry: "Retry",
  loginToSee: "Sign in to see your friends, wishlist and achievements.",
  now: "now",
  installedSize: "on disk",
  screenshot: "Screenshot",
  searchFailed: "The catalogue could not be loaded",
  platform: "Platform",
  updateFailed: "The update check failed",
  codeExpired: "Code expired",
  signInDenied: "Sign-in was declined",
  error: "Error",
  minimize: "Minimize",
  maximize: "Maximize",
  viewGame: "View game",
  quietActivity: "When your friends play or unlock something, it shows up here.",
  gameFailed: "This game could not be loaded",
  libraryFailed: "Your games could not be loaded",
  friendsFailed: "Your friends could not be loaded",
  storeFailed: "The store could not be loaded",
  uninstalled: "{g} uninstalled",
  signedInOffline: "Signed in – your profile shows once the platform can be reached",
  libraryMoveNote: "Games already installed stay where they are; new installs go to this folder.",
};

export const cz = {
  store: "Obchod",
  library: "Knihovna",
  friends: "Přátelé",
  downloads: "Stahování",
  settings: "Nastavení",
  search: "Hledat hry…",
  searchHint: "Hledej hry, svou knihovnu, akce",
  gotw: "Hra týdne",
  staffPicks: "Výběr redakce",
  newReleases: "Novinky",
  browserGames: "Hraj hned",
  desktopGames: "Stáhni a hraj",
  seeAll: "Vše",
  free: "Zdarma",
  install: "Instalovat",
  play: "Hrát",
  update: "Aktualizovat",
  playBrowser: "Hrát v prohlížeči",
  resume: "Pokračovat",
  pause: "Pozastavit",
  cancel: "Zrušit",
  uninstall: "Odinstalovat",
  openFolder: "Zobrazit soubory",
  installing: "Instaluji",
  queued: "Spouštím…",
  downloading: "Stahuji",
  verifying: "Ověřuji",
  extracting: "Rozbaluji",
  paused: "Pozastaveno",
  running: "Hraje se",
  stop: "Běží",
  installed: "Nainstalované",
  owned: "Hrané a stažené",
  wishlist: "Přání",
  addWishlist: "Přidat do přání",
  onWishlist: "V přáních",
  achievements: "Achievementy",
  ofPlayers: "hráčů",
  secret: "Tajný achievement",
  reviews: "Recenze",
  about: "O hře",
  version: "Verze",
  size: "Velikost",
  playtime: "Herní čas",
  lastPlayed: "Naposledy",
  never: "Nikdy",
  notAvailable: "Pro tvůj systém zatím není",
  signIn: "Přihlásit",
  signOut: "Odhlásit",
  signInTitle: "Přihlas se účtem Parlune",
  signInLead: "Otevřeme " + platformDomain + " v prohlížeči. Potvrď tam tento kód – heslo do aplikace nikdy nezadáváš.",
  waiting: "Čekám na potvrzení…",
  openAgain: "Otevřít prohlížeč znovu",
  noAccount: "Nemáš účet? Je zdarma.",
  createAccount: "Vytvořit",
  browseOffline: "Procházet bez přihlášení",
  offline: "Offline – zobrazuji uložená data",
  empty: "Zatím tu nic není",
  diskUsage: "Místo na disku",
  freeSpace: "volno",
  gamesTotal: "hry",
  partial: "nedokončená stahování",
  libraryFolder: "Složka knihovny",
  change: "Změnit…",
  language: "Jazyk",
  closeToTray: "Po zavření okna běžet v oznamovací oblasti",
  reduceMotion: "Omezit animace",
  autoUpdate: "Automaticky aktualizovat nainstalované hry",
  account: "Účet",
  appVersion: "Verze aplikace",
  checkUpdates: "Zkontrolovat aktualizace",
  upToDate: "Máš nejnovější verzi",
  updateReady: "Nová verze Parlune je připravena",
  restart: "Restartovat",
  later: "Později",
  online: "Online",
  offlineS: "Offline",
  playing: "Hraje",
  requests: "Žádosti o přátelství",
  accept: "Přijmout",
  decline: "Odmítnout",
  addFriend: "Přidat přítele",
  findPeople: "Najdi lidi podle uživatelského jména",
  activity: "Aktivita přátel",
  noFriends: "Zatím žádní přátelé",
  noFriendsLead: "Najdi známé podle jména na Parlune a koukej, co hrají.",
  remove: "Odebrat",
  block: "Blokovat",
  unblock: "Odblokovat",
  requestSent: "Žádost odeslána",
  unlocked: "Achievement odemčen",
  notifications: "Oznámení",
  allCaught: "Vše vyřízeno",
  friendReq: "ti poslal(a) žádost o přátelství",
  friendAcc: "přijal(a) tvou žádost",
  installedOk: "je připraveno ke hraní",
  installFailed: "Instalace selhala",
  emptyLibrary: "Knihovna je prázdná",
  emptyLibraryLead: "Nainstaluj hru z obchodu – stačí jeden klik.",
  goStore: "Do obchodu",
  emptyWishlist: "Seznam přání je prázdný",
  emptyDownloads: "Nic se nestahuje",
  emptyDownloadsLead: "Instalace a aktualizace se zobrazí tady.",
  results: "výsledků",
  all: "Vše",
  desktop: "Desktop",
  browser: "Prohlížeč",
  sortRec: "Doporučené",
  sortNew: "Nejnovější",
  sortTop: "Nejlépe hodnocené",
  genres: "Žánry",
  by: "od",
  sessionDone: "Odehráno {t}",
  updateAvailable: "Je k dispozici aktualizace",
  hours: "h",
  minutes: "min",
  confirmUninstall: "Odinstalovat {g}? Uložené pozice ve složce hry budou smazány.",
  yes: "Odinstalovat",
  no: "Ponechat",
  close: "Zavřít",
  fullscreen: "Celá obrazovka",
  back: "Zpět",
  profile: "Profil na " + platformDomain,
  points: "b.",
  keyboardHint: "↑↓←→ pohyb · Enter otevřít · Esc zpět · Ctrl+K hledat",
  statusOnline: "Online",
  noResults: "Žádné hry",
  tryOther: "Zkus jiné hledání nebo zruš filtry.",
  retry: "Zkusit znovu",
  loginToSee: "Přihlas se a uvidíš přátele, přání a achievementy.",
  now: "teď",
  installedSize: "na disku",
  screenshot: "Snímek obrazovky",
  searchFailed: "Katalog se nepodařilo načíst",
  platform: "Platforma",
  updateFailed: "Kontrola aktualizací selhala",
  codeExpired: "Platnost kódu vypršela",
  signInDenied: "Přihlášení bylo zamítnuto",
  error: "Chyba",
  minimize: "Minimalizovat",
  maximize: "Maximalizovat",
  viewGame: "Detail hry",
  quietActivity: "Až si kamarádi něco zahrají nebo odemknou, uvidíš to tady.",
  gameFailed: "Hru se nepodařilo načíst",
  libraryFailed: "Tvoje hry se nepodařilo načíst",
  friendsFailed: "Přátele se nepodařilo načíst",
  storeFailed: "Obchod se nepodařilo načíst",
  uninstalled: "{g} – odinstalováno",
  signedInOffline: "Přihlášeno – profil se zobrazí, až bude platforma dostupná",
  libraryMoveNote: "Už nainstalované hry zůstanou, kde jsou; nové instalace půjdou do této složky.",
};

const dictionaries = { en, cz };

/**
 * The key's text in the current language, else the English text, else the empty text. Each value
 * replaces the first "{name}" of the text.
 */
export function translate(key, values) {
  const dict = dictionaries[currentLang.value] ?? en;
  let text = Object.hasOwn(dict, key) ? dict[key] : Object.hasOwn(en, key) ? en[key] : '';
  if (values) {
    for (const [name, value] of Object.entries(values)) {
      text = text.replace(`{${name}}`, () => String(value));
    }
  }
  return text;
}

/**
 * The native side's error texts (docs/page-api.md lists them) and their Czech form. "{}" stands
 * for the variable part (a file-system or network text, a name), which is kept as it came.
 */
export const errorTexts = [
  ["You’re offline – connect to the internet to install games.", "Jsi offline – pro instalaci her se připoj k internetu."],
  ["Could not get the download", "Nepodařilo se získat soubor ke stažení"],
  ["Library folder is not writable: {}", "Do složky knihovny nelze zapisovat: {}"],
  ["Can’t install “{}”: that is not a usable game folder name.", "„{}“ nelze nainstalovat: takový název složky hry použít nejde."],
  ["Can’t install build “{}”: that is not a usable file name.", "Sestavení „{}“ nelze nainstalovat: takový název souboru použít nejde."],
  ["Download failed: {}", "Stahování selhalo: {}"],
  ["Connection lost: {} – press Resume to continue", "Spojení se přerušilo: {} – stahování dokončíš tlačítkem Pokračovat"],
  ["Disk write failed: {}", "Zápis na disk selhal: {}"],
  ["Download was corrupted (SHA-256 mismatch) – please try again.", "Stažený soubor je poškozený (nesouhlasí SHA-256) – zkus to prosím znovu."],
  ["“{}” already exists and was not installed by Parlune. Move or rename it, then install again.", "„{}“ už existuje a nenainstaloval ho Parlune. Přesuň ho nebo přejmenuj a pak instaluj znovu."],
  ["Not a valid ZIP: {}", "Neplatný archiv ZIP: {}"],
  ["ZIP contains unsafe paths", "ZIP obsahuje nebezpečné cesty"],
  ["Archive contains unsafe paths", "Archiv obsahuje nebezpečné cesty"],
  ["unsupported Zip archive: Password required to decrypt file", "Nepodporovaný archiv ZIP: k rozbalení je potřeba heslo"],
  ["unsupported Zip archive: Compression method not supported", "Nepodporovaný archiv ZIP: tato metoda komprese není podporována"],
  ["Invalid checksum", "Neplatný kontrolní součet"],
  ["Could not write the marker file {}: {}", "Značkový soubor {} se nepodařilo zapsat: {}"],
  ["Could not replace the old version: {}", "Starou verzi se nepodařilo nahradit: {}"],
  ["Could not save the installed game: {}", "Nainstalovanou hru se nepodařilo uložit: {}"],
  ["Not installed", "Hra není nainstalovaná"],
  ["Already running", "Hra už běží"],
  ["No executable found in this build. Ask the developer to set the launch file in the game editor.", "V tomto sestavení chybí spustitelný soubor. Požádej vývojáře, ať v editoru hry nastaví spouštěcí soubor."],
  ["Game files are missing – reinstall the game.", "Chybí soubory hry – nainstaluj hru znovu."],
  ["Could not start the game: {}", "Hru se nepodařilo spustit: {}"],
  ["Close the game first.", "Nejdřív hru zavři."],
  ["Could not delete files: {}", "Soubory se nepodařilo smazat: {}"],
  ["Library folder can’t be empty", "Složka knihovny nemůže být prázdná"],
  ["Can’t use this folder: {}", "Tuto složku nelze použít: {}"],
  ["Could not save the settings: {}", "Nastavení se nepodařilo uložit: {}"],
  ["You’re offline – connect to sign in.", "Jsi offline – pro přihlášení se připoj k internetu."],
  ["Could not save the sign-in: {}", "Přihlášení se nepodařilo uložit: {}"],
];

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Each English text as a whole-text pattern whose "{}" parts are captured.
const errorPatterns = errorTexts.map(([english, czech]) => ({
  pattern: new RegExp(`^${english.split('{}').map(escapeRegExp).join('([\\s\\S]*?)')}$`),
  czech,
}));

/**
 * A native error text in the current language: its Czech form, with the variable parts it came
 * with, while the page is Czech; any other text (a platform's own message) as it is.
 */
export function translateError(text) {
  const message = typeof text === 'string' ? text : String(text ?? '');
  if (currentLang.value !== 'cz') return message;
  for (const { pattern, czech } of errorPatterns) {
    const parts = pattern.exec(message);
    if (!parts) continue;
    let i = 1;
    return czech.replace(/\{\}/g, () => parts[i++] ?? '');
  }
  return message;
}

/**
 * A catalogue genre {id, ico, cz} as a chip shows it: its icon, then its Czech name while the page is
 * Czech and the catalogue has one, else its id.
 */
export function genreLabel(genre) {
  const text = (v) => (typeof v === 'string' ? v : '');
  const name = (currentLang.value === 'cz' && text(genre?.cz)) || text(genre?.id);
  return text(genre?.ico) ? `${text(genre.ico)} ${name}` : name;
}

/** The language a setting `lang` selects, or null when it names none of the two. */
export function langOfSetting(lang) {
  return lang === 'en' || lang === 'cz' ? lang : null;
}

/**
 * Takes a language setting (or the choice of the settings screen or palette) when it is "en" or
 * "cz"; any other value keeps the current language.
 */
export function applyLangSetting(lang) {
  const chosen = langOfSetting(lang);
  if (chosen) currentLang.value = chosen;
}

